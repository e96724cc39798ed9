// The editor's keyword dialog Sekova8.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include "Modal.h"
#include "search/keyword_dialog.h"

using modal::Click;
using modal::OnModal;

namespace {

QRadioButton* Option(QWidget* d, const char* name) { return d->findChild<QRadioButton*>(name); }
QLineEdit* Text1(QWidget* d) { return d->findChild<QLineEdit*>("Text1"); }

}  // namespace

// The dialog reports through the Record it is given, so the tests seed a Record, drive the dialog
// and compare the Record's fields afterwards. exec() blocks until the dialog ends, so what happens
// inside it is done by a callback that OnModal registers beforehand.
class Sekova8Test : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;

private slots:
    // Qt Test runs this once before the first test. Files opened by a relative name then land in
    // the temporary directory, which goes away with tmp_.
    void initTestCase() { QVERIFY(QDir::setCurrent(tmp_.path())); }

    void layout() {
        mirn::Record rec;
        Sekova8 d(rec);
        QCOMPARE(d.windowTitle(), QString("検索"));
        QCOMPARE(d.palette().color(QPalette::Window), QColor(192, 255, 192));
        QCOMPARE(d.findChild<QLabel*>("Label1")->text(), QString("キーワード"));
        QCOMPARE(d.findChild<QGroupBox*>("Frame1")->title(), QString("Frame1"));
        QCOMPARE(Option(&d, "Option1")->text(), QString("先頭から検索"));
        QCOMPARE(Option(&d, "Option2")->text(), QString("続きから検索"));
        // By default radio buttons exclude each other only among children of the same parent, so
        // the parent matters here and not just the place on screen.
        QCOMPARE(Option(&d, "Option1")->parentWidget(), d.findChild<QWidget*>("Frame1"));
        QCOMPARE(d.findChild<QPushButton*>("Command1")->text(), QString("検索"));
        QCOMPARE(d.findChild<QPushButton*>("Command2")->text(), QString("終了"));
        QVERIFY(Text1(&d)->text().isEmpty());
    }

    // The two openings are separate Sekova8 objects that share rec. The first leaves FindMode at
    // 1, the second must come up with Option2 chosen and puts the mode back to 0.
    void startChoiceIsRememberedAcrossOpenings() {
        mirn::Record rec;
        auto watch = OnModal("Sekova8", [](QWidget* d) {
            QVERIFY(Option(d, "Option1")->isChecked());  // first opening after start
            Option(d, "Option2")->click();
            Text1(d)->setText("abc");
            Click(d, "Command1");
        });
        Sekova8(rec).exec();
        QCOMPARE(rec.FindMode, int16_t(1));
        QCOMPARE(rec.FindKeyword, std::string("abc"));

        bool option2 = false;
        watch = OnModal("Sekova8", [&](QWidget* d) {
            option2 = Option(d, "Option2")->isChecked();
            Option(d, "Option1")->click();
            Click(d, "Command1");
        });
        Sekova8(rec).exec();
        QVERIFY(option2);
        QCOMPARE(rec.FindMode, int16_t(0));
    }

    // Command2 overwrites the keyword with an empty string but leaves FindMode at 0, although
    // Option2 was clicked. The choice of option is passed on by Command1, not by this button.
    void endClearsTheKeywordAndKeepsTheMode() {
        mirn::Record rec;
        rec.FindKeyword = "before";
        auto watch = OnModal("Sekova8", [](QWidget* d) {
            Option(d, "Option2")->click();
            Text1(d)->setText("abc");
            Click(d, "Command2");
        });
        Sekova8(rec).exec();
        QCOMPARE(rec.FindKeyword, std::string());
        QCOMPARE(rec.FindMode, int16_t(0));
    }

    // The seeded values differ from what is entered: Option1 would give mode 0 and the box would
    // give "abc", so any write would show.
    void frameCloseAndEscapeWriteNothing() {
        mirn::Record rec;
        rec.FindKeyword = "before";
        rec.FindMode = 1;
        auto watch = OnModal("Sekova8", [](QWidget* d) {
            Option(d, "Option1")->click();
            Text1(d)->setText("abc");
            // A plain QDialog rejects itself on Escape. This one has to stay open, so that the
            // close() below is what ends exec().
            QTest::keyClick(d, Qt::Key_Escape);
            QVERIFY(d->isVisible());
            d->close();
        });
        Sekova8 d(rec);
        d.exec();
        QCOMPARE(rec.FindKeyword, std::string("before"));
        QCOMPARE(rec.FindMode, int16_t(1));
    }

    void keywordIsHandedOverAsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("blanks around") << "  a b  ";
        // The seeded "before" must be replaced by an empty string here, not kept.
        QTest::newRow("empty, as a cancel") << "";
        QTest::newRow("filled by the caller") << "選択";
    }
    void keywordIsHandedOverAsTyped() {
        QFETCH(QString, typed);
        mirn::Record rec;
        rec.FindKeyword = "before";
        Sekova8 d(rec);
        d.SetKeyword(typed);
        auto watch = OnModal("Sekova8", [](QWidget* d) { Click(d, "Command1"); });
        d.exec();
        QCOMPARE(rec.FindKeyword, typed.toStdString());
    }

    // One Enter in the box moves the focus, and only a new press on the button starts the search.
    // Otherwise holding the key a little long would search at once.
    void enterMovesFocusToTheSearchButtonAndASecondEnterPressesIt() {
        mirn::Record rec;
        bool focused = false, openAfterRepeat = false;
        QString text;
        auto watch = OnModal("Sekova8", [&](QWidget* d) {
            Text1(d)->setFocus();
            QTest::keyClicks(Text1(d), "ab");
            // The press moves the focus; its release and a held key's repeats reach the button
            // and press nothing.
            QTest::keyPress(Text1(d), Qt::Key_Return);
            text = Text1(d)->text();
            focused = d->focusWidget() == d->findChild<QWidget*>("Command1");
            QWidget* button = d->focusWidget();
            QTest::keyRelease(button, Qt::Key_Return);
            for (int i = 0; i < 3; ++i) {
                // The last argument marks the event as an auto-repeat; QTest::keyPress would send
                // a first press instead.
                QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", true);
                QApplication::sendEvent(button, &down);
                QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r", true);
                QApplication::sendEvent(button, &up);
            }
            QTest::keyRelease(button, Qt::Key_Return);
            openAfterRepeat = d->isVisible();
            // A fresh Enter on the focused button presses it.
            QTest::keyClick(button, Qt::Key_Return);
        });
        Sekova8(rec).exec();
        QCOMPARE(text, QString("ab"));
        QVERIFY(focused);
        QVERIFY(openAfterRepeat);
        QCOMPARE(rec.FindKeyword, std::string("ab"));
    }

    // Tab into the two options lands on the chosen one, whichever the last search took.
    void tabLandsOnTheChosenOption_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("lands");
        QTest::newRow("from the top") << 0 << "Option1";
        QTest::newRow("after the selection") << 1 << "Option2";
    }
    void tabLandsOnTheChosenOption() {
        QFETCH(int, mode);
        QFETCH(QString, lands);
        mirn::Record rec;
        rec.FindMode = int16_t(mode);
        Sekova8 d(rec);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto* last = d.findChild<QPushButton*>("Command2");
        last->setFocus(Qt::OtherFocusReason);
        // Command2 is the last stop, so Tab wraps round to the start of the chain, where the
        // options are.
        QTest::keyClick(last, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), lands);
        // Going back takes one step even from Option2, so the two options count as a single stop.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), last);
    }
};

QTEST_MAIN(Sekova8Test)
#include "keyword_dialog_test.moc"
