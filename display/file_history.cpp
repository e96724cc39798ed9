#include "display/file_history.h"

#include <QListWidget>
#include <QPushButton>

#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/DirList.h"
#include "ui/DriveList.h"
#include "ui/HistoryTarget.h"
#include "ui/Text.h"
#include "ui/Twips.h"

using ui::Q;
using ui::S;

Sekova4::Sekova4(mirn::Record& rec, ui::HistoryTarget* opener, QWidget* parent)
    : ui::Dialog(parent), rec_(rec), opener_(opener) {
    setObjectName("Sekova4");
    setWindowTitle("Form1");
    ui::SetWindowColour(this, QColor(0xC0, 0xC0, 0xC0));
    ui::PlaceClient(this, 1095, 1230, 3990, 5400);

    Command1 = ui::Button(this, "Command1", "終了");
    ui::Place(Command1, 1200, 4800, 1215, 495);
    List1 = new QListWidget(this);
    List1->setObjectName("List1");
    ui::Place(List1, 120, 120, 3735, 4620);
    setTabOrder(Command1, List1);

    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    // Every change of the selection is a click, by mouse or by arrow keys.
    connect(List1, &QListWidget::itemSelectionChanged, this, [this] { List1_Click(); });

    // Load
    for (const std::string& entry : rec_.FileHistory) {
        if (entry.empty()) break;
        List1->addItem(Q(entry));
    }
}

QString Sekova4::DirectoryOf(const QString& entry) {
    return entry.left(entry.lastIndexOf('/') + 1);
}

void Sekova4::Command1_Click() { reject(); }

void Sekova4::List1_Click() {
    QListWidgetItem* item = List1->currentItem();
    if (picked_ || !item || !item->isSelected()) return;
    picked_ = true;
    const QString entry = item->text();
    rec_.TargetFile = S(entry);

    // 2: the target-file chooser, whose name box takes the entry too; 10: the batch window.
    ui::HistoryTarget* target =
        rec_.HistoryCaller == 2 || rec_.HistoryCaller == 10 ? opener_ : nullptr;
    if (target && rec_.HistoryCaller == 2) target->SetFileText(entry);
    if (target) {
        // An entry whose folder is gone, or that names no folder, leaves the lists alone.
        const QString dir = DirectoryOf(entry);
        const QString drive = ui::DriveList::DriveOf(dir);
        if (dir.isEmpty() || drive.isEmpty() || !ui::DirList::CanShow(dir) ||
            !target->SetDriveAndDir(drive, dir)) {
            ui::MessageBox(this, "フォルダが見つかりません: " + (dir.isEmpty() ? entry : dir),
                           "ﾌｧｲﾙ履歴", ui::Icon::Exclamation);
        }
    }
    accept();
}
