// The hit list window: its list, caption, and the editor windows its picks open.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "Fixtures.h"
#include "Modal.h"
#include "app/Program.h"
#include "core/state/search.h"
#include "core/text/cp932.h"
#include "display/hit_list.h"
#include "display/editor.h"
#include "display/hit_text.h"
#include "search/batch_window.h"
#include "search/compound_search.h"
#include "ui/KeyMarks.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/Twips.h"

namespace {

// Line i (1-based) of the fixture: "行i", and "行i 鍵" on the lines in `hits`.
QByteArray Fixture(int lines, std::initializer_list<int> hits) {
    // Built as UTF-8 and converted in one go at the end. With 2 in `hits`, the second line is "行2
    // 鍵" followed by CR LF.
    std::string utf8;
    for (int i = 1; i <= lines; ++i) {
        utf8 += "行" + std::to_string(i);
        if (std::find(hits.begin(), hits.end(), i) != hits.end()) utf8 += " 鍵";
        utf8 += "\r\n";
    }
    std::string bytes = mirn::ToCp932(utf8);
    // The size is passed along, so the copy does not rely on a terminating null.
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// Asks for the open editors at the moment of the call, so a list taken before a pick lacks the
// editor that the pick opens.
QList<SEKOVA7*> Editors() { return fixtures::TopLevels<SEKOVA7>(); }

// The editor's text as shown, with "\n" line ends.
QString EditorText(const SEKOVA7* e) { return e->Text(); }

// Sizes are set before the window system adds its frame, which may add a few pixels.
constexpr double kFrameTwips = 150;

// The rows of a TSV text as a spreadsheet reads them: quoted fields may hold tabs, quotes
// (doubled) and line ends.
QList<QStringList> Rows(const QString& tsv) {
    // One pass with three pieces of state: the finished rows, the row being built and the field
    // being built. A tab ends a field and CR LF ends field and row, unless `quoted` is set. A lone
    // CR or LF stays in the field.
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < tsv.size(); ++i) {
        const QChar c = tsv[i];
        if (quoted) {
            // Tested before the closing quote, since both begin alike. For "a""b" in quotes the
            // pair adds one quote to the field, and the extra step skips its second half.
            if (c == '"' && i + 1 < tsv.size() && tsv[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.isEmpty()) {
            // A quote opens a quoted field only while the field is still empty; further in, it is
            // ordinary text.
            quoted = true;
        } else if (c == '\t') {
            row << field;
            field.clear();
        } else if (c == '\r' && i + 1 < tsv.size() && tsv[i + 1] == '\n') {
            row << field;
            field.clear();
            rows << row;
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Fields and rows are handed over at their ends, so text after the last CR LF is not returned.
    // A file whose last line lacks its line end would read one row short.
    return rows;
}

QStringList Entries(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Item rectangles are in viewport coordinates, so the click goes to the viewport and not to the
// list itself. A real click also tests the case where the row is selected already, which setting
// the current row would not.
void ClickRow(QListWidget* list, int row) {
    const QRect r = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

}  // namespace

// Each test starts from a fresh record and a Program built on it. Hits get into the record through
// a search or through SetHits, the list window shows them, and a click on a row opens an editor.
// The tests then read the windows and the counters in the record.
class SEKOVA6Test : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    // Shared with the Program: tests change it after the Program is made, and the windows see the
    // change. It therefore has to outlive w_.
    mirn::Record rec_;
    // Made by init() and deleted by cleanup(), so it is valid only during a test.
    Program* w_ = nullptr;

    // Writes the two parallel arrays, text and line number, at the same index.
    void SetHits(std::initializer_list<int> lines) {
        int i = 0;
        for (int l : lines) {
            rec_.HitText[size_t(i)] = "行" + std::to_string(l);
            rec_.HitLine[size_t(i)] = l;
            ++i;
        }
        rec_.HitText[size_t(i)] = "";
        rec_.HitLine[size_t(i)] = 0;
    }

    // The hits have to be in the record before this call, since the window takes its rows when it
    // opens.
    SEKOVA6* OpenList() {
        SEKOVA6* list = w_->HitList();
        list->show();
        return list;
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        QVERIFY(QDir::setCurrent(tmp_.path()));
        fixtures::WriteAll("t.txt", Fixture(12, {2, 5, 9, 12}));
        fixtures::WriteAll("n.txt", Fixture(12, {}));
        // The same lines in UTF-8: with LF, and with a byte-order mark and CR LF.
        const QByteArray utf8 = QString::fromStdString(mirn::DecodeCp932(
                                    Fixture(12, {2, 5, 9, 12}).toStdString()))
                                    .toUtf8();
        // The replacement works on a copy, so `utf8` still has its CR LF for the next file.
        fixtures::WriteAll("u.txt", QByteArray(utf8).replace("\r\n", "\n"));
        fixtures::WriteAll("b.txt", "\xEF\xBB\xBF" + utf8);
    }

    void init() {
        rec_ = mirn::Record();
        rec_.TargetFile = "t.txt";
        // Outer measures in twips. They are what the first cascaded editor is expected to get;
        // later ones move down and right from here.
        rec_.WindowHeight = 6000;
        rec_.WindowWidth = 9000;
        rec_.WindowTop = 1500;
        rec_.WindowLeft = 1200;
        // Made after the record has been filled, so the windows start from these measures.
        w_ = new Program(rec_);
    }

    void cleanup() {
        // The editors are windows of their own, so they are deleted by hand, and before the
        // Program that opened them.
        qDeleteAll(Editors());
        delete w_;
        w_ = nullptr;
    }

    void listModeSearchListsTheHits() {
        rec_.DisplayMode = "LIST";
        rec_.KEY1 = "鍵";
        mirn::SearchTargetFile(rec_, w_->Core());
        // Checked before HitList(), because that call opens a list itself when there is none and
        // would hide a search that opened nothing.
        QVERIFY(w_->HitListOpen());
        SEKOVA6* win = w_->HitList();
        auto* list = win->findChild<QListWidget*>("List1");
        QVERIFY(list);
        QCOMPARE(Entries(list), QStringList({"行2 鍵", "行5 鍵", "行9 鍵", "行12 鍵"}));
        QCOMPARE(win->windowTitle(), QString("詳細表示リスト  File:t.txt   KEY:鍵"));
        // The search leaves the count at 1. Opening the list directly does not raise it: in
        // pickShowsTheLinesAround the one pick alone brings it to 1.
        QCOMPARE(rec_.CascadeCount, 1);
        QVERIFY(Editors().isEmpty());
    }

    void utf8FilesListTheirHitsDecoded() {
        for (const char* file : {"u.txt", "b.txt"}) {
            rec_.TargetFile = file;
            rec_.DisplayMode = "LIST";
            rec_.KEY1 = "鍵";
            mirn::SearchTargetFile(rec_, w_->Core());
            SEKOVA6* win = w_->HitList();
            QCOMPARE(Entries(win->findChild<QListWidget*>("List1")),
                     QStringList({"行2 鍵", "行5 鍵", "行9 鍵", "行12 鍵"}));
            win->close();
            // No event loop runs between the two files, so a deletion put off by close() is
            // carried out here. Otherwise the old window could still be around when the next
            // search lists its hits.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    void emptyHitListStillSetsCaption() {
        // With no lines given, only the end mark at index 0 is written, so the list stays empty
        // while the caption is still made from the file and the key.
        SetHits({});
        rec_.KEY1 = "無";
        SEKOVA6* win = OpenList();
        QCOMPARE(win->findChild<QListWidget*>("List1")->count(), 0);
        QCOMPARE(win->windowTitle(), QString("詳細表示リスト  File:t.txt   KEY:無"));
    }

    void listIsTheOneOfItsOpening() {
        SetHits({2, 5});
        SEKOVA6* win = OpenList();
        // The record now holds one hit, but the open window keeps its two rows: the list is not
        // refilled when the record changes, and HitList() returns the same window.
        SetHits({9});
        QCOMPARE(w_->HitList(), win);
        QCOMPARE(win->findChild<QListWidget*>("List1")->count(), 2);
    }

    void thousandHitsAreAllListed() {
        // Fills kMaxHits entries and, unlike SetHits, writes no end mark behind them. The list
        // must still stop after the last one.
        for (int i = 0; i < mirn::kMaxHits; ++i) {
            rec_.HitText[size_t(i)] = "h";
            rec_.HitLine[size_t(i)] = i + 1;
        }
        QCOMPARE(OpenList()->findChild<QListWidget*>("List1")->count(), mirn::kMaxHits);
    }

    // The expected texts follow one rule: start at line minus before, but not below 0, and show
    // after + 1 lines, cut at the end of the file. The caret goes to the hit line if it is among
    // the lines shown, otherwise to the top. Numbers count from 1, so a start of 0 shows an empty
    // line first.
    void pickShowsTheLinesAround_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("caret");  // the line of the text the caret starts, 0 the top
        // Start 10 - 2 = 8 and six lines wanted, 8 to 13; the file ends at 12, so five are shown.
        // The hit is 10 - 8 = 2 lines below the top.
        QTest::newRow("two before, five after") << "n.txt" << 10 << 2 << 5
                                                << "行8\n行9\n行10\n行11\n行12" << 2;
        QTest::newRow("fewer after than before: hit line not shown, caret at the top")
            << "n.txt" << 6 << 3 << 2 << "行3\n行4\n行5" << 0;
        // 1 - 3 is -2 and is raised to 0. The three lines are 0, 1 and 2, the first of them empty,
        // and the hit is at offset 1.
        QTest::newRow("hit on line 1, three before") << "n.txt" << 1 << 3 << 2 << "\n行1\n行2"
                                                     << 1;
        QTest::newRow("no lines after") << "n.txt" << 9 << 2 << 0 << "行7" << 0;
        QTest::newRow("file ends among the lines after") << "n.txt" << 11 << 0 << 5
                                                          << "行11\n行12" << 0;
        // A start behind the last line shows that last line instead of nothing.
        QTest::newRow("start past the end of the file") << "n.txt" << 20 << 0 << 3 << "行12" << 0;
        // The file cannot be read, but the count still holds: 3 + 1 empty lines, which are three
        // line ends, with the caret at 5 - 4 = 1.
        QTest::newRow("file gone: line ends only") << "gone.txt" << 5 << 1 << 3 << "\n\n\n" << 1;
        QTest::newRow("UTF-8 file") << "u.txt" << 10 << 2 << 5
                                    << "行8\n行9 鍵\n行10\n行11\n行12 鍵" << 2;
        QTest::newRow("UTF-8 file with a mark, hit on line 1")
            << "b.txt" << 1 << 3 << 2 << "\n行1\n行2 鍵" << 1;
        // A negative count moves the start behind the hit: 4 + 2 = 6, then four lines, 6 to 9. The
        // hit would be at offset -2, so the caret goes to the top.
        QTest::newRow("lines before below zero: the hit line not shown")
            << "n.txt" << 4 << -2 << 3 << "行6\n行7\n行8\n行9" << 0;
    }
    void pickShowsTheLinesAround() {
        QFETCH(QString, file);
        QFETCH(int, line);
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(QString, expected);
        QFETCH(int, caret);
        // The text of the entry is no line of the file. The editor must go by HitLine, not by what
        // the list shows.
        rec_.HitText[0] = "行";
        rec_.HitLine[0] = line;
        rec_.LinesBefore = int16_t(before);
        rec_.LinesAfter = int16_t(after);
        SEKOVA6* win = OpenList();
        rec_.TargetFile = ui::S(file);  // the file of the moment of the pick is read
        ClickRow(win->findChild<QListWidget*>("List1"), 0);
        const QList<SEKOVA7*> eds = Editors();
        QCOMPARE(eds.size(), 1);
        QCOMPARE(eds[0]->windowTitle(), "検索(" + file + ")");
        QCOMPARE(EditorText(eds[0]), expected);
        QCOMPARE(rec_.CascadeCount, 1);
        const QTextCursor c = eds[0]->findChild<QPlainTextEdit*>("Text1")->textCursor();
        QCOMPARE(c.blockNumber(), caret);
        // The caret is at the start of its line with nothing selected, so typing or copying would
        // not act on a marked hit.
        QCOMPARE(c.positionInBlock(), 0);
        QVERIFY(!c.hasSelection());
    }

    // The hit line far down a long text is scrolled into view when the editor shows.
    void theHitLineIsInViewWhenTheEditorShows() {
        std::string utf8;
        for (int i = 1; i <= 200; ++i) utf8 += "行" + std::to_string(i) + "\r\n";
        fixtures::WriteAll("long.txt", QByteArray::fromStdString(mirn::ToCp932(utf8)));
        rec_.TargetFile = "long.txt";
        rec_.HitText[0] = "行";
        rec_.HitLine[0] = 150;
        // Start 150 - 120 = 30 and 161 lines, 30 to 190. The hit is 120 lines down, too far for
        // the first screen.
        rec_.LinesBefore = 120;
        rec_.LinesAfter = 160;
        ClickRow(OpenList()->findChild<QListWidget*>("List1"), 0);
        QCOMPARE(Editors().size(), 1);
        SEKOVA7* ed = Editors()[0];
        QVERIFY(QTest::qWaitForWindowExposed(ed));
        auto* area = ed->findChild<QPlainTextEdit*>("Text1");
        QCOMPARE(area->textCursor().block().text(), QString("行150"));
        // Retried, because the scrolling may come with events that follow the first showing.
        QTRY_VERIFY(area->viewport()->rect().contains(area->cursorRect()));
        // A value above 0 shows that the text was really scrolled, and did not just happen to fit
        // the window.
        QVERIFY(area->verticalScrollBar()->value() > 0);
    }

    void picksCascadeEditors() {
        SetHits({2, 5, 9});
        rec_.TargetFile = "n.txt";
        // With no lines before and one after, each editor holds the hit and the line that follows
        // it, which tells the editors apart below.
        rec_.LinesAfter = 1;
        auto* list = OpenList()->findChild<QListWidget*>("List1");
        for (int row = 0; row < 3; ++row) ClickRow(list, row);
        QList<SEKOVA7*> eds = Editors();
        QCOMPARE(eds.size(), 3);
        QCOMPARE(rec_.CascadeCount, 3);
        // The windows come in no order that the test relies on, so they are sorted by their top
        // edge, which grows with each pick.
        std::sort(eds.begin(), eds.end(), [](SEKOVA7* a, SEKOVA7* b) {
            return ui::OuterTop(a) < ui::OuterTop(b);
        });
        for (int k = 0; k < 3; ++k) {
            QVERIFY(eds[k]->isVisible());
            // Each editor is 400 twips further down and right than the one before: tops 1500,
            // 1900, 2300 and lefts 1200, 1600, 2000. Positions are compared exactly, sizes with
            // room for the frame.
            QCOMPARE(ui::OuterTop(eds[k]), 1500.0 + 400 * k);
            QCOMPARE(ui::OuterLeft(eds[k]), 1200.0 + 400 * k);
            QVERIFY(std::abs(ui::OuterHeight(eds[k]) - 6000) <= kFrameTwips);
            QVERIFY(std::abs(ui::OuterWidth(eds[k]) - 9000) <= kFrameTwips);
        }
        QCOMPARE(EditorText(eds[0]), QString("行2\n行3"));
        QCOMPARE(EditorText(eds[2]), QString("行9\n行10"));

        // The entry that is selected already counts as well when it is clicked.
        ClickRow(list, 2);
        // Row 2 was selected by the last pick, so the selection does not change here. The click
        // alone has to open the fourth editor.
        QCOMPARE(Editors().size(), 4);
        QCOMPARE(rec_.CascadeCount, 4);
    }

    void arrowKeysOpenOneEditorPerStep() {
        SetHits({2, 5, 9, 12});
        SEKOVA6* win = OpenList();
        auto* list = win->findChild<QListWidget*>("List1");
        QVERIFY(QTest::qWaitForWindowExposed(win));
        list->setFocus();
        QCOMPARE(Editors().size(), 0);  // focus alone opens nothing
        // The click makes row 0 current and opens the first editor. The two Down keys then open
        // one each for rows 1 and 2, and Up opens a fourth for row 1, although that row was opened
        // before.
        ClickRow(list, 0);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(Editors().size(), 3);
        QCOMPARE(rec_.CascadeCount, 3);
        QCOMPARE(list->currentRow(), 2);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(Editors().size(), 4);
    }

    void pickAtTheTopOfTheCascadeStaysThere() {
        SetHits({2});
        // The largest value of a 16-bit signed count. One more would wrap to -32768, so the pick
        // opens its editor and leaves the count alone.
        rec_.CascadeCount = 32767;
        ClickRow(OpenList()->findChild<QListWidget*>("List1"), 0);
        QCOMPARE(Editors().size(), 1);
        QCOMPARE(rec_.CascadeCount, int16_t(32767));
    }

    void noSelectionOpensNothing() {
        SetHits({2});
        auto* list = OpenList()->findChild<QListWidget*>("List1");
        ClickRow(list, 0);
        QCOMPARE(Editors().size(), 1);
        // Clearing is a selection change too, but one with no entry to open; editors and count
        // stay as they were.
        list->clearSelection();
        QCOMPARE(Editors().size(), 1);
        QCOMPARE(rec_.CascadeCount, 1);
    }

    void listFollowsTheWindow() {
        SetHits({2});
        SEKOVA6* win = OpenList();
        auto* list = win->findChild<QListWidget*>("List1");
        ui::SetOuterWidth(win, 6000);
        ui::SetOuterHeight(win, 4500);
        // Lets the resize events reach the window before its list is measured.
        QCoreApplication::processEvents();
        // Expected from the window's measured size, not from the 6000 and 4500 asked for, since
        // the window system may grant a different one.
        QCOMPARE(list->width(), ui::ToPixels(ui::OuterWidth(win) - 250));
        QCOMPARE(list->height(), ui::ToPixels(ui::OuterHeight(win) - 500));
        QCOMPARE(list->pos(), QPoint(ui::ToPixels(120), ui::ToPixels(120)));
    }

    // One fixed-pitch font in every text control, where a half-width character is exactly half
    // a full-width one: rows of half-width katakana and digits line up with the others.
    void oneFontInEveryTextControl() {
        // QFontInfo describes the font really in use after substitution, so a missing family shows
        // up here instead of passing under its requested name.
        const QFontInfo chosen(ui::TextFont());
        QVERIFY2(chosen.family() == "Noto Sans Mono CJK JP" || chosen.family() == "IPAGothic",
                 qPrintable(chosen.family()));
        const QFontMetrics m(ui::TextFont());
        for (const char* pair : {"ｱア", "1一", "ﾟ゜", "aあ", " 　"}) {
            // The first character is the half-width form and the rest the full-width one; twice
            // the first advance must equal the second.
            const QString p = QString::fromUtf8(pair);
            QCOMPARE(2 * m.horizontalAdvance(p.left(1)), m.horizontalAdvance(p.mid(1)));
        }
        // The same rule over a run: eight half-width characters, the voiced and plain forms mixed
        // with digits, are as wide as four full-width ones.
        QCOMPARE(m.horizontalAdvance("ｶﾀｶﾅ1234"), m.horizontalAdvance("カタカナ"));

        SetHits({2});
        QList<QWidget*> windows;
        windows << OpenList() << w_->NewEditor("新規", "", {4000, 6000, 2000, 1000})
                << w_->NewHitText("t", "", {4000, 6000, 2000, 1000}) << w_->Batch()
                << w_->Compound();
        int controls = 0;
        for (QWidget* win : windows) {
            for (QWidget* c : win->findChildren<QWidget*>()) {
                // inherits() also accepts subclasses, so a control derived from one of these four
                // classes is checked as well.
                if (!c->inherits("QLineEdit") && !c->inherits("QPlainTextEdit") &&
                    !c->inherits("QAbstractItemView") && !c->inherits("QComboBox"))
                    continue;
                ++controls;
                // A control takes its class's font when it is polished, as showing does.
                c->ensurePolished();
                QVERIFY2(QFontInfo(c->font()).family() == chosen.family(),
                         qPrintable(win->objectName() + "/" + c->objectName()));
            }
        }
        // Guards the loop above: if no control matched the class names, it would pass without
        // having compared a font.
        QVERIFY(controls > 10);
        // Deleted while w_ still exists. cleanup() asks for the open editors afresh, so it does
        // not delete the one from this list again.
        for (QWidget* win : windows) delete win;
    }

    void contextMenuHasTheThreeCommands() {
        SetHits({2});
        SEKOVA6* win = OpenList();
        auto* list = win->findChild<QListWidget*>("List1");
        // With this policy Qt builds the menu from the list's own actions, so the menu entries and
        // the shortcuts are the same QAction objects.
        QCOMPARE(list->contextMenuPolicy(), Qt::ActionsContextMenu);
        const std::tuple<const char*, const char*, QKeySequence> actions[] = {
            {"CopyAll", "すべてコピー", QKeySequence(Qt::CTRL | Qt::Key_C)},
            {"SaveTsv", "TSVで保存", QKeySequence(Qt::CTRL | Qt::Key_S)},
            {"Narrow", "この結果から絞り込み", QKeySequence(Qt::CTRL | Qt::Key_F)}};
        QCOMPARE(list->actions().size(), 3);
        for (const auto& [name, text, keys] : actions) {
            // Looked up as children of the list by object name; narrowingACutSearchSaysSo reaches
            // its command the same way.
            auto* a = list->findChild<QAction*>(name);
            QVERIFY2(a, name);
            QCOMPARE(a->text(), QString(text));
            QCOMPARE(a->shortcut(), keys);
        }
    }

    // Lines with tabs and quotes: the clipboard gets the lines, the TSV file reads back as the
    // hits, and narrowing gives what a fresh search with both keys gives.
    void copySaveAndNarrow() {
        fixtures::WriteAll("q.txt", "鍵 a\tb\n鍵 \"引用\" x\n別\n鍵 x\n鍵, y\n");
        rec_.TargetFile = "q.txt";
        rec_.DisplayMode = "LIST";
        rec_.KEY1 = "鍵";
        mirn::SearchTargetFile(rec_, w_->Core());
        SEKOVA6* win = w_->HitList();
        auto* list = win->findChild<QListWidget*>("List1");
        // Shortcuts work only in the active window, so the keys below would be lost without this
        // wait.
        QVERIFY(QTest::qWaitForWindowActive(win));

        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(),
                 QString("鍵 a\tb\n鍵 \"引用\" x\n鍵 x\n鍵, y"));

        auto seen = std::make_shared<modal::Seen>();
        {
            // Set before the key press, because the input box holds up keyClick until it is
            // answered. The block ends this watch before the next one is made.
            auto answer = modal::OnModal("InputBox", modal::Answer("out.tsv", seen).act);
            QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
        }
        QCOMPARE(seen->title, QString("TSVで保存"));
        const QString tsv = QString::fromUtf8(fixtures::ReadAll("out.tsv"));
        QCOMPARE(Rows(tsv), (QList<QStringList>{
                                {"ファイル", "行", "文字コード", "テキスト"},
                                {"q.txt", "1", "UTF-8", "鍵 a\tb"},
                                {"q.txt", "2", "UTF-8", "鍵 \"引用\" x"},
                                {"q.txt", "4", "UTF-8", "鍵 x"},
                                {"q.txt", "5", "UTF-8", "鍵, y"}}));
        // Rows() has undone the quoting, so the raw text is checked too: the field is wrapped in
        // quotes and the quotes inside it are doubled.
        QVERIFY(tsv.contains("\"鍵 \"\"引用\"\" x\""));

        // The input box took the activation, and the next shortcut needs it back.
        win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(win));
        {
            auto answer = modal::OnModal("InputBox", modal::Answer("x", seen).act);
            QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        }
        // Both input boxes report to the same `seen`, so the count is 2 by now and the title is
        // that of the second.
        QCOMPARE(seen->count, 2);
        QCOMPARE(seen->title, QString("絞り込み:(q.txt)"));
        QCOMPARE(Entries(list), QStringList({"鍵 \"引用\" x", "鍵 x"}));
        QCOMPARE(win->windowTitle(), QString("詳細表示リスト  File:q.txt   KEY:鍵   絞り込み:x"));
        // Copies of the arrays. The fresh search gets its own record and Program, so it cannot
        // overwrite the narrowed result it is compared with.
        const auto narrowed = rec_.HitLine;
        const auto texts = rec_.HitText;
        mirn::Record fresh;
        fresh.TargetFile = "q.txt";
        fresh.DisplayMode = "LIST";
        fresh.KEY1 = "鍵";
        fresh.KEY2 = "x";
        Program other(fresh);
        mirn::SearchTargetFile(fresh, other.Core());
        // Whole arrays are compared, not just the two hits left. What narrowing from four to two
        // leaves behind them must match a record that never held more.
        QVERIFY(fresh.HitLine == narrowed);
        QVERIFY(fresh.HitText == texts);
    }

    void narrowingACutSearchSaysSo() {
        std::string many;
        for (int i = 1; i <= 1200; ++i) many += "鍵 " + std::to_string(i) + "\n";
        fixtures::WriteAll("m.txt", QByteArray::fromStdString(many));
        rec_.TargetFile = "m.txt";
        rec_.DisplayMode = "LIST";
        rec_.KEY1 = "鍵";
        mirn::SearchTargetFile(rec_, w_->Core());
        SEKOVA6* win = w_->HitList();
        auto* list = win->findChild<QListWidget*>("List1");
        // The file has 1200 lines with the key, but the search keeps the first 1000; the narrowing
        // below works on those.
        QCOMPARE(list->count(), 1000);
        auto seen = std::make_shared<modal::Seen>();
        {
            auto answer = modal::OnModal("InputBox", modal::Answer("11", seen).act);
            // Triggered directly instead of by its shortcut, so the window need not be active.
            list->findChild<QAction*>("Narrow")->trigger();
        }
        // 11, 110-119, 211, 311 ... 911: the shown hits only (1100-1199 are not among them).
        QCOMPARE(list->count(), 1 + 10 + 8);
        QVERIFY(win->windowTitle().endsWith("   絞り込み:11（表示中の結果のみ絞り込み）"));
    }

    // Every place of every plain key is marked, folded as the search folds; the text stays.
    void keysAreMarkedInTheListAndTheHitText() {
        fixtures::WriteAll("k.txt", "鍵 ｶﾞｲﾄﾞ 鍵\n鍵 ガイド x\nガイド\n");
        // Start and end of each mark, the end not included. The half-width word has five
        // characters, as its voicing marks count as their own, so it covers 2 to 7.
        const QList<QPair<int, int>> want{{0, 1}, {2, 7}, {8, 9}};
        for (const char* mode : {"LIST", "TEXT"}) {
            rec_.TargetFile = "k.txt";
            rec_.DisplayMode = mode;
            rec_.KEY1 = "鍵";
            rec_.KEY2 = "ガイド";
            rec_.KEY3 = "x";
            rec_.KeyExcluded = {false, false, true};
            // Folding lets the full-width key find the half-width word. The mark must cover the
            // text as it stands in the file, not the key's length.
            rec_.FoldKeys = true;
            mirn::SearchTargetFile(rec_, w_->Core());
            if (QString(mode) == "LIST") {
                auto* list = w_->HitList()->findChild<QListWidget*>("List1");
                QCOMPARE(Entries(list), QStringList({"鍵 ｶﾞｲﾄﾞ 鍵"}));
                QVariantList marks;
                for (const auto& [from, to] : want) marks.append(QPoint(from, to));
                // The list keeps its marks as item data: one QPoint per mark, x for the start and
                // y for the end.
                QCOMPARE(list->item(0)->data(ui::kMarksRole).toList(), marks);
                QVERIFY(list->grab().width() > 0);  // the marks paint
                // The editor opened at the hit marks them too.
                rec_.LinesAfter = 1;
                ClickRow(list, 0);
                QCOMPARE(Editors().size(), 1);
                auto* ed = Editors()[0]->findChild<QPlainTextEdit*>("Text1");
                QStringList marked;
                for (const auto& sel : ed->extraSelections()) marked << sel.cursor.selectedText();
                // Every shown line, the one after the hit too; the excluded key is no mark.
                QCOMPARE(ed->toPlainText(), QString("鍵 ｶﾞｲﾄﾞ 鍵\n鍵 ガイド x"));
                // Three marks from the hit line and two from the line after it, in the order of
                // the text.
                QCOMPARE(marked, QStringList({"鍵", "ｶﾞｲﾄﾞ", "鍵", "鍵", "ガイド"}));
                w_->HitList()->close();
                continue;
            }
            const auto texts = fixtures::TopLevels<Sekova3>();
            QCOMPARE(texts.size(), 1);
            auto* box = texts[0]->findChild<QPlainTextEdit*>("Text1");
            QCOMPARE(box->toPlainText(), QString("鍵 ｶﾞｲﾄﾞ 鍵\n\n"));
            const auto selections = box->extraSelections();
            // The hit is the first line of the box, so positions in the whole text equal positions
            // in the line and `want` serves both modes.
            QCOMPARE(selections.size(), want.size());
            for (int i = 0; i < want.size(); ++i) {
                QCOMPARE(selections[i].cursor.selectionStart(), want[i].first);
                QCOMPARE(selections[i].cursor.selectionEnd(), want[i].second);
            }
            QVERIFY(box->grab().width() > 0);
            texts[0]->close();
        }
    }

    void marksReadOnLightAndDarkThemes() {
        // One light and one dark base, with lightness 255 and 30. To differ by 40, the mark's
        // background must be at most 215 on the first and at least 70 on the second.
        for (const QColor& base : {QColor(Qt::white), QColor(30, 30, 30)}) {
            QPalette p;
            p.setColor(QPalette::Base, base);
            const QTextCharFormat f = ui::MarkFormat(p);
            const int text = f.foreground().color().lightness();
            const int back = f.background().color().lightness();
            QVERIFY(std::abs(text - back) >= 100);  // the marked text itself reads
            QVERIFY(std::abs(back - base.lightness()) >= 40);  // and the mark shows
        }
    }
};

QTEST_MAIN(SEKOVA6Test)
#include "hit_list_test.moc"
