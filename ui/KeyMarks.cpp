// Key marks: the places of the core, in the positions and looks of Qt.
#include "ui/KeyMarks.h"

#include <QApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QPoint>
#include <QTextLayout>

#include "core/engine/folded_keys.h"
#include "core/text/utf8.h"
#include "ui/Text.h"

namespace ui {

namespace {

// The UTF-16 positions of places given as UTF-8 byte offsets of `utf8`.
QList<QPair<int, int>> Utf16Places(const QByteArray& utf8,
                                   const std::vector<std::pair<size_t, size_t>>& places) {
    QList<QPair<int, int>> marks;
    // Without places the offset table below would be built for nothing.
    if (places.empty()) return marks;
    // UTF-16 position of each UTF-8 byte offset that starts a character.
    std::vector<int> at(size_t(utf8.size()) + 1, 0);
    int unit = 0;
    // For "aあ" followed by a four-byte character, the bytes 0 to 7 get 0, 1 1 1, 2 2 2 2, and the
    // end entry gets 4.
    for (qsizetype i = 0; i < utf8.size();) {
        size_t len = mirn::Utf8SequenceLength(static_cast<unsigned char>(utf8[i]));
        // A byte that starts no sequence counts as one character, since a step of 0 would never
        // end the loop.
        if (len == 0) len = 1;
        // Bytes inside a character get the position of its start; the second condition keeps a
        // sequence cut off at the end of the text within the table.
        for (size_t k = 0; k < len && i + qsizetype(k) < utf8.size(); ++k)
            at[size_t(i) + k] = unit;
        // A four-byte sequence becomes a surrogate pair in UTF-16, hence two units.
        unit += len == 4 ? 2 : 1;
        i += qsizetype(len);
    }
    // A place may end right behind the last byte, which is why the table has one entry more than
    // the text has bytes.
    at[size_t(utf8.size())] = unit;
    for (const auto& [from, to] : places) marks.append({at[from], at[to]});
    return marks;
}

}  // namespace

QList<QPair<int, int>> KeyMarks(const QString& text, const mirn::Record& rec,
                                const QStringList& more) {
    std::vector<std::string> keys;
    const std::string* all[3] = {&rec.KEY1, &rec.KEY2, &rec.KEY3};
    // KeyExcluded runs parallel to KEY1 to KEY3, so the order in `all` must stay.
    for (int i = 0; i < 3; ++i)
        if (!rec.KeyExcluded[size_t(i)]) keys.push_back(*all[i]);
    for (const QString& k : more) keys.push_back(S(k));
    const QByteArray utf8 = text.toUtf8();
    return Utf16Places(utf8, mirn::KeyPlaces(std::string_view(utf8.constData(),
                                                              size_t(utf8.size())),
                                             keys, rec.FoldKeys));
}

QPair<int, int> FindKey(const QString& text, const QString& key, int from, bool fold) {
    // indexOf finds an empty string at any position, which would give a place of no length.
    if (key.isEmpty()) return {-1, -1};
    if (!fold) {
        // An exact match needs no folding, so it is searched in UTF-16 directly and its positions
        // need no conversion.
        const qsizetype at = text.indexOf(key, from, Qt::CaseSensitive);
        if (at < 0) return {-1, -1};
        return {int(at), int(at + key.size())};
    }
    const QByteArray utf8 = text.toUtf8();
    // Only one key is passed, so its places are the first element of the result.
    const auto each = mirn::PlacesOfEachKey(
        std::string_view(utf8.constData(), size_t(utf8.size())), {S(key)}, true);
    // `from` counts UTF-16 units, so it can be compared only after the byte offsets are converted.
    for (const auto& place : Utf16Places(utf8, each.front()))
        if (place.first >= from) return place;
    return {-1, -1};
}

QTextCharFormat MarkFormat(const QPalette& palette) {
    QTextCharFormat f;
    // Lightness runs from 0 to 255; a base colour below the middle counts as a dark theme.
    const bool dark = palette.color(QPalette::Base).lightness() < 128;
    f.setBackground(dark ? QColor(140, 100, 0) : QColor(255, 222, 100));
    f.setForeground(dark ? QColor(255, 255, 255) : QColor(0, 0, 0));
    return f;
}

void MarkText(QPlainTextEdit* box, const QList<QPair<int, int>>& marks) {
    QList<QTextEdit::ExtraSelection> shown;
    const QTextCharFormat look = MarkFormat(box->palette());
    for (const auto& [from, to] : marks) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(box->document());
        mark.cursor.setPosition(from);
        // The first setPosition moves anchor and caret together; KeepAnchor then leaves the anchor
        // at `from`, so the cursor selects the mark.
        mark.cursor.setPosition(to, QTextCursor::KeepAnchor);
        mark.format = look;
        shown.append(mark);
    }
    // This replaces the selections set before, so an empty `marks` removes the old ones.
    box->setExtraSelections(shown);
}

QVariantList MarksData(const QList<QPair<int, int>>& marks) {
    QVariantList data;
    for (const auto& m : marks) data.append(QPoint(m.first, m.second));
    return data;
}

// The style draws the item without its text, then a text layout draws the text with its marks on
// top. Items without marks take the ordinary path.
void MarkedItems::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    const QVariantList marks = index.data(kMarksRole).toList();
    if (marks.isEmpty()) return QStyledItemDelegate::paint(painter, option, index);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // Left in place, the text would be drawn twice, by the style and by the layout.
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    const QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget)
                        .adjusted(2, 0, -2, 0);
    QTextLayout layout(text, opt.font);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(wrap);
    QList<QTextLayout::FormatRange> ranges;
    const QTextCharFormat look = MarkFormat(opt.palette);
    for (const QVariant& m : marks) {
        const QPoint p = m.toPoint();
        // A format range takes a start and a length, so the mark (3, 7) becomes start 3, length 4.
        ranges.append({p.x(), p.y() - p.x(), look});
    }
    layout.setFormats(ranges);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const bool selected = opt.state & QStyle::State_Selected;
    painter->save();
    // The pen colours the text outside the marks; the marks bring their own foreground.
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // The line is never wrapped, so a long one would otherwise run out of its item.
    painter->setClipRect(r);
    // Centres the line: 16 high in a rectangle of 20, it starts 2 below the top.
    const qreal y = r.top() + (r.height() - line.height()) / 2;
    layout.draw(painter, QPointF(r.left(), y));
    painter->restore();
}

}  // namespace ui
