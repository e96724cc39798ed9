// The text editor SEKOVA7 writes back every byte it read: files through its read and save with
// no edit come back by the read-then-save rule, and with one line changed every other line
// comes back byte for byte.
#include <QFontMetricsF>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include "Fixtures.h"
#include "Modal.h"
#include "app/Program.h"
#include "core/text/cp932.h"
#include "core/text/eucjp.h"
#include "core/text/lossless.h"
#include "core/text/lossless_p.h"
#include "core/text/utf16.h"
#include "display/hit_list.h"
#include "display/editor.h"
#include "ui/DirList.h"
#include "ui/FileList.h"

using modal::Answer;
using modal::OnModal;
using modal::OnModals;
using modal::Press;
using modal::Seen;

namespace {

// Passes the length along, so a 00 byte in the middle does not cut the data short.
QByteArray B(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }
QByteArray Sjis(const char* utf8) { return B(mirn::ToCp932(utf8)); }
const QByteArray kBom("\xEF\xBB\xBF");
QByteArray Euc(const char* utf8) { return B(mirn::EncodeEucJp(utf8).bytes); }
// UTF-16 with its mark.
QByteArray Utf16(const char* utf8, bool be) {
    return B(std::string(be ? mirn::kUtf16BeBom : mirn::kUtf16LeBom) +
             mirn::EncodeUtf16(utf8, be).bytes);
}

// A line of a file as a plain reference splits it: its bytes and its own end.
struct RawLine {
    QByteArray bytes, end;
};

// Independent of the editor's own splitter, so the two can be compared. CR LF counts as one end, a
// lone CR or LF as one too. "a\r\nb\nc" gives three lines, the last with an empty end; a file that
// finishes with a line end gets no empty line after it, and an empty file gives no lines.
QList<RawLine> Lines(QByteArray bytes) {
    // Drops a single final Ctrl-Z: of "a\x1A\x1A" the first one remains as text.
    if (bytes.endsWith('\x1A')) bytes.chop(1);
    QList<RawLine> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        const qsizetype n = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1;
        lines.append({bytes.mid(start, i - start), bytes.mid(i, n)});
        // Steps over the LF of a CR LF, which would otherwise count as a second, empty line.
        i += n - 1;
        start = i + 1;
    }
    if (start < bytes.size()) lines.append({bytes.mid(start), QByteArray()});
    return lines;
}

// The line end new lines get: the one most lines have (on a tie the first met), else `none`.
QByteArray CommonEnd(const QList<RawLine>& lines, const QByteArray& none) {
    // QHash has no stable order, so the order of first appearance is kept beside it. Together with
    // the strict comparison below, that gives a tie to the end met first.
    QList<QByteArray> order;
    QHash<QByteArray, int> count;
    for (const RawLine& l : lines) {
        if (l.end.isEmpty()) continue;
        if (!count.contains(l.end)) order.append(l.end);
        ++count[l.end];
    }
    QByteArray best = none;
    int most = 0;
    for (const QByteArray& e : order)
        if (count[e] > most) most = count[e], best = e;
    return best;
}

// The read-then-save rule: the bytes as read (a final Ctrl-Z dropped), a line end after the
// last line if it had none, then one more line end of the file's kind.
QByteArray ReadThenSaved(const QByteArray& file, bool utf8) {
    const QList<RawLine> lines = Lines(file);
    // The fallback matters just for a file without a single line end: LF for UTF-8, CR LF
    // otherwise.
    const QByteArray common = CommonEnd(lines, utf8 ? "\n" : "\r\n");
    QByteArray out;
    // For "a\rb" the common end is CR, so this builds "a\rb\r" and the return adds another CR. An
    // empty file skips the loop and yields the fallback end alone.
    for (const RawLine& l : lines) out += l.bytes + (l.end.isEmpty() ? common : l.end);
    return out + common;
}

QByteArray Hex(const QByteArray& b) { return b.toHex(' '); }

