/*
 * Asks for a keyword and a starting point and hands both back through the shared record. The
 * constructor shows the stored start choice; each button then writes its answer to the record
 * before it closes the dialog, so the caller can read it as soon as the dialog ends.
 */
#include "search/keyword_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "ui/Controls.h"
#include "ui/LineBox.h"
#include "ui/Text.h"
#include "ui/Twips.h"

Sekova8::Sekova8(mirn::Record& rec, QWidget* parent) : ui::Dialog(parent), rec_(rec) {
    setObjectName("Sekova8");
    setWindowTitle("検索");
    ui::SetWindowColour(this, QColor(192, 255, 192));
    ui::PlaceClient(this, 1095, 1710, 5115, 2355);

    Label1 = new QLabel("キーワード", this);
    Label1->setObjectName("Label1");
    ui::Place(Label1, 120, 120, 1455, 255);
    Frame1 = new QGroupBox("Frame1", this);
    Frame1->setObjectName("Frame1");
    ui::Place(Frame1, 120, 600, 2175, 1335);
    // Both options have Frame1 as parent, which makes them exclude each other.
    Option2 = new ui::RadioButton("続きから検索", Frame1);
    Option2->setObjectName("Option2");
    ui::Place(Option2, 120, 720, 1935, 495);
    Option1 = new ui::RadioButton("先頭から検索", Frame1);
    Option1->setObjectName("Option1");
    ui::Place(Option1, 120, 240, 1815, 375);
    Text1 = new ui::LineBox(this);
    Text1->setObjectName("Text1");
    ui::Place(Text1, 1440, 120, 3375, 495);
    Command1 = ui::Button(this, "Command1", "検索");
    ui::Place(Command1, 2880, 840, 1815, 495);
    Command2 = ui::Button(this, "Command2", "終了");
    ui::Place(Command2, 2880, 1440, 1815, 495);

    setTabOrder(Option2, Option1);
    setTabOrder(Option1, Text1);
    setTabOrder(Text1, Command1);
    setTabOrder(Command1, Command2);
    // The keyword is what one types first.
    Text1->setFocus();

    ui::EnterMovesTo(Text1, Command1);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });

    // Load
    (rec_.FindMode == 0 ? Option1 : Option2)->setChecked(true);
}

void Sekova8::SetKeyword(const QString& text) { Text1->setText(text); }

void Sekova8::Command1_Click() {
    rec_.FindMode = Option1->isChecked() ? 0 : 1;
    // The text is stored untrimmed, so blanks count as part of the keyword. An empty box gives the
    // same "" as Command2_Click.
    rec_.FindKeyword = ui::S(Text1->text());
    accept();
}

void Sekova8::Command2_Click() {
    // Clearing drops a keyword left from an earlier search, which would otherwise look like a new
    // request; FindMode keeps its value.
    rec_.FindKeyword.clear();
    reject();
}
