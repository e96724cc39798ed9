// The keys of a search marked where they stand in the hit lines the windows show: in a colour
// readable on light and dark themes, over text that stays as it is (copying it copies plain
// text).
#pragma once

#include <QList>
#include <QPair>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTextCharFormat>

#include "core/state/record.h"

class QPlainTextEdit;

namespace ui {

// Where the record's plain keys (those not excluded), and `more`, stand in `text`, folded as
// the search folds them: UTF-16 [start, end) positions, in order and apart.
QList<QPair<int, int>> KeyMarks(const QString& text, const mirn::Record& rec,
                                const QStringList& more = {});

// The first place of `key` in `text` that starts at UTF-16 position `from` or after, as the
// search matches it (folded when `fold`): its [start, end), or (-1, -1) when there is none.
QPair<int, int> FindKey(const QString& text, const QString& key, int from, bool fold);

// A mark's look on `palette`: a light amber under dark text, a dark amber under light text.
QTextCharFormat MarkFormat(const QPalette& palette);

// Shows `marks` (UTF-16 [start, end) of its text) in a text box as extra selections, which
// follow edits and are never copied.
void MarkText(QPlainTextEdit* box, const QList<QPair<int, int>>& marks);

// The item role that holds a list item's marks, as a QVariantList of QPoint(start, end).
inline constexpr int kMarksRole = Qt::UserRole + 1;
QVariantList MarksData(const QList<QPair<int, int>>& marks);

// Paints the items of a list with the marks they hold under kMarksRole.
class MarkedItems : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace ui
