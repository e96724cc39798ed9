// The drive, directory and file list controls.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "Fixtures.h"
#include "core/engine/walk.h"
#include "ui/DirList.h"
#include "ui/DriveList.h"
#include "ui/FileList.h"

namespace {

void Touch(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x\r\n");
}

// Trimming drops padding around the item texts, so the comparisons cover names and order but not
// indentation.
QStringList Entries(const QListWidget& list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i) out << list.item(i)->text().trimmed();
    return out;
}

// visualItemRect() is in viewport coordinates, and an item view takes its mouse events on the
// viewport, so the click is sent there and not to the list itself. The list must be shown for the
// rectangle to be usable.
void ClickRow(QListWidget& list, int row) {
    QRect r = list.visualItemRect(list.item(row));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, r.center());
}

}  // namespace

// The controls take no path on construction and start in the current directory, so initTestCase
// makes the fixture directory current. The tests share its contents, and one that adds a file has
// to remove it again.
class FileListsTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString dir_;

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        // Cleaned so that it can be compared as a plain string with the paths the controls report.
        dir_ = QDir::cleanPath(tmp_.path());
        QDir::setCurrent(dir_);
        // Five of these six names are listed; .hidden is left out. The mixed case tests the sort
        // order.
        for (const char* n : {"b.TXT", "a.txt", "noext", "c.doc", ".hidden", "Memo"})
            Touch(dir_ + "/" + n);
        QVERIFY(QDir(dir_).mkdir("sub"));
        QVERIFY(QDir(dir_).mkdir("Alpha"));
    }

    void joinPath_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("expected");
        // A separator is added only where the directory does not already end in one; otherwise the
        // root would give "//a.txt".
        QTest::newRow("root already ends in a separator") << "/" << "/a.txt";
        QTest::newRow("plain directory") << "/tmp/x" << "/tmp/x/a.txt";
        QTest::newRow("directory with a trailing separator") << "/tmp/x/" << "/tmp/x/a.txt";
    }
    void joinPath() {
        QFETCH(QString, dir);
        QFETCH(QString, expected);
        QCOMPARE(ui::JoinPath(dir, "a.txt"), expected);
    }

    void pattern_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("match");
        // Unlike in a plain glob, "*.*" also takes a name without a dot, and "MEMO.*" below
        // likewise takes "memo".
        QTest::newRow("*.* takes a name without a dot") << "noext" << "*.*" << true;
        QTest::newRow("*.* takes a dot file name") << "a.b.c" << "*.*" << true;
        QTest::newRow("extension ignores case") << "B.TXT" << "*.txt" << true;
        QTest::newRow("other extension") << "c.doc" << "*.txt" << false;
        // The pattern has to cover the whole name, so "*.txt" does not stop at the .txt inside
        // "a.txt.bak".
        QTest::newRow("no partial match") << "a.txt.bak" << "*.txt" << false;
        QTest::newRow("question mark is one character") << "a1.txt" << "a?.txt" << true;
        QTest::newRow("several patterns") << "c.doc" << "*.txt;*.doc" << true;
        QTest::newRow("name.* takes the bare name") << "memo" << "MEMO.*" << true;
        QTest::newRow("regex characters are plain") << "a+b.txt" << "a+b.txt" << true;
        // As a regular expression, a+b would match "aab"; here the plus sign stands for itself.
        QTest::newRow("regex characters do not widen") << "aab.txt" << "a+b.txt" << false;
    }
    void pattern() {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        QFETCH(bool, match);
        QCOMPARE(mirn::NameMatchesPattern(name.toStdString(), pattern.toStdString()), match);
    }

    void fileListShowsFilesSortedAndFiltered() {
        ui::FileList list;
        QCOMPARE(list.objectName(), QString("File1"));
        QCOMPARE(list.path(), dir_);
        // The order ignores case: Memo comes between c.doc and noext, where plain byte order would
        // put it first. The subdirectories Alpha and sub do not appear.
        QCOMPARE(Entries(list), QStringList({"a.txt", "b.TXT", "c.doc", "Memo", "noext"}));
        list.setPattern("*.TXT");
        QCOMPARE(Entries(list), QStringList({"a.txt", "b.TXT"}));
    }

    void fileListKeepsItsPlaceOnAnUnreadableDirectory() {
        ui::FileList list;
        QVERIFY(!list.setPath(dir_ + "/missing"));
        // A path that exists but is a file is refused like a missing one. After both refusals the
        // old path and its five entries are still there.
        QVERIFY(!list.setPath(dir_ + "/a.txt"));
        QCOMPARE(list.path(), dir_);
        QCOMPARE(list.count(), 5);
        QVERIFY(list.setPath(dir_ + "/sub"));
        QCOMPARE(list.count(), 0);
    }

    void fileListRereads() {
        ui::FileList list;
        Touch(dir_ + "/d.txt");
        // The new file is on disk but the count stays at 5: the list is a snapshot until refresh()
        // is called.
        QCOMPARE(list.count(), 5);
        list.refresh();
        QCOMPARE(list.count(), 6);
        QFile::remove(dir_ + "/d.txt");
        list.refresh();
        QCOMPARE(list.count(), 5);
    }

    void fileListClickAndSelectionKinds() {
        ui::FileList list;
        list.resize(200, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QSignalSpy clicks(&list, &ui::FileList::clicked);

        // Rows 0 and 2 are a.txt and c.doc. Without multiple selection the second click replaces
        // the first mark, while clicked is emitted for both.
        ClickRow(list, 0);
        ClickRow(list, 2);
        QCOMPARE(fixtures::MarkedFiles(&list), QStringList({"c.doc"}));
        QCOMPARE(clicks.count(), 2);
        QCOMPARE(clicks.at(1).at(0).toString(), QString("c.doc"));
        QCOMPARE(list.fileName(), QString("c.doc"));

        list.setSelectionKind(ui::FileList::Selection::Multi);
        // Clears the mark left on c.doc; otherwise the click on row 2 would toggle it off instead
        // of on.
        list.clearSelection();
        ClickRow(list, 0);
        ClickRow(list, 2);
        ClickRow(list, 3);
        ClickRow(list, 0);  // toggles its mark off again
        QCOMPARE(fixtures::MarkedFiles(&list), QStringList({"c.doc", "Memo"}));
        QVERIFY(fixtures::IsMarked(&list, 2));
        QVERIFY(!fixtures::IsMarked(&list, 0));
        // A row beyond the end counts as unmarked.
        QVERIFY(!fixtures::IsMarked(&list, 99));

        clicks.clear();
        // Return reports the current file through the same signal as a mouse click.
        QTest::keyClick(&list, Qt::Key_Return);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(clicks.at(0).at(0).toString(), list.fileName());
    }

    void dirListShowsAncestorsThenSubdirectories() {
        ui::DirList list;
        QCOMPARE(list.objectName(), QString("Dir1"));
        QCOMPARE(list.path(), dir_);
        QStringList parts = dir_.split('/', Qt::SkipEmptyParts);
        QStringList expected{"/"};
        expected << parts << "Alpha" << "sub";
        QCOMPARE(Entries(list), expected);
        // The current directory's own row follows its ancestors. For /tmp/x the rows are /, tmp,
        // x, Alpha, sub, and the current row is 2, the number of path parts, because / takes row
        // 0.
        QCOMPARE(list.currentRow(), parts.size());
    }

    void dirListSetPath() {
        ui::DirList list;
        QSignalSpy changed(&list, &ui::DirList::changed);
        QVERIFY(list.setPath(dir_ + "/sub/"));
        // The trailing separator is dropped from both the stored path and the signal's argument.
        QCOMPARE(list.path(), dir_ + "/sub");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), dir_ + "/sub");

        const QStringList before = Entries(list);
        // The default QString covers the empty path. None of the three refusals may move the list,
        // rebuild it differently or emit changed.
        for (const QString& bad : {dir_ + "/missing", dir_ + "/a.txt", QString()}) {
            QVERIFY2(!list.setPath(bad), qPrintable(bad));
        }
        QCOMPARE(list.path(), dir_ + "/sub");
        QCOMPARE(Entries(list), before);
        QCOMPARE(changed.count(), 1);

        QVERIFY(list.setPath("/"));
        QCOMPARE(list.path(), QString("/"));
        QCOMPARE(list.item(0)->text(), QString("/"));
    }

    void dirListActivationMovesThere() {
        ui::DirList list;
        QSignalSpy changed(&list, &ui::DirList::changed);
        int row = int(Entries(list).indexOf("sub"));
        QVERIFY(row > 0);
        list.setCurrentRow(row);
        QTest::keyClick(&list, Qt::Key_Return);
        QCOMPARE(list.path(), dir_ + "/sub");
        // The count covers both steps, so selecting the row and pressing Return together give a
        // single change.
        QCOMPARE(changed.count(), 1);
    }

    void driveList() {
        ui::DriveList drives;
        QCOMPARE(drives.objectName(), QString("Drive1"));
        QCOMPARE(ui::DriveList::DriveOf("/"), QString("/"));
        // A path that does not exist belongs to no drive and yields an empty string.
        QCOMPARE(ui::DriveList::DriveOf("/no/such/place"), QString());
        QCOMPARE(drives.drive(), ui::DriveList::DriveOf(dir_));
        QVERIFY(drives.findText("/") >= 0);

        QSignalSpy changed(&drives, &ui::DriveList::changed);
        // setDrive accepts a path inside a drive and settles on the drive itself. It emits changed
        // even though the control already stood on the drive of the fixture directory; a refused
        // path emits nothing.
        QVERIFY(drives.setDrive(dir_ + "/sub"));
        QCOMPARE(drives.drive(), ui::DriveList::DriveOf(dir_));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!drives.setDrive("/no/such/place"));
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_MAIN(FileListsTest)
#include "filelists_test.moc"
