#include "display/hit_list.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QListWidget>

#include <optional>

#include "core/engine/replacing_file.h"
#include "core/engine/textfile.h"
#include "core/state/cascade.h"
#include "core/state/hits.h"
#include "ui/Dialogs.h"
#include "ui/KeyMarks.h"
#include "ui/Navigator.h"
#include "ui/Reason.h"
#include "ui/Services.h"
#include "ui/Text.h"
#include "ui/Twips.h"

using ui::Q;

namespace {

// The title's note when the hits were cut and a narrowing sees the shown ones only.
const QString kShownOnly = "（表示中の結果のみ絞り込み）";

int SelectedRow(const QListWidget* list) {
    const QList<QListWidgetItem*> items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.first());
}

}  // namespace

SEKOVA6::SEKOVA6(mirn::Record& rec, ui::Navigator& windows)
    : QWidget(nullptr), rec_(rec), windows_(windows) {
    setObjectName("SEKOVA6");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("詳細表示");
    ui::PlaceClient(this, 105, 1260, 8430, 4530, ui::Fit::Shrink);

    List1 = new QListWidget(this);
    List1->setObjectName("List1");
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    List1->setItemDelegate(new ui::MarkedItems(List1));
    ui::Place(List1, 120, 120, 4455, 4350);

    // Every change of the selection counts as a click, by mouse or by arrow keys. Focus alone
    // only moves the current row, which opens nothing.
    connect(List1, &QListWidget::itemSelectionChanged, this, [this] { List1Click(); });
    // A click on the entry that is selected already changes nothing, yet is a click.
    List1->viewport()->installEventFilter(this);
    connect(List1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (List1->row(item) == pressedOn_ && item->isSelected()) List1Click();
    });

    List1->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto add = [this](const char* name, const QString& text, QKeySequence keys,
                      void (SEKOVA6::*run)()) {
        auto* a = new QAction(text, List1);
        a->setObjectName(name);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, run);
        List1->addAction(a);
    };
    add("CopyAll", "すべてコピー", QKeySequence(Qt::CTRL | Qt::Key_C), &SEKOVA6::CopyAll);
    add("SaveTsv", "TSVで保存", QKeySequence(Qt::CTRL | Qt::Key_S), &SEKOVA6::SaveTsv);
    add("Narrow", "この結果から絞り込み", QKeySequence(Qt::CTRL | Qt::Key_F), &SEKOVA6::Narrow);

    Load();
}

bool SEKOVA6::eventFilter(QObject* watched, QEvent* e) {
    if (watched == List1->viewport() && e->type() == QEvent::MouseButtonPress)
        pressedOn_ = SelectedRow(List1);
    return QWidget::eventFilter(watched, e);
}

void SEKOVA6::Load() {
    const QSignalBlocker quiet(List1);  // refilling is no pick
    List1->clear();
    for (int i = 0; i <= mirn::kMaxHits; ++i) {
        if (rec_.HitLine[size_t(i)] == 0) break;
        auto* item = new QListWidgetItem(Q(rec_.HitText[size_t(i)]), List1);
        item->setData(ui::kMarksRole, ui::MarksData(ui::KeyMarks(item->text(), rec_, narrowKeys_)));
    }
    setWindowTitle("詳細表示リスト  File:" + Q(rec_.TargetFile) + "   KEY:" + Q(rec_.KEY1) +
                   narrowedBy_);
}

void SEKOVA6::CopyAll() {
    QApplication::clipboard()->setText(Q(mirn::HitsAsText(rec_)));
}

void SEKOVA6::SaveTsv() {
    const QString name = ui::InputBox(this, "保存するファイル名", "TSVで保存", "MIRN.tsv");
    if (name.isEmpty()) return;
    mirn::ReplacingFile file;
    const std::string path = QFile::encodeName(name).toStdString();
    if (!file.Open(path) || !file.Write(mirn::HitsAsTsv(rec_)) || !file.Commit())
        ui::MessageBox(this, "ファイルを書き込めません: " + name + "\n" + ui::Reason(Q(file.error())),
                       "TSVで保存", ui::Icon::Exclamation);
}

void SEKOVA6::Narrow() {
    const QString key = ui::InputBox(this, "検索キー", "絞り込み:(" + Q(rec_.TargetFile) + ")");
    if (key.isEmpty()) return;
    const bool whole = mirn::NarrowHits(rec_, ui::S(key));
    narrowedBy_ += "   絞り込み:" + key;
    narrowKeys_ << key;
    if (!whole && !narrowedBy_.endsWith(kShownOnly)) narrowedBy_ += kShownOnly;
    Load();
}

void SEKOVA6::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const double width = ui::OuterWidth(this), height = ui::OuterHeight(this);
    if (width > 250) List1->resize(ui::ToPixels(width - 250), List1->height());
    if (height > 600) List1->resize(List1->width(), ui::ToPixels(height - 500));
}

void SEKOVA6::List1Click() {
    const int row = SelectedRow(List1);
    if (row < 0) return;

    ui::SetHourglass(this, true);
    // The line number is read now: a later search may have changed it under the old entry.
    const int64_t hit = rec_.HitLine[size_t(row)];
    // The search that listed the hits decided the file's encoding: a click reads no more of it
    // than the lines it shows.
    std::optional<mirn::Encoding> known;
    if (rec_.HitFile == rec_.TargetFile) known = rec_.HitEncoding;
    const std::string text =
        mirn::ReadLinesAround(rec_.TargetFile, hit, rec_.LinesBefore, rec_.LinesAfter, known);
    ui::SetHourglass(this, false);
    // The caret on the hit line when it is among the lines shown, else at the top.
    windows_.OpenEditorAtHit("検索(" + Q(rec_.TargetFile) + ")", ui::EditorText(text),
                             mirn::CascadedPlace(rec_),
                             mirn::HitLineInLinesAround(hit, rec_.LinesBefore, rec_.LinesAfter),
                             narrowKeys_);
    mirn::CascadeStepOn(rec_);
}
