/*
 * Runs a search of the target file with up to three keys, each of which can be turned into one
 * that a hit line must not contain. The constructor lays out the rows and wires Enter from box to
 * box and on to the search button, whose click reaches Command1Click. There the widgets are read,
 * a set of nothing but excluded keys is refused, and the rest goes through the shared record to
 * SearchTargetFile.
 */
#include "search/compound_search.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "core/state/search.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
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

// The box starts at 840, clear of the label's end at 735, and ends at 6735, short of the check box
// at 6840.
ui::LineBox* Box(QWidget* parent, const char* name, double top) {
    auto* t = new ui::LineBox(parent);
    t->setObjectName(name);
    ui::Place(t, 840, top, 5895, 405);
    return t;
}

// "除く" right of a key box: the key must not occur in a hit line.
QCheckBox* Exclude(QWidget* parent, const char* name, double top) {
    // The 15 twips centre the check box on its key box: (405 - 375) / 2 = 15.
    auto* c = new QCheckBox("除く", parent);
    c->setObjectName(name);
    ui::Place(c, 6840, top + 15, 735, 375);
    return c;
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
    // There is no parent to free the window, so close() does it; the object must therefore come
    // from new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("複合検索");
    // 615 twips wider than the keys and buttons need, for the "除く" boxes.
    ui::PlaceClient(this, 330, 1425, 7695, 1920);

    Label(this, "Label1", "Key1:", 120);
    Label(this, "Label2", "Key2:", 480);
    Label(this, "Label3", "Key3:", 840);
    Text1 = Box(this, "Text1", 120);
    Text2 = Box(this, "Text2", 480);
    Text3 = Box(this, "Text3", 840);
    Command1 = Button(this, "Command1", "検索", 3960);
    Command2 = Button(this, "Command2", "中止", 5400);
    Check1 = Exclude(this, "Check1", 120);
    Check2 = Exclude(this, "Check2", 480);
    Check3 = Exclude(this, "Check3", 840);

    QWidget* order[] = {Text1, Check1, Text2, Check2, Text3, Check3, Command1, Command2};
    // Tab visits each check box after its key, while Enter, wired below, skips the check boxes.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    Text1->setFocus();

    ui::EnterMovesTo(Text1, Text2);
    ui::EnterMovesTo(Text2, Text3);
    ui::EnterMovesTo(Text3, Command1);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { close(); });
}

void Sekova9::Command1Click() {
    const std::array<std::string, 3> keys = {ui::S(ui::TrimKey(Text1->text())),
                                             ui::S(ui::TrimKey(Text2->text())),
                                             ui::S(ui::TrimKey(Text3->text()))};
    // Index i means the same row here as in keys.
    const std::array<bool, 3> excluded = {Check1->isChecked(), Check2->isChecked(),
                                          Check3->isChecked()};
    if (mirn::OnlyExcludedKeys(keys, excluded)) {
        // The dialog stays as it is, for a key to find; the record keeps the last search's keys.
        ui::MessageBox(this, mirn::kOnlyExcludedKeys, "複合検索", ui::Icon::Exclamation);
        return;
    }
    // SearchTargetFile gets no keys as arguments, so the record has to hold them before the call.
    rec_.KEY1 = keys[0];
    rec_.KEY2 = keys[1];
    rec_.KEY3 = keys[2];
    rec_.KeyExcluded = excluded;
    mirn::SearchTargetFile(rec_, core_);
    close();
}