// The codes the editor keeps, each with the code an encoder writes for its character.
QList<QPair<QByteArray, QByteArray>> SharedCodes() {
    QList<QPair<QByteArray, QByteArray>> codes;
    const mirn::TextCodec& sjis = mirn::CodecFor(mirn::Encoding::Cp932);
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            const std::string code{char(lead), char(trail)};
            mirn::EditText text = mirn::DecodeEditText(code, sjis);
            // Nothing kept means that the encoder's own choice already gives these bytes back.
            if (text.kept.empty()) continue;
            // Without the kept bytes the encoder falls back on its usual code for the character.
            // That gives the second half of the pair: 87 90 is paired with 81 E0.
            text.kept.clear();
            codes.append({B(code), B(mirn::EncodeEditText(text, sjis))});
        }
    }
    return codes;
}

QPlainTextEdit* Area(SEKOVA7* ed) { return ed->findChild<QPlainTextEdit*>("Text1"); }

// The document position where line `line` (0-based) starts.
int LineStart(SEKOVA7* ed, int line) {
    // The text has one "\n" per line end whatever the file had, so each search moves on by exactly
    // one line. The line must exist: a failed indexOf gives -1, and the count would start over at
    // 0.
    const QString text = ed->Text();
    qsizetype at = 0;
    for (int i = 0; i < line; ++i) at = text.indexOf('\n', at) + 1;
    return int(at);
}

void Trigger(QWidget* ed, const char* action) {
    auto* a = ed->findChild<QAction*>(action);
    // The macro returns from this helper alone. The test is marked as failed but runs on.
    QVERIFY2(a, action);
    a->trigger();
}

void Edit(QWidget* ed, int index) {
    // The items of the edit menu share one object name and differ by their data number, where 2
    // copies and 3 pastes.
    for (QAction* a : ed->findChildren<QAction*>("HENSYU"))
        if (a->data().toInt() == index) return a->trigger();
    QFAIL("no HENSYU item");
}

}  // namespace

