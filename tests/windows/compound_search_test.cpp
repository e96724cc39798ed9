// The compound search dialog: key trimming, the AND of three keys, Enter and the two buttons.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "Modal.h"
#include "app/Program.h"
#include "core/state/search.h"
#include "core/text/cp932.h"
#include "search/compound_search.h"
#include "ui/LineBox.h"
#include "ui/Text.h"
#include "ui/Twips.h"

namespace {

// Converts to CP932 first and then writes the bytes in binary mode, so "\r\n" reaches the disk as
// given. A failed check returns from this helper only; the calling slot runs on, with the failure
// already recorded.
void WriteCp932(const QString& path, const std::string& utf8) {
    const std::string bytes = mirn::ToCp932(utf8);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

// Copies the hits up to the first 0, which ends the list in HitLine. That works because line
// numbers count from 1: {2, 5, 0, ...} gives {2, 5}.
std::vector<int64_t> HitLines(const mirn::Record& rec) {
    std::vector<int64_t> out;
    for (int64_t l : rec.HitLine) {
        if (l == 0) break;
        out.push_back(l);
    }
    return out;
}

// The widget Tab moves to from `w`.
QWidget* NextTabStop(QWidget* w) {
    // The focus chain is a ring, so the loop must also stop at `w`. If nothing else takes Tab, `w`
    // itself comes back. Hidden or disabled widgets are not skipped.
    QWidget* n = w->nextInFocusChain();
    while (n != w && !(n->focusPolicy() & Qt::TabFocus)) n = n->nextInFocusChain();
    return n;
}

}  // namespace

// Qt Test calls initTestCase once, then init and cleanup around each test, and again for each row
// of a test with a _data slot. The tests set up rec_ and read the outcome back from it, since
// Program works on that same record.
class Sekova9Test : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    mirn::Record rec_;
    Program* w_ = nullptr;

    // Goes through Program as the application would. A second call while the dialog is open
    // returns the same dialog.
    Sekova9* Open() {
        w_->ShowCompound();
        return w_->Compound();
    }
    // Replaces the whole content of the box without key events, so Enter handling is not touched
    // here.
    static void Type(Sekova9* d, const char* box, const QString& text) {
        d->findChild<ui::LineBox*>(box)->setText(text);
    }
    static void Press(Sekova9* d, const char* button) {
        QTest::mouseClick(d->findChild<QPushButton*>(button), Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        // The record names its target by the bare "t.txt", which resolves only while this
        // directory is the current one.
        QVERIFY(QDir::setCurrent(tmp_.path()));
        // Line 4 is empty; line 6 holds the three keys in another order.
        WriteCp932("t.txt",
                   "赤 青 緑\r\n赤 青\r\n青 緑\r\n\r\n赤\r\n緑と青と赤\r\n赤 緑\r\n");
    }

    void init() {
        // Must come before Program is built on rec_; it clears the keys, hits and CascadeCount
        // that the previous row left behind.
        rec_ = mirn::Record();
        rec_.TargetFile = "t.txt";
        rec_.DisplayMode = "LIST";
        w_ = new Program(rec_);
    }
    void cleanup() {
        delete w_;
        w_ = nullptr;
    }

    void layout() {
        Sekova9* d = Open();
        QCOMPARE(d->windowTitle(), QString("複合検索"));
        // Reading "text" as a property lets labels and buttons share one loop, without a cast to
        // each class.
        const std::pair<const char*, const char*> texts[] = {
            {"Label1", "Key1:"}, {"Label2", "Key2:"}, {"Label3", "Key3:"},
            {"Command1", "検索"}, {"Command2", "中止"}};
        for (auto [name, text] : texts)
            QCOMPARE(d->findChild<QWidget*>(name)->property("text").toString(), QString(text));
        for (const char* box : {"Text1", "Text2", "Text3"})
            QVERIFY(d->findChild<ui::LineBox*>(box)->text().isEmpty());
    }

    // The "除く" boxes stand right of the key boxes, each next after its box in the tab order.
    void excludeBoxes() {
        Sekova9* d = Open();
        QCOMPARE(d->size(), QSize(ui::ToPixels(7695), ui::ToPixels(1920)));
        const char* names[] = {"Check1", "Check2", "Check3"};
        for (int i = 0; i < 3; ++i) {
            auto* c = d->findChild<QCheckBox*>(names[i]);
            QVERIFY(c);
            QCOMPARE(c->text(), QString("除く"));
            QVERIFY(!c->isChecked());
            // The tops are 135, 495 and 855 before conversion. The sum is converted as a whole, so
            // rounding does not add up from row to row.
            QCOMPARE(c->geometry(), QRect(ui::ToPixels(6840), ui::ToPixels(135 + 360 * i),
                                          ui::ToPixels(735), ui::ToPixels(375)));
        }
        // Checks each neighbouring pair, from Text1 -> Check1 to Command1 -> Command2. The wrap
        // back to Text1 is not checked.
        const char* order[] = {"Text1", "Check1", "Text2", "Check2", "Text3", "Check3",
                               "Command1", "Command2"};
        for (size_t i = 1; i < std::size(order); ++i)
            QCOMPARE(NextTabStop(d->findChild<QWidget*>(order[i - 1]))->objectName(),
                     QString(order[i]));
    }

    void excludedKeys_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("excluded");  // the boxes checked, as "010"
        QTest::addColumn<std::vector<int64_t>>("lines");
        QTest::newRow("赤 without 緑") << QStringList{"赤", "緑", ""} << "010"
                                       << std::vector<int64_t>{2, 5};
        QTest::newRow("Key1 excluded") << QStringList{"青", "赤", ""} << "100"
                                       << std::vector<int64_t>{5, 7};
        // No line can both hold and lack 赤, so the search runs and finds nothing.
        QTest::newRow("excluded equals a key") << QStringList{"赤", "赤", ""} << "010"
                                               << std::vector<int64_t>{};
        // Were the checked empty boxes taken as keys, every line would contain them and be
        // dropped.
        QTest::newRow("an empty box checked is no key") << QStringList{"緑", "", ""} << "011"
                                                        << std::vector<int64_t>{1, 3, 6, 7};
    }
    void excludedKeys() {
        QFETCH(QStringList, keys);
        QFETCH(QString, excluded);
        QFETCH(std::vector<int64_t>, lines);
        Sekova9* d = Open();
        const char* boxes[] = {"Text1", "Text2", "Text3"};
        const char* checks[] = {"Check1", "Check2", "Check3"};
        for (int i = 0; i < 3; ++i) {
            Type(d, boxes[i], keys[i]);
            // Character i of the mask belongs to box i: "010" checks only Check2.
            d->findChild<QCheckBox*>(checks[i])->setChecked(excluded[i] == '1');
        }
        Press(d, "Command1");
        QCOMPARE(HitLines(rec_), lines);
        QCOMPARE(rec_.CascadeCount, 1);
    }

