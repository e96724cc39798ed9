/*
 * Lets the user walk from drive to directory to file and ends at the first file clicked. Changes
 * run one way: Drive1 sets the path of Dir1, whose changed signal sets the path of File1. The
 * chosen path is left in the shared record.
 */
#include "search/read_chooser.h"

#include "ui/Controls.h"
#include "ui/DirList.h"
#include "ui/DriveList.h"
#include "ui/FileList.h"
#include "ui/Text.h"
#include "ui/Twips.h"

sekova11::sekova11(mirn::Record& rec, QWidget* parent) : ui::Dialog(parent), rec_(rec) {
    setObjectName("sekova11");
    setWindowTitle("ｴﾃﾞｨﾀ");
    ui::PlaceClient(this, 1095, 1710, 5055, 5145);

    Drive1 = new ui::DriveList(this);
    ui::Place(Drive1, 240, 240, 1215, 390);
    File1 = new ui::FileList(this);
    File1->setSelectionKind(ui::FileList::Selection::Extended);
    ui::Place(File1, 2760, 840, 2055, 4080);
    Dir1 = new ui::DirList(this);
    ui::Place(Dir1, 240, 720, 1815, 3630);
    setTabOrder(Drive1, File1);
    setTabOrder(File1, Dir1);

    connect(Drive1, &ui::DriveList::changed, this, [this] { Drive1_Change(); });
    connect(Dir1, &ui::DirList::changed, this, [this] { Dir1_Change(); });
    connect(File1, &ui::FileList::clicked, this, [this](const QString& n) { File1_Click(n); });
}

void sekova11::resizeEvent(QResizeEvent* e) {
    ui::Dialog::resizeEvent(e);
    // Runs after the base class has handled the resize, and fits both lists to the new height.
    ui::FitListsToHeight(this, {Dir1, File1});
}

void sekova11::Drive1_Change() { Dir1->setPath(Drive1->drive()); }

void sekova11::Dir1_Change() { File1->setPath(Dir1->path()); }

void sekova11::File1_Click(const QString& name) {
    // The list gives a bare name, so the directory is joined on; the record is filled before
    // accept() ends the dialog.
    rec_.EditorOpenFile = ui::S(ui::JoinPath(Dir1->path(), name));
    accept();
}