// Most tests write bytes to a file, read them into an editor, save under another name and compare
// the result with what Lines(), CommonEnd() and ReadThenSaved() work out without the editor's
// help. One Program and one hidden reader editor serve the whole run, since the tables have a
// great many rows; the tests that need a window of their own create it and cleanup() removes it.
class EditorLosslessTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString dir_;
    mirn::Record rec_;
    std::unique_ptr<Program> w_;
    QPointer<SEKOVA7> reader_;  // one editor, not shown, reads every file of the tables
    // Shared by input and output names, so a save does not land on an existing file.
    int files_ = 0;

    QString file(const QString& name) const { return dir_ + "/" + name; }
    SEKOVA7* editor() {
        SEKOVA7* ed = w_->NewEditor("新規", "", {4000, 6000, 2000, 1000});
        ed->show();
        return ed;
    }
    // Reads `bytes` from a file into the editor of the tables.
    SEKOVA7* opened(const QByteArray& bytes) {
        const QString in = file(QString("in%1.txt").arg(++files_));
        fixtures::WriteAll(in, bytes);
        // The QPointer turns null if the editor is deleted, and the next read then creates a new
        // one.
        if (!reader_) reader_ = w_->NewEditor("新規", "", {4000, 6000, 2000, 1000});
        reader_->ReadFile(in.toStdString());
        return reader_;
    }
    // Calls Write() directly, past the name prompt and the questions of FWRITE. Write() hands back
    // a reason when it fails; that goes to the log, and the byte comparison in the caller then
    // fails.
    QByteArray saved(SEKOVA7* ed) {
        const QString out = file(QString("out%1.txt").arg(++files_));
        const QString why = ed->Write(out);
        if (!why.isEmpty()) qWarning("%s", qPrintable(why));
        return fixtures::ReadAll(out);
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        dir_ = QDir::cleanPath(tmp_.path());
        QVERIFY(QDir::setCurrent(dir_));
        w_ = std::make_unique<Program>(rec_, [] {});
    }
    // Assigned in place because the Program, which outlives the single test, was built on this
    // very object.
    void init() { rec_ = mirn::Record(); }
    void cleanup() {
        // The reader editor is spared, as later rows go on using it.
        for (SEKOVA7* ed : fixtures::TopLevels<SEKOVA7>())
            if (ed != reader_) delete ed;
        if (w_->HitListOpen()) delete w_->HitList();
    }
    void cleanupTestCase() {
        // The editor goes before the Program that created it.
        delete reader_;
        w_.reset();
    }

    void readThenSaveAddsOnlyTheLineEnds_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("saved");
        // There is no line to end, so what remains is the one added end, CR LF for want of any
        // other evidence.
        QTest::newRow("empty file: one line end") << QByteArray() << QByteArray("\r\n");
        QTest::newRow("only a Ctrl-Z") << QByteArray("\x1A") << QByteArray("\r\n");
        QTest::newRow("CR LF lines") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n\r\n");
        QTest::newRow("no final line end") << QByteArray("a\r\nb") << QByteArray("a\r\nb\r\n\r\n");
        QTest::newRow("final Ctrl-Z") << QByteArray("a\r\nb\r\n\x1A")
                                      << QByteArray("a\r\nb\r\n\r\n");
        QTest::newRow("Ctrl-Z right after the last line")
            << QByteArray("a\r\nb\x1A") << QByteArray("a\r\nb\r\n\r\n");
        QTest::newRow("two Ctrl-Z: the first is text")
            << QByteArray("a\x1A\x1A") << QByteArray("a\x1A\r\n\r\n");
        QTest::newRow("LF lines") << QByteArray("a\nb\n") << QByteArray("a\nb\n\n");
        QTest::newRow("mixed: each keeps its own, the most frequent is added")
            << QByteArray("a\r\nb\nc\rd\ne") << QByteArray("a\r\nb\nc\rd\ne\n\n");
        // CR is the sole kind of end here, so it both closes the last line and is added after it.
        QTest::newRow("lone CR lines") << QByteArray("a\rb") << QByteArray("a\rb\r\r");
        QTest::newRow("UTF-8 without a line end") << QByteArray("日本") << QByteArray("日本\n\n");
        QTest::newRow("UTF-8 with a mark and CR LF")
            << kBom + "日本\r\n" << kBom + "日本\r\n\r\n";
        QTest::newRow("EUC-JP with LF and a code of the NEC row")
            << Euc("日本語のメモ\n") + "\xAD\xE2\n" << Euc("日本語のメモ\n") + "\xAD\xE2\n\n";
        QTest::newRow("UTF-16LE with CR LF") << Utf16("上の不具合\r\nab\r\n", false)
                                             << Utf16("上の不具合\r\nab\r\n\r\n", false);
        QTest::newRow("UTF-16BE with LF and a character beyond the first plane")
            << Utf16("😀 メモ\n", true) << Utf16("😀 メモ\n\n", true);
    }
    void readThenSaveAddsOnlyTheLineEnds() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, saved);
        // this-> is needed because the fetched column named saved hides the method. Comparing as
        // hex makes a failure show the differing bytes.
        QCOMPARE(Hex(this->saved(opened(bytes))), Hex(saved));
    }

    void everyFileComesBackByTheRule_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Picks the fallback end in ReadThenSaved(), so it has an effect just on files without a
        // line end.
        QTest::addColumn<bool>("utf8");
        for (int b = 0; b < 256; ++b) {
            const QByteArray one(1, char(b));
            QTest::addRow("byte %02X alone", b) << one << false;
            // For 0D this is "a\rb\r\nc", a file of three lines. 1A is ordinary text here because
            // it is not the last byte.
            QTest::addRow("byte %02X inside a line", b) << "a" + one + "b\r\nc" << false;
        }
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!mirn::IsLeadByte(static_cast<unsigned char>(lead))) continue;
            QByteArray each;  // the lead before every byte, one pair a line
            // The pairs with 0A and 0D are split by the rule too: lead 0D 0D 0A is a line ended by
            // a lone CR, then an empty line ended by CR LF.
            for (int b = 0; b < 256; ++b) each += char(lead) + QByteArray(1, char(b)) + "\r\n";
            QTest::addRow("every byte after lead %02X", lead) << each << false;
            // The lead has no trail byte and must not swallow the CR that follows it.
            QTest::addRow("lead %02X at the end of a line", lead)
                << "x" + QByteArray(1, char(lead)) + "\r\ny" << false;
            QTest::addRow("lead %02X at the end of the file", lead)
                << "x\r\n" + QByteArray(1, char(lead)) << false;
        }
        // Both codes decode to the same character. The second row mixes them in either order, so a
        // single remembered code per character would not pass; the bytes must be tied to their
        // place in the text.
        for (const auto& [kept, written] : SharedCodes()) {
            QTest::addRow("%s alone", Hex(kept).constData()) << kept << false;
            QTest::addRow("%s beside %s", Hex(kept).constData(), Hex(written).constData())
                << kept + written + "\r\n" + written + "x" + kept + "\r\n" << false;
        }
        // Each is malformed in its own way: E6 97 is the start of a three-byte sequence, C0 AF a
        // two-byte form of "/", ED A0 80 a surrogate half, and a bare 80 has no lead byte.
        const QByteArray odd[][2] = {{"cut", "\xE6\x97"},
                                     {"overlong", "\xC0\xAF"},
                                     {"surrogate", "\xED\xA0\x80"},
                                     {"above U+10FFFF", "\xF4\x90\x80\x80"},
                                     {"lone continuation", "\x80"}};
        for (const auto& [name, bytes] : odd) {
            // The mark settles the encoding, so the bad bytes must survive inside a UTF-8 text, in
            // mid-line and at the very end of the file.
            QTest::addRow("UTF-8 with a mark, %s", name.constData())
                << kBom + "日本" + bytes + "語\n" + bytes << true;
            QTest::addRow("UTF-8 without a mark, %s (read as Shift-JIS)", name.constData())
                << "日本" + bytes + "語\n" << false;
        }
        // QTextDocument::toPlainText() turns U+00A0 into a space and U+2028, U+2029, U+FDD0 and
        // U+FDD1 into newlines, so a save built on it would lose them. The literal is cut before
        // "b", "c" and "d" because these are hex digits and would join the escape.
        QTest::newRow("UTF-8 no-break space and separators")
            << QByteArray("a\xC2\xA0" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d\xEF\xB7\x90\xEF\xB7\x91\n")
            << true;
        QTest::newRow("mixed line ends") << Sjis("一\r\n二\n三\r四\r\n五") << false;
    }
    void everyFileComesBackByTheRule() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        QCOMPARE(Hex(saved(opened(bytes))), Hex(ReadThenSaved(bytes, utf8)));
    }

    void oneLineChangedLeavesTheOthers_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("mixed line ends, no final one")
            << Sjis("一行目\r\n二行目\n三行目\r四行目\r\n五行目") << false;
        QTest::newRow("codes shared by two, both used")
            << QByteArray("\x87\x90\x81\xE0\r\n\xED\x40\xFA\x5C\r\n\x81\xE0\x87\x90\n") << false;
        // Covers bytes that stand for no character in mid-line, alone on a line and at the end,
        // where the final 1A is dropped and the last line has no end of its own.
        QTest::newRow("bytes that are no character")
            << QByteArray("a\x80" "b\r\n\x81\r\n\x82\xA0\xFD\xFE\xFF\r\n\x81\x7F\x1A") << false;
        QTest::newRow("UTF-8 with odd bytes and separators")
            << kBom + "日\xE6\x97\n\xC2\xA0\xE2\x80\xA8\r\n\xE2\x80\xA9\xC0\n" << true;
        QTest::newRow("equal lines") << QByteArray("a\r\na\na\r\n\r\n\n") << false;
    }
    void oneLineChangedLeavesTheOthers() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        const bool bom = bytes.startsWith(kBom);
        // The mark is taken off before splitting; otherwise it would count as part of the first
        // line's bytes.
        const QList<RawLine> lines = Lines(bytes.mid(bom ? kBom.size() : 0));
        const QByteArray common = CommonEnd(lines, utf8 ? "\n" : "\r\n");
        const QByteArray word = utf8 ? QByteArray("改") : Sjis("改");
        for (int k = 0; k < lines.size(); ++k) {
            // Reads the file afresh for every line, so one line at a time differs from it.
            SEKOVA7* ed = opened(bytes);
            QTextCursor c(Area(ed)->document());
            c.setPosition(LineStart(ed, k));
            c.insertText("改");
            const QByteArray all = saved(ed);
            QCOMPARE(all.startsWith(kBom), bom);
            const QList<RawLine> out = Lines(all.mid(bom ? kBom.size() : 0));
            // The extra one is the empty line made by the end that saving adds.
            QCOMPARE(out.size(), lines.size() + 1);
            for (int i = 0; i < lines.size(); ++i) {
                const QByteArray end = lines[i].end.isEmpty() ? common : lines[i].end;
                if (i != k) {
                    QCOMPARE(Hex(out[i].bytes), Hex(lines[i].bytes));
                    QCOMPARE(Hex(out[i].end), Hex(end));
                    continue;
                }
                // Just the start is checked, because the rest of a changed line may be written
                // with the usual codes instead of those it was read with.
                QVERIFY(out[i].bytes.startsWith(word));
                // A changed line takes the end of the line before it (the first, the one after).
                QByteArray neighbour = k > 0 ? lines[k - 1].end
                                             : k + 1 < lines.size() ? lines[k + 1].end : common;
                // A file of two lines without a final end gets here with k = 0: the line after has
                // no end to lend.
                if (neighbour.isEmpty()) neighbour = common;
                QCOMPARE(Hex(out[i].end), Hex(neighbour));
            }
            QCOMPARE(Hex(out.last().bytes + out.last().end), Hex(common));
        }
    }

    // Above some tens of thousands of lines the document holds several lines in a block.
    void aLongTextKeepsEveryUntouchedLine() {
        QByteArray bytes;
        const QByteArray kinds[] = {Sjis("語句です"), QByteArray("\x87\x90\xED\x40"),
                                    QByteArray("odd \x80\xA0"), QByteArray(),
                                    QByteArray("\x81"), Sjis("長い行") + QByteArray(300, 'x')};
        // The list starts with CR LF, so the lone CR that closes a round is followed by a line
        // whose text or end cannot begin with LF, and the two never merge. CR LF makes up three of
        // five ends and is thus the most frequent.
        const QByteArray ends[] = {"\r\n", "\r\n", "\n", "\r\n", "\r"};
        constexpr int kLines = 40000;
        for (int i = 0; i < kLines; ++i) bytes += kinds[i % 6] + ends[i % 5];
        SEKOVA7* ed = opened(bytes);
        // Makes sure the text is really held with several lines per block; with one block a line
        // the test would prove nothing about that form.
        QVERIFY(Area(ed)->document()->blockCount() < kLines / 10);
        const QList<RawLine> lines = Lines(bytes);

        QTextCursor c(Area(ed)->document());
        // LineStart() works on the text as it is now, so the later line numbers already include
        // the edits above them.
        c.setPosition(LineStart(ed, 20000));
        c.insertText("改");  // typed into a line
        c.setPosition(LineStart(ed, 30000) + 2);
        c.insertText("\n");  // Enter in a line
        c.setPosition(LineStart(ed, 35001));
        c.setPosition(LineStart(ed, 35002), QTextCursor::KeepAnchor);
        c.removeSelectedText();  // a whole line deleted
        c.setPosition(LineStart(ed, 39000));
        c.insertText("新\n");  // a new line
        const QList<RawLine> out = Lines(saved(ed));
        // In order: the line added by saving, the one made by Enter, the one deleted and the one
        // inserted.
        QCOMPARE(out.size(), lines.size() + 1 + 1 - 1 + 1);
        // Where each line as read is now: none for those changed or gone.
        auto now = [](int i) { return i < 30000 ? i : i < 35000 ? i + 1 : i < 39000 ? i : i + 1; };
        for (int i = 0; i < int(lines.size()); ++i) {
            if (i == 20000 || i == 30000 || i == 35000) continue;
            const RawLine& o = out[now(i)];
            if (o.bytes != lines[i].bytes || o.end != lines[i].end)
                QFAIL(qPrintable(QString("line %1 came back as %2 %3, was %4 %5")
                                     .arg(i)
                                     .arg(QString(Hex(o.bytes)), QString(Hex(o.end)),
                                          QString(Hex(lines[i].bytes)),
                                          QString(Hex(lines[i].end)))));
        }
        QVERIFY(out[20000].bytes.startsWith(Sjis("改")));
        QCOMPARE(out[39000].bytes, Sjis("新"));
        QCOMPARE(out[39000].end, QByteArray("\r\n"));  // a new line: the most frequent end
    }

    void marksAreOnePerByteAndKeepTheirBytesWhenCopied() {
        // 80 is no character, and 81 is a lead byte with CR instead of a trail. Each appears as
        // one unit, U+DC00 plus the byte: 80 as U+DC80, 81 as U+DC81. A lone low surrogate does
        // not occur in well-formed text, so it cannot be mistaken for something typed.
        SEKOVA7* ed = opened("a\x80\x81\r\nb\r\n");
        QCOMPARE(ed->Text(), "a" + QString(QChar(0xDC80)) + QChar(0xDC81) + "\nb\n");
        // A mark with no width would be invisible in the editor.
        QVERIFY(QFontMetricsF(Area(ed)->font()).horizontalAdvance(QString(QChar(0xDC80))) > 0);
        QTextCursor c = Area(ed)->textCursor();
        c.setPosition(1);
        c.setPosition(3, QTextCursor::KeepAnchor);
        Area(ed)->setTextCursor(c);
        Edit(ed, 2);  // copy
        // Moving without KeepAnchor drops the selection, so the paste goes in after "b" and
        // replaces nothing.
        c.setPosition(LineStart(ed, 1) + 1);
        Area(ed)->setTextCursor(c);
        Edit(ed, 3);  // paste
        QCOMPARE(Hex(saved(ed)), Hex("a\x80\x81\r\nb\x80\x81\r\n\r\n"));
    }

    void theLossyQuestionCountsOnlyTypedCharacters() {
        // Six bytes that are no characters, none of which may be counted in the question below.
        fixtures::WriteAll(file("odd.txt"), "\x80\x81\xFD\xFE\xFF\x82\r\n");
        SEKOVA7* ed = editor();
        auto watch = OnModal("sekova11", [=, this](QWidget* d) {
            QVERIFY(d->findChild<ui::DirList*>("Dir1")->setPath(dir_));
            emit d->findChild<ui::FileList*>("File1")->clicked("odd.txt");
        });
        Trigger(ed, "FREAD");
        QTextCursor c = Area(ed)->textCursor();
        c.movePosition(QTextCursor::End);
        // 😀 is two UTF-16 units but one character, so the question must say 2 and not 3.
        c.insertText(QString::fromUtf8("é😀"));
        auto asked = std::make_shared<Seen>(), named = std::make_shared<Seen>();
        watch = OnModals({Answer(file("lossy.txt"), named), Press("Yes", asked)});
        QPointer<SEKOVA7> alive(ed);
        Trigger(ed, "FWRITE");
        QVERIFY(asked->text.contains(" 2 文字"));
        // The window is deleted by the event loop after it closes, hence the wait.
        QTRY_VERIFY(alive.isNull());
        // The odd bytes come back as read, and é and 😀 are each written as 81 AC.
        QCOMPARE(Hex(fixtures::ReadAll(file("lossy.txt"))),
                 Hex("\x80\x81\xFD\xFE\xFF\x82\r\n\x81\xAC\x81\xAC\r\n"));
    }

    void aHitKeepsItsOddBytes() {
        fixtures::WriteAll(file("t.txt"), Sjis("一\r\n") + "\x80\x87\x90\x81\r\n" + Sjis("三\r\n"));
        rec_.TargetFile = file("t.txt").toStdString();
        rec_.HitText[0] = "鍵";
        rec_.HitLine[0] = 2;
        rec_.LinesBefore = 0;
        rec_.LinesAfter = 0;
        SEKOVA6* list = w_->HitList();
        list->show();
        auto* rows = list->findChild<QListWidget*>("List1");
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                          rows->visualItemRect(rows->item(0)).center());
        QList<SEKOVA7*> eds = fixtures::TopLevels<SEKOVA7>();
        // The reader editor of the tables may still be there and is a top-level window as well.
        eds.removeAll(reader_.data());
        QCOMPARE(eds.size(), 1);
        // Saved as a new text: Shift-JIS, CR LF, the character's usual code.
        QCOMPARE(Hex(saved(eds[0])), Hex("\x80\x81\xE0\x81\r\n"));
    }
};

QTEST_MAIN(EditorLosslessTest)
#include "editor_lossless_test.moc"
