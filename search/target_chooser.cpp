/*
 * Collects a file name in one text box and makes it the target file on request. The name can be
 * typed, clicked together from the drive, directory and file lists, or filled in by the history
 * picker through the HistoryTarget methods. Nothing reaches the target file until Command2_Click,
 * so cancelling needs no undo.
 */
#include "search/target_chooser.h"

#include <QLabel>
#include <QPushButton>

#include "core/state/settings.h"
#include "ui/Controls.h"
#include "ui/DirList.h"
#include "ui/DriveList.h"
#include "ui/FileList.h"
#include "ui/LineBox.h"
#include "ui/Navigator.h"
#include "ui/Text.h"
#include "ui/Twips.h"

using ui::Q;
using ui::S;

SEKOVA2::SEKOVA2(mirn::Record& rec, mirn::WindowServices& core, ui::Navigator& windows,
                 QWidget* parent)
    : ui::Dialog(parent), rec_(rec), core_(core), windows_(windows) {
    setObjectName("SEKOVA2");
    setWindowTitle("処理対象ファイル");
    ui::SetWindowColour(this, QColor(192, 192, 192));
    ui::PlaceClient(this, 240, 675, 6750, 5265);

    Text1 = new ui::LineBox(this);
    Text1->setObjectName("Text1");
    ui::Place(Text1, 2160, 120, 4455, 405);
    Label1 = new QLabel("処理中のファイル", this);
    Label1->setObjectName("Label1");
    ui::Place(Label1, 120, 120, 2055, 255);
    Dir1 = new ui::DirList(this);
    ui::Place(Dir1, 240, 1320, 1935, 3630);
    File1 = new ui::FileList(this);
    ui::Place(File1, 2400, 1080, 2655, 3810);
    Drive1 = new ui::DriveList(this);
    ui::Place(Drive1, 240, 600, 1815, 390);
    Command1 = ui::Button(this, "Command1", "ｷｬﾝｾﾙ");
    ui::Place(Command1, 5280, 720, 1335, 495);
    Command2 = ui::Button(this, "Command2", "設定");
    ui::Place(Command2, 5280, 1320, 1335, 495);
    Command3 = ui::Button(this, "Command3", "履歴");
    ui::Place(Command3, 2400, 600, 735, 375);

    setTabOrder(Text1, Dir1);
    setTabOrder(Dir1, File1);
    setTabOrder(File1, Drive1);
    setTabOrder(Drive1, Command1);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Command3);
    Text1->setFocus();

    // Enter leads from the name into the directory list, not to a button, so it does not store the
    // name.
    ui::EnterMovesTo(Text1, Dir1);
    connect(Drive1, &ui::DriveList::changed, this, [this] { Drive1_Change(); });
    connect(Dir1, &ui::DirList::changed, this, [this] { Dir1_Change(); });
    connect(File1, &ui::FileList::clicked, this, [this](const QString& n) { File1_Click(n); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });

    // Load
    Text1->setText(Q(rec_.TargetFile));
}

// Changes the box alone; the target file stays as it is until Command2_Click.
void SEKOVA2::SetFileText(const QString& text) { Text1->setText(text); }

bool SEKOVA2::SetDriveAndDir(const QString& drive, const QString& dir) {
    // Both parts are checked before either list moves, so a refused pair leaves the dialog as it
    // was.
    if (ui::DriveList::DriveOf(drive).isEmpty() || !ui::DirList::CanShow(dir)) return false;
    // The drive goes first because Drive1_Change points Dir1 at the drive; in the other order that
    // handler could replace the wanted directory.
    Drive1->setDrive(drive);
    return Dir1->setPath(dir);
}

// A drive that cannot be read leaves the directory list where it was.
void SEKOVA2::Drive1_Change() { Dir1->setPath(Drive1->drive()); }

void SEKOVA2::Dir1_Change() { File1->setPath(Dir1->path()); }

void SEKOVA2::File1_Click(const QString& name) {
    // A click fills the box and leaves the dialog open, so the name can still be edited or another
    // file picked.
    Text1->setText(ui::JoinPath(Dir1->path(), name));
}

void SEKOVA2::Command1_Click() { reject(); }

void SEKOVA2::Command2_Click() {
    // Takes the text as it stands in the box, wherever it came from; no check is made here that
    // the file exists.
    mirn::SetTargetFile(rec_, core_, S(Text1->text()));
    accept();
}

void SEKOVA2::Command3_Click() {
    // Set before the picker opens, so the value is in the record while the picker works.
    rec_.HistoryCaller = 2;
    // The dialog is passed twice: as the widget, and as the HistoryTarget that receives the
    // choice.
    windows_.PickFromHistory(this, *this);
}
