#include "display/kept_text_p.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <vector>

namespace ui {
namespace {

// Texts with more lines than this are held in blocks of several lines.
constexpr size_t kGroupFrom = 32768;
constexpr size_t kGroupLines = 64;
constexpr size_t kGroupUnits = 16384;  // a longer line is a block of its own
constexpr size_t kPiece = size_t{1} << 20;

// What a block keeps of the lines it held when the text was read.
class KeptLines : public QTextBlockUserData {
public:
    std::vector<uint32_t> records;     // fingerprint << 2 | line end, line after line
    std::vector<mirn::KeptCode> kept;  // `line` counts within records
};

std::u16string_view View(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())};
}

}  // namespace

void ShowEditText(QPlainTextEdit* area, mirn::EditText text) {
    std::u16string& t = text.text;
    const size_t lines = text.ends.size();
    const bool grouped = lines > kGroupFrom;
    std::vector<uint32_t> records;
    records.reserve(lines);
    std::vector<size_t> groupEnds;  // the line after each block's last
    size_t start = 0, groupLines = 0, groupUnits = 0;
    for (size_t line = 0; line < lines; ++line) {
        const size_t end = t.find(u'\n', start);
        const size_t units = end - start + 1;
        if (grouped && groupLines > 0 && groupLines < kGroupLines &&
            groupUnits + units <= kGroupUnits) {
            t[start - 1] = QChar::LineSeparator;
            ++groupLines;
            groupUnits += units;
        } else {
            if (groupLines > 0) groupEnds.push_back(line);
            groupLines = 1;
            groupUnits = units;
        }
        const uint32_t fingerprint = mirn::LineFingerprint(std::u16string_view(t).substr(start, end - start));
        records.push_back(fingerprint << 2 | uint32_t(text.ends[line]));
        start = end + 1;
    }
    if (groupLines > 0) groupEnds.push_back(lines);
    {
        QString whole(reinterpret_cast<const QChar*>(t.data()), qsizetype(t.size()));
        std::u16string().swap(t);
        area->setPlainText(whole);
    }
    QTextDocument* doc = area->document();
    // Every line end of the text is a block's end or a U+2028, and the text ends with one.
    if (size_t(doc->blockCount()) != groupEnds.size() + 1) return;
    QTextBlock block = doc->begin();
    size_t first = 0, k = 0;
    for (size_t end : groupEnds) {
        auto* data = new KeptLines;
        data->records.assign(records.begin() + ptrdiff_t(first), records.begin() + ptrdiff_t(end));
        for (; k < text.kept.size() && text.kept[k].line < end; ++k) {
            mirn::KeptCode code = text.kept[k];
            code.line -= uint32_t(first);
            data->kept.push_back(code);
        }
        block.setUserData(data);
        block = block.next();
        first = end;
    }
}

size_t CountUnwritable(const QTextDocument& doc, const mirn::TextCodec& codec) {
    size_t count = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        count += mirn::CountUnwritable(View(b.text()), codec);
    return count;
}

namespace {

// The lines of a block: its ends inside are U+2028.
void AppendLines(const QTextBlock& b, std::vector<QString>& lines) {
    const QString text = b.text();
    for (qsizetype from = 0;;) {
        const qsizetype end = text.indexOf(QChar::LineSeparator, from);
        lines.push_back(text.mid(from, end < 0 ? -1 : end - from));
        if (end < 0) return;
        from = end + 1;
    }
}

// Lines matched against those a block kept (none when `keeps` is null), with their ends as
// read.
struct Segment {
    std::vector<int32_t> match;
    std::vector<mirn::LineEnd> ends;
};

Segment Match(const KeptLines* keeps, const std::vector<QString>& lines) {
    Segment s;
    std::vector<uint32_t> now, was;
    for (const QString& line : lines) now.push_back(mirn::LineFingerprint(View(line)));
    if (keeps) {
        for (uint32_t r : keeps->records) {
            was.push_back(r >> 2);
            s.ends.push_back(mirn::LineEnd(r & 3));
        }
    }
    s.match = mirn::MatchLines(was, now);
    return s;
}

// The end of the first line as read that is still there: the neighbour of changed lines
// before it.
mirn::LineEnd FirstKeptEnd(const QTextDocument& doc) {
    const KeptLines* keeps = nullptr;
    std::vector<QString> lines;
    auto found = [&]() {
        const Segment s = Match(keeps, lines);
        for (int32_t m : s.match)
            if (m >= 0 && s.ends[size_t(m)] != mirn::LineEnd::None) return s.ends[size_t(m)];
        return mirn::LineEnd::None;
    };
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (const auto* data = static_cast<const KeptLines*>(b.userData())) {
            if (keeps) {
                const mirn::LineEnd end = found();
                if (end != mirn::LineEnd::None) return end;
            }
            keeps = data;
            lines.clear();
        }
        AppendLines(b, lines);
    }
    return keeps ? found() : mirn::LineEnd::None;
}

}  // namespace

bool WriteDocument(const QTextDocument& doc, const mirn::TextCodec& codec, mirn::LineEnd lineEnd,
                   const std::function<bool(std::string_view)>& sink) {
    std::string out;
    mirn::EditTextWriter writer(codec, out);
    // Lines are matched a segment at a time: a block that keeps lines as read, with the blocks
    // after it that keep none (split off it, typed or pasted).
    const KeptLines* keeps = nullptr;
    std::vector<QString> lines;
    mirn::LineEnd before = FirstKeptEnd(doc);
    auto flush = [&]() {
        const Segment s = Match(keeps, lines);
        const std::vector<mirn::LineEnd> endOf = mirn::EndsOfLines(s.match, s.ends, lineEnd, before);
        for (size_t i = 0; i < lines.size(); ++i) {
            std::span<const mirn::KeptCode> kept;
            if (s.match[i] >= 0) {
                const auto line = uint32_t(s.match[i]);
                const auto less = [](const mirn::KeptCode& c, uint32_t l) { return c.line < l; };
                const auto from = std::lower_bound(keeps->kept.begin(), keeps->kept.end(), line, less);
                auto to = from;
                while (to != keeps->kept.end() && to->line == line) ++to;
                kept = std::span<const mirn::KeptCode>(keeps->kept.data() + (from - keeps->kept.begin()),
                                                      size_t(to - from));
                if (s.ends[line] != mirn::LineEnd::None) before = s.ends[line];
            }
            writer.Line(View(lines[i]), kept);
            writer.End(endOf[i]);
        }
        lines.clear();
    };
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (const auto* data = static_cast<const KeptLines*>(b.userData())) {
            flush();
            keeps = data;
            if (out.size() >= kPiece) {
                if (!sink(out)) return false;
                out.clear();
            }
        }
        AppendLines(b, lines);
    }
    // The last line follows the text's last line end: it was never read.
    const QString last = lines.back();
    lines.pop_back();
    flush();
    writer.Line(View(last));
    writer.End(lineEnd);
    return sink(out);
}

}  // namespace ui
