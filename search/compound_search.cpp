#include "search/compound_search.h"

#include <QLabel>
#include <QPushButton>

#include "core/state/search.h"
#include "ui/Controls.h"
#include "ui/LineBox.h"
#include "ui/Text.h"
#include "ui/Twips.h"

namespace {

QLabel* Label(QWidget* parent, const char* name, const QString& text, double top) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    ui::Place(l, 120, top, 615, 375);
    return l;
}

ui::LineBox* Box(QWidget* parent, const char* name, double top) {
    auto* t = new ui::LineBox(parent);
    t->setObjectName(name);
    ui::Place(t, 840, top, 5895, 405);
    return t;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text, double left) {
    auto* b = ui::Button(parent, name, text);
    ui::Place(b, left, 1320, 1335, 495);
    return b;
}

}  // namespace

Sekova9::Sekova9(mirn::Record& rec, mirn::WindowServices& core)
    : QWidget(nullptr), rec_(rec), core_(core) {
    setObjectName("Sekova9");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("複合検索");
    ui::PlaceClient(this, 330, 1425, 7080, 1920);

    Label(this, "Label1", "Key1:", 120);
    Label(this, "Label2", "Key2:", 480);
    Label(this, "Label3", "Key3:", 840);
    Text1 = Box(this, "Text1", 120);
    Text2 = Box(this, "Text2", 480);
    Text3 = Box(this, "Text3", 840);
    Command1 = Button(this, "Command1", "検索", 3960);
    Command2 = Button(this, "Command2", "中止", 5400);

    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Text3);
    setTabOrder(Text3, Command1);
    setTabOrder(Command1, Command2);
    Text1->setFocus();

    ui::EnterMovesTo(Text1, Text2);
    ui::EnterMovesTo(Text2, Text3);
    ui::EnterMovesTo(Text3, Command1);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { close(); });
}

void Sekova9::Command1Click() {
    rec_.KEY1 = ui::S(ui::TrimKey(Text1->text()));
    rec_.KEY2 = ui::S(ui::TrimKey(Text2->text()));
    rec_.KEY3 = ui::S(ui::TrimKey(Text3->text()));
    mirn::SearchTargetFile(rec_, core_);
    close();
}
