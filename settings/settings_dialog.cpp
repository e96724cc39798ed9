/*
 * Builds the dialog's widgets, fills them from the record and carries edited values back. The
 * constructor creates, places and connects everything, then calls Load, the one place where the
 * record flows into the controls. The way back is Command1Click, which first checks both numbers
 * and only then changes the record and saves it. Until then edits live in the widgets alone, so
 * closing by reject needs no undo.
 */
#include "settings/settings_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>

#include "core/state/settings.h"
#include "core/text/number.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/LineBox.h"
#include "ui/Navigator.h"
#include "ui/Options.h"
#include "ui/Text.h"
#include "ui/Twips.h"

namespace {

const QColor kGrey(192, 192, 192);

// The parent passed to the constructor owns the widget and deletes it, so the dialog's raw
// pointers need no cleanup.
template <class W>
W* Make(QWidget* parent, const char* name, const QString& text) {
    auto* w = new W(text, parent);
    w->setObjectName(name);
    return w;
}

// Separate from Make because a LineBox is built from its parent alone; its text comes later, from
// Load.
ui::LineBox* Box(QWidget* parent, const char* name) {
    auto* b = new ui::LineBox(parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

// The record, the services and the navigator are kept as references, so all three must outlive the
// dialog.
Sekova5::Sekova5(mirn::Record& rec, mirn::WindowServices& core, ui::Navigator& windows,
                 QWidget* parent)
    : ui::Dialog(parent), rec_(rec), core_(core), windows_(windows) {
    setObjectName("Sekova5");
    setWindowTitle("環境設定");
    ui::SetWindowColour(this, kGrey);

    // Created in tab order.
    Frame1 = Make<QGroupBox>(this, "Frame1", "メニュー位置");
    // The frame, not the dialog, is the parent: Qt makes radio buttons exclusive among siblings,
    // so each frame keeps its own choice. With one common parent, only one of the six could be on.
    Option1 = Make<ui::RadioButton>(Frame1, "Option1", "ｳｨﾝﾄﾞｳを追従");
    Option2 = Make<ui::RadioButton>(Frame1, "Option2", "位置固定");
    Command1 = ui::Button(this, "Command1", "設定");
    Command2 = ui::Button(this, "Command2", "ｷｬﾝｾﾙ");
    Frame2 = Make<QGroupBox>(this, "Frame2", "表示方法");
    Option3 = Make<ui::RadioButton>(Frame2, "Option3", "ﾘｽﾄ形式表示");
    Option4 = Make<ui::RadioButton>(Frame2, "Option4", "桁折り表示");
    Frame3 = Make<QGroupBox>(this, "Frame3", "起動時検索 ");
    Option5 = Make<ui::RadioButton>(Frame3, "Option5", "する");
    Option6 = Make<ui::RadioButton>(Frame3, "Option6", "しない");
    Frame4 = Make<QGroupBox>(this, "Frame4", "表示範囲");
    Label1 = Make<QLabel>(Frame4, "Label1", "手前行");
    Label2 = Make<QLabel>(Frame4, "Label2", "表示行");
    Text1 = Box(Frame4, "Text1");
    Text2 = Box(Frame4, "Text2");
    Label3 = Make<QLabel>(this, "Label3", "外部ｴﾃﾞｨﾀ");
    Text3 = Box(this, "Text3");
    Command3 = ui::Button(this, "Command3", "処理対象外");
    Check1 = Make<QCheckBox>(this, "Check1", "全角/半角・かな・大小文字を区別しない");

    // "ｷｬﾝｾﾙ" alone among the buttons wears the window's colour.
    QPalette cancel = Command2->palette();
    cancel.setColor(QPalette::Button, kGrey);
    Command2->setPalette(cancel);

    // The check box of mirn.ini's option stands in a strip added below the controls of old.
    ui::PlaceClient(this, 105, 1155, 8445, 3240);
    // Reads the size as PlaceClient left it, so it must come after that call.
    setFixedSize(size());
    ui::Place(Frame1, 120, 120, 2175, 1095);
    // Coordinates are twips relative to the parent, which is why the options in different frames
    // repeat the same numbers. Check1, a child of the dialog, ends at 2760 + 375 = 3135, inside
    // the client height of 3240.
    ui::Place(Option1, 120, 360, 1815, 270);
    ui::Place(Option2, 120, 720, 1935, 270);
    ui::Place(Command1, 6480, 2160, 1095, 495);
    ui::Place(Command2, 5520, 2160, 975, 495);
    ui::Place(Frame2, 4560, 120, 2175, 1095);
    ui::Place(Option3, 120, 360, 1935, 270);
    ui::Place(Option4, 120, 720, 1815, 270);
    ui::Place(Frame3, 2520, 120, 1815, 1095);
    ui::Place(Option5, 120, 360, 1455, 270);
    ui::Place(Option6, 120, 720, 1335, 270);
    ui::Place(Frame4, 120, 1440, 1815, 1215);
    ui::Place(Label1, 120, 360, 855, 375);
    ui::Place(Label2, 120, 720, 855, 375);
    ui::Place(Text1, 1080, 360, 495, 405);
    ui::Place(Text2, 1080, 720, 495, 405);
    ui::Place(Label3, 2040, 1680, 1095, 255);
    ui::Place(Text3, 3120, 1560, 4455, 405);
    ui::Place(Command3, 6960, 240, 1335, 375);
    ui::Place(Check1, 120, 2760, 5415, 375);

    // Each call links one neighbouring pair, so the loop starts at 1 and must run in order for the
    // links to form one chain. A new control that takes the focus needs its place here.
    QWidget* order[] = {Option1, Option2, Command1, Command2, Option3, Option4,
                        Option5, Option6, Text1,    Text2,    Text3,   Command3, Check1};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(Command1, &QPushButton::clicked, this, &Sekova5::Command1Click);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Command3, &QPushButton::clicked, this, &Sekova5::Command3Click);
    // The callback tidies the number before the focus leaves the box. Text3 below has none, since
    // its text is free.
    ui::EnterMovesTo(Text1, Text2, [this] { ShowPlainNumber(Text1); });
    ui::EnterMovesTo(Text2, Command1, [this] { ShowPlainNumber(Text2); });
    ui::EnterMovesTo(Text3, Command1);

    // Last, because it writes into widgets that must exist by now.
    Load();
}

void Sekova5::Load() {
    // Each group tests one value. The display group tests the wrapped one, unlike the search,
    // so that a first start's empty mode shows the list and "設定" stores it as "LIST".
    (mirn::FollowsTheHits(rec_) ? Option1 : Option2)->setChecked(true);
    (rec_.DisplayMode == "VIEW" ? Option4 : Option3)->setChecked(true);
    (mirn::SearchesAtStartup(rec_) ? Option5 : Option6)->setChecked(true);
    Text1->setText(QString::number(rec_.LinesBefore));
    Text2->setText(QString::number(rec_.LinesAfter));
    // Kept as bytes beside the decoded text, so that Command1Click can tell an edit from a mere
    // decoding loss.
    editorShown_ = rec_.EditorCommand;
    Text3->setText(ui::Q(rec_.EditorCommand));
    Check1->setChecked(rec_.FoldKeys);
}

// Only rewrites the box and judges no range: a number such as 40000 may stay here and is refused
// in Command1Click.
void Sekova5::ShowPlainNumber(ui::LineBox* box) {
    double v = mirn::ReadNumber(ui::S(box->text()));
    // Digits beyond any number stay as typed; "設定" names the range.
    if (std::isfinite(v)) box->setText(ui::Q(mirn::PlainDecimal(v)));
}

void Sekova5::Command1Click() {
    // Both numbers are checked before anything is stored, so a refusal changes nothing.
    auto before = mirn::RoundToInt16(mirn::ReadNumber(ui::S(Text1->text())));
    auto after = mirn::RoundToInt16(mirn::ReadNumber(ui::S(Text2->text())));
    if (!before || !after) {
        ui::MessageBox(this, "表示範囲は -32768 から 32767 までの数で指定してください",
                       "環境設定", ui::Icon::Exclamation);
        // When both numbers are bad, the first box gets the focus; Text2 is chosen only if the
        // first number was good.
        ui::LineBox* bad = before ? Text2 : Text1;
        bad->setFocus();
        bad->selectAll();
        return;
    }
    // One button of each pair is enough to ask, as the other holds the opposite.
    mirn::SetFollowsTheHits(rec_, Option1->isChecked());
    mirn::SetShowsHitList(rec_, Option3->isChecked());
    mirn::SetSearchesAtStartup(rec_, Option5->isChecked());
    rec_.LinesBefore = *before;
    rec_.LinesAfter = *after;
    // Text that does not decode shows as U+FFFD; unless edited, the stored bytes stay.
    if (Text3->text() != ui::Q(editorShown_)) rec_.EditorCommand = ui::S(Text3->text());
    // Comes after the assignments above so that it saves the new values. FoldKeys goes to the
    // options file instead, through SaveOptions, and must be set before that call.
    mirn::SaveSettings(rec_, core_);
    rec_.FoldKeys = Check1->isChecked();
    // A failed write is reported but does not keep the dialog open: the record already holds the
    // new values, and accept still follows.
    if (!ui::SaveOptions(rec_))
        ui::MessageBox(this, QString(ui::kOptionsFile) + "書き込めません", "環境設定",
                       ui::Icon::Exclamation);
    accept();
}

void Sekova5::Command3Click() {
    windows_.EditExcludedExtensions(this);
}
