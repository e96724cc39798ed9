// The file history window Sekova4.
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "Fixtures.h"
#include "Modal.h"
#include "display/file_history.h"
#include "ui/DriveList.h"

using modal::OnModal;

namespace {

QListWidget* List(Sekova4& h) { return h.findChild<QListWidget*>("List1"); }

}  // namespace

// A test fills its own mirn::Record, picks or leaves the window, then compares the record and the
// calls that RecordingOpener wrote down. The tests share no state but the temporary folder.
class Sekova4Test : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    // Cleaned path of the temporary folder. It ends without a separator, so the tests can append
    // "/doc/" and compare strings exactly.
    QString dir_;

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        dir_ = QDir::cleanPath(tmp_.path());
        QVERIFY(QDir::setCurrent(dir_));
        QVERIFY(QDir(dir_).mkpath("doc"));
    }

    // The directory is the text up to and including the last separator, so "/doc/memo.txt" gives
    // "/doc/" and a name without a separator gives an empty string.
    void directoryOf_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("dir");
        QTest::newRow("file in a folder") << "/doc/memo.txt" << "/doc/";
        QTest::newRow("file at the root") << "/memo.txt" << "/";
        QTest::newRow("no separator") << "memo.txt" << "";
        QTest::newRow("ends in a separator") << "/doc/" << "/doc/";
        QTest::newRow("empty") << "" << "";
    }
    void directoryOf() {
        QFETCH(QString, entry);
        QFETCH(QString, dir);
        QCOMPARE(Sekova4::DirectoryOf(entry), dir);
    }

    // gapAt is the index cleared after filling, with -1 for none. With 10 stored and index 4
    // cleared, rows 0 to 3 are left, hence 4 shown.
    void loadListsTheHistoryAsStored_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("gapAt");
        QTest::addColumn<int>("shown");
        QTest::newRow("empty history") << 0 << -1 << 0;
        QTest::newRow("full history of 31") << 31 << -1 << 31;
        QTest::newRow("first empty entry ends it") << 10 << 4 << 4;
    }
    void loadListsTheHistoryAsStored() {
        QFETCH(int, stored);
        QFETCH(int, gapAt);
        QFETCH(int, shown);
        mirn::Record rec;
        for (int i = 0; i < stored; ++i) rec.FileHistory[i] = "/f" + std::to_string(i) + ".txt";
        // Cleared after the fill, so entries 5 to 9 still hold names behind the gap and must stay
        // out of the list.
        if (gapAt >= 0) rec.FileHistory[gapAt].clear();
        Sekova4 h(rec, nullptr);
        QCOMPARE(h.windowTitle(), QString("Form1"));
        QCOMPARE(List(h)->count(), shown);
        for (int i = 0; i < shown; ++i)
            QCOMPARE(List(h)->item(i)->text(), QString("/f%1.txt").arg(i));
        QCOMPARE(h.findChild<QPushButton*>("Command1")->text(), QString("終了"));
    }

    void pickForTheTargetChooser() {
        mirn::Record rec;
        const QString entry = dir_ + "/doc/memo.txt";
        rec.FileHistory[0] = "/x.txt";
        rec.FileHistory[1] = entry.toStdString();
        // Caller 2 sends the pick on to the opener; pickWithoutAListTarget shows that caller 0
        // does not, even with an opener present.
        rec.HistoryCaller = 2;
        fixtures::RecordingOpener target;
        Sekova4 h(rec, &target);
        h.show();
        // The click below needs a laid-out row, so the window has to be on screen before the row's
        // rectangle is asked for.
        QVERIFY(QTest::qWaitForWindowExposed(&h));
        QRect r = List(h)->visualItemRect(List(h)->item(1));
        QTest::mouseClick(List(h)->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(rec.TargetFile, entry.toStdString());
        // The order is part of the check: first the full entry as text, then the drive and
        // directory. The directory keeps its closing separator.
        QCOMPARE(target.calls,
                 QStringList({"text " + entry, "drive " + ui::DriveList::DriveOf(dir_) +
                                                   " dir " + dir_ + "/doc/"}));
        QCOMPARE(h.result(), int(QDialog::Accepted));
        QVERIFY(!h.isVisible());
    }

    void pickWithoutAListTarget_data() {
        QTest::addColumn<int>("caller");
        QTest::newRow("batch window not open") << 10;
        QTest::newRow("unknown caller") << 0;
        QTest::newRow("chooser caller, chooser gone") << 2;
    }
    void pickWithoutAListTarget() {
        QFETCH(int, caller);
        mirn::Record rec;
        rec.FileHistory[0] = "/no/such/memo.txt";
        rec.HistoryCaller = int16_t(caller);
        fixtures::RecordingOpener target;
        // The batch window and the chooser are gone; an unknown caller has an opener yet.
        Sekova4 h(rec, caller == 0 ? &target : nullptr);
        // Setting the row from code counts as a pick, without a mouse click or a shown window.
        List(h)->setCurrentRow(0);
        QCOMPARE(rec.TargetFile, std::string("/no/such/memo.txt"));
        // The folder of this entry does not exist, yet no message is awaited: the pick is stored
        // and accepted without one.
        QVERIFY(target.calls.isEmpty());
        QCOMPARE(h.result(), int(QDialog::Accepted));
    }

    void missingFolderIsReportedAndNotApplied() {
        mirn::Record rec;
        rec.FileHistory[0] = "/no/such/memo.txt";
        rec.HistoryCaller = 2;
        fixtures::RecordingOpener target;
        Sekova4 h(rec, &target);
        auto seen = std::make_shared<modal::Seen>();
        // The watch is set before the row, because the message comes up while setCurrentRow is
        // still running.
        auto watch = modal::OnModals({modal::Press("OK", seen)});
        List(h)->setCurrentRow(0);
        QCOMPARE(seen->title, QString("ﾌｧｲﾙ履歴"));
        QCOMPARE(seen->text, QString("フォルダが見つかりません: /no/such/"));
        // The text call is made before the folder turns out to be missing; the drive and directory
        // call is then left out.
        QCOMPARE(target.calls, QStringList({"text /no/such/memo.txt"}));
    }

    void endButtonAndFrameChangeNothing() {
        mirn::Record rec;
        rec.FileHistory[0] = "/x.txt";
        rec.TargetFile = "/old.txt";
        rec.HistoryCaller = 2;
        fixtures::RecordingOpener target;
        {
            Sekova4 h(rec, &target);
            // exec() blocks until the dialog ends, so the click has to be arranged beforehand.
            auto watch = OnModal("Sekova4", [](QWidget* d) { modal::Click(d, "Command1"); });
            QCOMPARE(h.exec(), int(QDialog::Rejected));
        }
        {
            Sekova4 h(rec, &target);
            auto watch = OnModal("Sekova4", [](QWidget* d) {
                QTest::keyClick(d, Qt::Key_Escape);  // does nothing
                d->close();
            });
            QCOMPARE(h.exec(), int(QDialog::Rejected));
        }
        // Checked once after both blocks, so neither the button nor the frame may have touched the
        // record or the opener.
        QCOMPARE(rec.TargetFile, std::string("/old.txt"));
        QVERIFY(target.calls.isEmpty());
    }
};

QTEST_MAIN(Sekova4Test)
#include "file_history_test.moc"
