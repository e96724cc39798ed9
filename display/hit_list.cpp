#include "display/hit_list.h"

#include <QEvent>
#include <QListWidget>

#include "core/engine/textfile.h"
#include "core/state/cascade.h"
#include "ui/Navigator.h"
#include "ui/Services.h"
#include "ui/Text.h"
#include "ui/Twips.h"

using ui::Q;

namespace {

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
    ui::Place(List1, 120, 120, 4455, 4350);

    // Every change of the selection counts as a click, by mouse or by arrow keys. Focus alone
    // only moves the current row, which opens nothing.
    connect(List1, &QListWidget::itemSelectionChanged, this, [this] { List1Click(); });
    // A click on the entry that is selected already changes nothing, yet is a click.
    List1->viewport()->installEventFilter(this);
    connect(List1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (List1->row(item) == pressedOn_ && item->isSelected()) List1Click();
    });

    Load();
}

bool SEKOVA6::eventFilter(QObject* watched, QEvent* e) {
    if (watched == List1->viewport() && e->type() == QEvent::MouseButtonPress)
        pressedOn_ = SelectedRow(List1);
    return QWidget::eventFilter(watched, e);
}

void SEKOVA6::Load() {
    for (int i = 0; i <= mirn::kMaxHits; ++i) {
        if (rec_.HitLine[size_t(i)] == 0) break;
        List1->addItem(Q(rec_.HitText[size_t(i)]));
    }
    setWindowTitle("詳細表示リスト  File:" + Q(rec_.TargetFile) + "   KEY:" + Q(rec_.KEY1));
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
    const std::string text =
        mirn::ReadLinesAround(rec_.TargetFile, hit, rec_.LinesBefore, rec_.LinesAfter);
    ui::SetHourglass(this, false);
    // The caret on the hit line when it is among the lines shown, else at the top.
    windows_.OpenEditor("検索(" + Q(rec_.TargetFile) + ")", ui::EditorText(text),
                        mirn::CascadedPlace(rec_),
                        mirn::HitLineInLinesAround(hit, rec_.LinesBefore, rec_.LinesAfter));
    mirn::CascadeStepOn(rec_);
}
