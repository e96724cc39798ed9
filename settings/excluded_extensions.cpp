/*
 * Edits the excluded extensions in a list widget that works as a private copy of the record's
 * array. The constructor loads the copy, the add and delete buttons change it by the text in the
 * box, and Command3Click writes it back. Rejecting the dialog drops the copy and leaves the record
 * untouched. Each entry loaded from the record also carries its original bytes, which the
 * write-back prefers to the shown text.
 */
#include "settings/excluded_extensions.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/LineBox.h"
#include "ui/Text.h"
#include "ui/Twips.h"

namespace {

// An empty string counts as blank too, since the loop then finds nothing to object to.
bool BlankOnly(const QString& s) {
    for (QChar c : s)
        if (c != u' ' && c != u'\t') return false;
    return true;
}

}  // namespace

SEKOVA12::SEKOVA12(mirn::Record& rec, QWidget* parent) : ui::Dialog(parent), rec_(rec) {
    setObjectName("SEKOVA12");
    setWindowTitle("処理対象外");
    ui::SetWindowColour(this, QColor(192, 192, 192));

    // Only the window colour changes: the label shows it, the list, box and buttons keep
    // their own.
    List1 = new QListWidget(this);
    List1->setObjectName("List1");
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    Command1 = ui::Button(this, "Command1", "追加");
    Label1 = new QLabel("対象", this);
    Label1->setObjectName("Label1");
    Text1 = new ui::LineBox(this);
    Text1->setObjectName("Text1");
    Command2 = ui::Button(this, "Command2", "削除");
    Command3 = ui::Button(this, "Command3", "確定");
    Command4 = ui::Button(this, "Command4", "取り消し");

    ui::PlaceClient(this, 1275, 1140, 4425, 4305);
    setFixedSize(size());
    ui::Place(List1, 240, 240, 2055, 3810);
    ui::Place(Command1, 3000, 840, 1215, 495);
    ui::Place(Label1, 2400, 240, 615, 375);
    ui::Place(Text1, 3000, 240, 1215, 405);
    ui::Place(Command2, 3000, 1320, 1215, 495);
    ui::Place(Command3, 3000, 2880, 1215, 495);
    ui::Place(Command4, 3000, 3360, 1215, 495);
    setTabOrder(List1, Command1);
    setTabOrder(Command1, Text1);
    setTabOrder(Text1, Command2);
    setTabOrder(Command2, Command3);
    setTabOrder(Command3, Command4);

    connect(List1, &QListWidget::itemSelectionChanged, this, &SEKOVA12::List1Click);
    // Clicking the item already selected does not change the selection, so this second signal is
    // needed to refill a box that adding or deleting has cleared.
    connect(List1, &QListWidget::itemClicked, this, &SEKOVA12::List1Click);
    ui::EnterMovesTo(Text1, Command1, [this] { LowerCaseText1(); });
    connect(Command1, &QPushButton::clicked, this, &SEKOVA12::Command1Click);
    connect(Command2, &QPushButton::clicked, this, &SEKOVA12::Command2Click);
    connect(Command3, &QPushButton::clicked, this, &SEKOVA12::Command3Click);
    connect(Command4, &QPushButton::clicked, this, &QDialog::reject);

    for (const std::string& ext : rec_.ExcludedExtensions) {
        // The first empty entry ends the list: "bak", "obj", "", "tmp" loads two items.
        if (ext.empty()) break;
        // The stored bytes ride along, so an entry that does not decode is put back unchanged.
        auto* item = new QListWidgetItem(ui::Q(ext), List1);
        item->setData(Qt::UserRole, QByteArray::fromStdString(ext));
    }
}

void SEKOVA12::List1Click() {
    QListWidgetItem* item = List1->currentItem();
    // With no item, or one no longer selected, the box keeps its text.
    if (item && item->isSelected()) Text1->setText(item->text());
}

// Only A to Z change.
void SEKOVA12::LowerCaseText1() {
    QString t = Text1->text();
    for (QChar& c : t)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + ('a' - 'A'));
    Text1->setText(t);
}

void SEKOVA12::Command1Click() {
    const QString t = Text1->text();
    bool known = false;
    for (int i = 0; i < List1->count() && !known; ++i) known = List1->item(i)->text() == t;
    // Blank and known texts are dropped without a message, even when the list is full. The
    // comparison is exact, so case counts.
    if (!BlankOnly(t) && !known) {
        if (List1->count() >= kMaxItems) {
            ui::MessageBox(this, "これ以上は追加できません", "対象外拡張子の登録",
                           ui::Icon::Exclamation);
        } else {
            // The new item has no UserRole data, which tells Command3Click to encode its text
            // instead.
            List1->addItem(t);
        }
    }
    Text1->clear();
}

void SEKOVA12::Command2Click() {
    const QString t = Text1->text();
    if (!t.isEmpty()) {
        for (int i = 0; i < List1->count(); ++i) {
            // The text in the box decides what goes, not the selected row, and the first match
            // ends the search.
            if (List1->item(i)->text() == t) {
                // takeItem hands ownership to the caller, so the item has to be deleted here.
                delete List1->takeItem(i);
                break;
            }
        }
    }
    Text1->clear();
}

void SEKOVA12::Command3Click() {
    auto& list = rec_.ExcludedExtensions;
    // Keeps the writes below within the record's fixed array.
    int n = std::min(List1->count(), mirn::kListSize);
    for (int k = 0; k < n; ++k) {
        const QListWidgetItem* item = List1->item(k);
        QVariant stored = item->data(Qt::UserRole);
        list[k] = stored.isValid() ? stored.toByteArray().toStdString() : ui::S(item->text());
    }
    // The empty entry marks the end for the loader: with 2 items, list[2] is cleared and older
    // entries behind it no longer count. A full array has no room for a mark, and list[n] would
    // lie past its end.
    if (n < mirn::kListSize) list[n].clear();
    accept();
}