    void excludedKeysAloneAreRefusedAndTheDialogStays() {
        // A marker value: if the refused search stored its keys anyway, "old" would be gone.
        rec_.KEY1 = "old";
        Sekova9* d = Open();
        Type(d, "Text1", "赤");
        Type(d, "Text2", "青");
        d->findChild<QCheckBox*>("Check1")->setChecked(true);
        d->findChild<QCheckBox*>("Check2")->setChecked(true);
        // Has to exist before the click, as the message comes up while the click is being handled.
        modal::SeenMessages seen;
        Press(d, "Command1");
        QCOMPARE(seen->count, 1);
        QCOMPARE(seen->text, QString(mirn::kOnlyExcludedKeys));
        QCOMPARE(seen->title, QString("複合検索"));
        QVERIFY(w_->CompoundOpen());
        QCOMPARE(rec_.KEY1, std::string("old"));
        QCOMPARE(rec_.CascadeCount, 0);
        QVERIFY(!w_->HitListOpen());
    }

    void keysAreTrimmed_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("key");
        QTest::newRow("blanks at both ends") << "  赤 青  " << "赤 青";
        // Only the ends are cut, even where both kinds of blank are mixed; the full-width blank
        // between the two characters stays.
        QTest::newRow("full-width blanks at both ends") << "\u3000赤\u3000青 \u3000" << "赤\u3000青";
        QTest::newRow("blanks only") << " \u3000 " << "";
        QTest::newRow("tab is not a blank") << "\t赤" << "\t赤";
    }
    void keysAreTrimmed() {
        QFETCH(QString, typed);
        QFETCH(QString, key);
        rec_.TargetFile = "missing.txt";  // the search finds nothing and opens nothing
        Sekova9* d = Open();
        // Turns null when the dialog is destroyed, whereas `d` would be left dangling.
        QPointer<Sekova9> alive(d);
        Type(d, "Text1", typed);
        Type(d, "Text2", typed);
        Type(d, "Text3", typed);
        Press(d, "Command1");
        QCOMPARE(ui::Q(rec_.KEY1), key);
        QCOMPARE(ui::Q(rec_.KEY2), key);
        QCOMPARE(ui::Q(rec_.KEY3), key);
        // The dialog is deleted through a posted event, and no event loop runs here to deliver it.
        // Without this call it would still exist at the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive.isNull());
        QVERIFY(!w_->CompoundOpen());
    }

    void searchJoinsTheKeys_data() {
        QTest::addColumn<QString>("k1");
        QTest::addColumn<QString>("k2");
        QTest::addColumn<QString>("k3");
        QTest::addColumn<std::vector<int64_t>>("lines");
        QTest::newRow("three keys: lines with all three") << "赤" << "青" << "緑"
                                                          << std::vector<int64_t>{1, 6};
        QTest::newRow("one key") << "青" << "" << "" << std::vector<int64_t>{1, 2, 3, 6};
        // An empty key in the middle is skipped and does not end the list: 緑 still narrows the
        // lines of 赤 from 1, 2, 5, 6, 7 to 1, 6, 7.
        QTest::newRow("second key left out") << "赤" << "" << "緑"
                                             << std::vector<int64_t>{1, 6, 7};
        QTest::newRow("only Key2: every non-empty line with it")
            << "" << "緑" << "" << std::vector<int64_t>{1, 3, 6, 7};
        QTest::newRow("no key: every non-empty line")
            << "" << "" << "" << std::vector<int64_t>{1, 2, 3, 5, 6, 7};
    }
    void searchJoinsTheKeys() {
        QFETCH(QString, k1);
        QFETCH(QString, k2);
        QFETCH(QString, k3);
        QFETCH(std::vector<int64_t>, lines);
        Sekova9* d = Open();
        Type(d, "Text1", k1);
        Type(d, "Text2", k2);
        Type(d, "Text3", k3);
        Press(d, "Command1");
        QCOMPARE(HitLines(rec_), lines);
        QVERIFY(w_->HitListOpen());
        QCOMPARE(rec_.CascadeCount, 1);
    }

    void enterWalksTheFocusAndNeverSearches() {
        rec_.KEY1 = "old";
        Sekova9* d = Open();
        // focusWidget() is null until the window is active, and the key clicks below go to
        // whatever it returns.
        QVERIFY(QTest::qWaitForWindowActive(d));
        auto* t1 = d->findChild<ui::LineBox*>("Text1");
        t1->setFocus();
        t1->setText("赤");
        // Enter skips the check boxes that Tab stops at. The third press only brings the focus to
        // Command1, so no search has started.
        const char* order[] = {"Text2", "Text3", "Command1"};
        for (const char* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(QApplication::focusWidget()->objectName(), QString(next));
        }
        QCOMPARE(t1->text(), QString("赤"));
        QVERIFY(w_->CompoundOpen());
        QCOMPARE(rec_.KEY1, std::string("old"));
        QCOMPARE(rec_.CascadeCount, 0);
    }

    void cancelLeavesTheKeys_data() {
        QTest::addColumn<bool>("fromFrame");
        QTest::newRow("中止") << false;
        QTest::newRow("closed from the frame") << true;
    }
    void cancelLeavesTheKeys() {
        QFETCH(bool, fromFrame);
        rec_.KEY1 = "a";
        rec_.KEY2 = "b";
        rec_.KEY3 = "c";
        Sekova9* d = Open();
        Type(d, "Text1", "赤");
        // Both ways out must discard the typed 赤 and leave the record as it was.
        if (fromFrame)
            d->close();
        else
            Press(d, "Command2");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!w_->CompoundOpen());
        // One comparison covers all three keys; a change to any of them breaks "abc".
        QCOMPARE(rec_.KEY1 + rec_.KEY2 + rec_.KEY3, std::string("abc"));
        QCOMPARE(rec_.CascadeCount, 0);
        QVERIFY(!w_->HitListOpen());
    }

    void reopeningStartsEmpty() {
        Sekova9* d = Open();
        Type(d, "Text1", "赤");
        QCOMPARE(Open(), d);  // the one open dialog comes forward
        Press(d, "Command2");
        // Destroys the closed dialog, so the next Open() has to build a new one. `d` must not be
        // used after this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(Open()->findChild<ui::LineBox*>("Text1")->text().isEmpty());
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(Sekova9Test)
#include "compound_search_test.moc"
