// The text editor SEKOVA7: reading, saving, discarding, the edit commands and find.
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "Fixtures.h"
#include "Modal.h"
#include "app/Program.h"
#include "core/state/settings.h"
#include "core/text/cp932.h"
#include "display/editor.h"
#include "ui/DirList.h"
#include "ui/FileList.h"
#include "ui/Services.h"
#include "ui/Twips.h"

using modal::Answer;
using modal::Click;
using modal::OnModal;
using modal::OnModals;
using modal::Press;
using modal::Seen;

namespace {

QByteArray Cp932(const char* utf8) { return QByteArray::fromStdString(mirn::ToCp932(utf8)); }

// The find dialog has a child of this name too, but that one is a QLineEdit.
QPlainTextEdit* Text1(QWidget* ed) { return ed->findChild<QPlainTextEdit*>("Text1"); }

// A missing action fails the test and names the action; the macro returns from here, not from the
// calling test.
void Trigger(QWidget* ed, const char* action) {
    auto* a = ed->findChild<QAction*>(action);
    QVERIFY2(a, action);
    a->trigger();
}

// Cut, copy and paste share the object name HENSYU, so the number in their data picks one: 1 cuts,
// 2 copies, 3 pastes.
void Hensyu(QWidget* ed, int index) {
    for (QAction* a : ed->findChildren<QAction*>("HENSYU")) {
        if (a->data().toInt() == index) return a->trigger();
    }
    QFAIL("no HENSYU item");
}

// Leaves the anchor at the start and the caret at the end. A length of 0 just places the caret.
void Select(QPlainTextEdit* t, int start, int length) {
    QTextCursor c = t->textCursor();
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    t->setTextCursor(c);
}

// Gives start and length, not start and end, to match the arguments of Select().
std::pair<int, int> Selection(QPlainTextEdit* t) {
    QTextCursor c = t->textCursor();
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

// Deletes windows closed with WA_DeleteOnClose.
void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

// Each test builds editors through a new Program, answers their dialogs with steps queued in
// advance, and then looks at the file, the window and the shared Record. A QPointer to the editor
// tells whether it closed, once Flush() has carried out the deferred deletion. The presence of
// Sekova.TBL tells whether the close steps ran, which is why init() removes it.
class EditorTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString dir_;
    mirn::Record rec_;
    std::unique_ptr<Program> w_;

    QString file(const QString& name) const { return dir_ + "/" + name; }
    SEKOVA7* editor(const QString& caption, const QString& text) {
        SEKOVA7* ed = w_->NewEditor(caption, text, {4000, 6000, 2000, 1000});
        ed->show();
        return ed;
    }
    // Runs the find command: sets the keyword and the start choice, or presses "終了".
    QString find(SEKOVA7* ed, const QString& keyword, const char* option) {
        // On the heap and shared, because the handler holds its own copies of what it captures and
        // could not write to a plain local.
        auto prefilled = std::make_shared<QString>();
        auto watch = OnModal("Sekova8", [=](QWidget* d) {
            auto* box = d->findChild<QLineEdit*>("Text1");
            *prefilled = box->text();
            // Passing no option stands for leaving the dialog by its quit button; the keyword is
            // then not typed in.
            if (!option) return Click(d, "Command2");
            box->setText(keyword);
            d->findChild<QRadioButton*>(option)->click();
            Click(d, "Command1");
        });
        Trigger(ed, "KENSAKU");
        return *prefilled;
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        dir_ = QDir::cleanPath(tmp_.path());
        QVERIFY(QDir::setCurrent(dir_));
    }
    void init() {
        rec_ = mirn::Record();
        // Built after the Record is reset, so it does not start from the values of the test
        // before.
        w_ = std::make_unique<Program>(rec_, [] {});
        QFile::remove(file("Sekova.TBL"));
    }
    void cleanup() {
        // Windows that a test left open go before the Program they came from.
        qDeleteAll(fixtures::TopLevels<SEKOVA7>());
        w_.reset();
    }

    void menus() {
        SEKOVA7* ed = editor("新規", "");
        QCOMPARE(ed->findChild<QMenu*>("FILE")->title(), QString("ファイル"));
        QCOMPARE(ed->findChild<QAction*>("FREAD")->text(), QString("読み込み"));
        QCOMPARE(ed->findChild<QAction*>("HAKI")->text(), QString("破棄"));
        QCOMPARE(ed->findChild<QAction*>("FWRITE")->text(), QString("保存"));
        QCOMPARE(ed->findChild<QMenu*>("HENSYUMAST")->title(), QString("編集"));
        QStringList items;
        // Joins name, number and label, so one comparison checks the order of the items as well.
        for (QAction* a : ed->findChild<QMenu*>("HENSYUMAST")->actions())
            items << QString("%1 %2 %3")
                         .arg(a->objectName())
                         .arg(a->data().toInt())
                         .arg(a->text());
        QCOMPARE(items, QStringList({"HENSYU 1 切り取り", "HENSYU 2 ｺﾋﾟｰ", "HENSYU 3 貼り付け"}));
        auto* kensaku = ed->findChild<QAction*>("KENSAKU");
        QCOMPARE(kensaku->text(), QString("検索"));
        QVERIFY(ed->menuBar()->actions().contains(kensaku));
        // Find sits on the menu bar as a plain command and opens no submenu.
        QVERIFY(kensaku->menu() == nullptr);
        QCOMPARE(ed->windowTitle(), QString("新規"));
    }

    void textAreaFollowsTheWindowSize() {
        SEKOVA7* ed = editor("新規", "");
        ui::SetOuterWidth(ed, 9000);
        ui::SetOuterHeight(ed, 6000);
        // Below the menu bar, the room the frame really leaves.
        QCOMPARE(Text1(ed)->geometry(), ed->centralWidget()->rect());
        // The client area reaches the window's corner, so nothing such as a status bar takes room
        // below it.
        QCOMPARE(ed->centralWidget()->geometry().bottomRight(), ed->rect().bottomRight());
    }

    void proposedName_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("name");
        QTest::newRow("new text proposes nothing") << "新規" << "";
        // The name ends three characters after the first period in the caption. That cuts the
        // closing parenthesis here by its position, not because it is a parenthesis.
        QTest::newRow("hit list caption loses its parenthesis")
            << "検索(/doc/memo.txt)" << "検索(/doc/memo.txt";
        // The first period is in "v1.2", and the three characters after it are "2/m", which leaves
        // "/v1.2/m".
        QTest::newRow("first period in a folder name") << "/v1.2/memo.txt" << "/v1.2/m";
        QTest::newRow("no period") << "/doc/README" << "/doc/README";
        // Fewer than three characters follow the period, so the caption stays whole.
        QTest::newRow("short extension") << "a.b" << "a.b";
    }
    void proposedName() {
        QFETCH(QString, caption);
        QFETCH(QString, name);
        QCOMPARE(SEKOVA7::ProposedName(caption), name);
    }

    void saveNewWritesCp932WithCrLfAndCloses() {
        // A QPointer, because a successful save deletes the editor.
        QPointer<SEKOVA7> ed = editor("新規", "あいう\r\nabc\r\n");
        auto seen = std::make_shared<Seen>();
        // One step is enough, as a name that does not exist yet brings no overwrite question.
        auto watch = OnModals({Answer(file("New.TXT"), seen)});
        Trigger(ed, "FWRITE");
        QCOMPARE(seen->title, QString("ファイルの保存"));
        QCOMPARE(seen->text, QString("ファィル名を入れてください"));
        // The record holds what the box contained before the test typed its name: nothing for a
        // new text.
        QCOMPARE(seen->answer, QString());
        // Saving adds one CR LF behind the text.
        QCOMPARE(fixtures::ReadAll(file("New.TXT")), Cp932("あいう\r\nabc\r\n\r\n"));
        QVERIFY(!QFile::exists(file("new.txt")));  // the name is used as typed
        // Closing merely schedules the deletion; without this the pointer would still be set.
        Flush();
        QVERIFY(ed.isNull());
        QVERIFY(QFile::exists(file("Sekova.TBL")));  // the close steps ran
    }

    void cancelledNameWritesNothing() {
        QPointer<SEKOVA7> ed = editor("新規", "abc");
        auto seen = std::make_shared<Seen>();
        // An empty name counts as cancelling the save.
        auto watch = OnModals({Answer("", seen)});
        Trigger(ed, "FWRITE");
        Flush();
        QVERIFY(!ed.isNull());
        QVERIFY(ed->isVisible());
        // The file comes from the close steps, so its absence shows that the editor did not begin
        // to close.
        QVERIFY(!QFile::exists(file("Sekova.TBL")));
    }

    void overwriteQuestionYes() {
        fixtures::WriteAll(file("old.txt"), "old\r\n");
        QPointer<SEKOVA7> ed = editor(file("old.txt"), "new");
        auto input = std::make_shared<Seen>();
        auto question = std::make_shared<Seen>();
        auto watch = OnModals({Answer(file("old.txt"), input), Press("Yes", question)});
        Trigger(ed, "FWRITE");
        // The caption is a path this time, and it is proposed as the name.
        QCOMPARE(input->answer, file("old.txt"));
        QCOMPARE(question->title, "同一ファィルが存在：" + file("old.txt"));
        QCOMPARE(question->text, QString("更新しますか？"));
        // The text had no line end, and saving adds one CR LF.
        QCOMPARE(fixtures::ReadAll(file("old.txt")), QByteArray("new\r\n"));
        Flush();
        QVERIFY(ed.isNull());
    }

    void overwriteQuestionNoLoopsUntilCancelled() {
        fixtures::WriteAll(file("keep.txt"), "keep\r\n");
        QPointer<SEKOVA7> ed = editor("新規", "new");
        auto q1 = std::make_shared<Seen>(), q2 = std::make_shared<Seen>();
        auto n1 = std::make_shared<Seen>(), n2 = std::make_shared<Seen>();
        auto first = std::make_shared<Seen>();
        // Name, No, the same name again, No, then an empty name.
        auto watch = OnModals({Answer(file("keep.txt"), first), Press("No", q1),
                               Answer(file("keep.txt"), n1), Press("No", q2), Answer("", n2)});
        Trigger(ed, "FWRITE");
        QCOMPARE(q1->text, QString("更新しますか？"));
        // After a No the program asks again with a different title and wording from the first
        // prompt.
        QCOMPARE(n1->title, QString("新ファィル名の入力"));
        QCOMPARE(n1->text, QString("新ファィル名を入れてください"));
        // The refused name is proposed again.
        QCOMPARE(n1->answer, file("keep.txt"));
        QCOMPARE(q2->title, "同一ファィルが存在：" + file("keep.txt"));
        QCOMPARE(n2->title, QString("新ファィル名の入力"));
        QCOMPARE(fixtures::ReadAll(file("keep.txt")), QByteArray("keep\r\n"));
        Flush();
        QVERIFY(!ed.isNull());
        QCOMPARE(ed->Text(), QString("new"));
    }

    void overwriteQuestionNoThenANewName() {
        fixtures::WriteAll(file("keep2.txt"), "keep\r\n");
        QPointer<SEKOVA7> ed = editor("新規", "new");
        auto s = std::make_shared<Seen>();
        // The three steps may share one record because nothing in it is checked.
        auto watch = OnModals({Answer(file("keep2.txt"), s), Press("No", s),
                               Answer(file("fresh.txt"), s)});
        Trigger(ed, "FWRITE");
        QCOMPARE(fixtures::ReadAll(file("keep2.txt")), QByteArray("keep\r\n"));
        QCOMPARE(fixtures::ReadAll(file("fresh.txt")), QByteArray("new\r\n"));
    }

    void emptyExistingFileIsOverwrittenWithoutAsking() {
        fixtures::WriteAll(file("empty.txt"), "");
        SEKOVA7* ed = editor("新規", "x");
        auto s = std::make_shared<Seen>();
        // Just the name is answered: a file of length 0 is replaced without the overwrite
        // question.
        auto watch = OnModals({Answer(file("empty.txt"), s)});
        Trigger(ed, "FWRITE");
        QCOMPARE(fixtures::ReadAll(file("empty.txt")), QByteArray("x\r\n"));
    }

    void failedSaveKeepsWindowAndText_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("asks");
        // Nothing exists under this name, so no question comes before the error. The directory in
        // the next row does exist and is asked about like a file.
        QTest::newRow("no such directory") << "/no/such/dir/x.txt" << false;
        QTest::newRow("name of a directory") << "DIR" << true;
    }
    void failedSaveKeepsWindowAndText() {
        QFETCH(QString, name);
        QFETCH(bool, asks);
        if (name == "DIR") {
            QVERIFY(QDir(dir_).mkpath("adir"));
            name = file("adir");
        }
        QPointer<SEKOVA7> ed = editor("新規", "一行\r\n");
        auto input = std::make_shared<Seen>();
        auto message = std::make_shared<Seen>();
        // Built step by step because the number of dialogs depends on the row.
        std::vector<modal::Step> steps{Answer(name, input)};
        if (asks) steps.push_back(Press("Yes", message));
        // Writes into the same record as the question before it, so the checks below see the last
        // dialog, the error message.
        steps.push_back(Press("OK", message));
        auto watch = OnModals(steps);
        Trigger(ed, "FWRITE");
        QCOMPARE(message->title, QString("ファイルの保存"));
        QVERIFY2(message->text.startsWith("ファイルを書き込めません: " + name), qPrintable(message->text));
        Flush();
        QVERIFY(!ed.isNull());
        QVERIFY(ed->isVisible());
        // The editor turns CR LF into "\n" on the way in; apart from that the text is what it was
        // given.
        QCOMPARE(ed->Text(), QString("一行\n"));
        QVERIFY(!QFile::exists(file("Sekova.TBL")));
        // The directory must still be there after a Yes to replacing it.
        QVERIFY(!asks || QFileInfo(name).isDir());
    }

    // The save follows the program's one write rule: what it may not replace stays as it was,
    // and the message says why in Japanese; a file it replaces keeps its mode.
    void saveFollowsTheWriteRule_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");  // "" when written
        QTest::newRow("a FIFO") << "fifo" << "通常のファイルではないため置き換えません";
        QTest::newRow("a device node") << "device" << "通常のファイルではないため置き換えません";
        QTest::newRow("a file of mode 0444") << "0444"
                                             << "書き込み禁止のファイルです(所有者に書き込み許可がありません)";
        QTest::newRow("a link another user planted in a sticky folder")
            << "planted" << "共有フォルダに他のユーザーが置いたリンクです";
        QTest::newRow("a file of mode 0640 keeps it") << "0640" << "";
        QTest::newRow("the user's own link to their own file") << "own link" << "";
    }
    void saveFollowsTheWriteRule() {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        // The rows reuse these names. remove() fails on a folder, and then rmdir() is tried;
        // "shared" comes last because rmdir() needs it empty.
        for (const char* n : {"out.txt", "real.txt", "shared/out.txt", "shared"})
            QFile::remove(file(n)) || QDir(dir_).rmdir(n);
        const std::string d = QFile::encodeName(dir_).toStdString();
        const std::string real = d + "/real.txt";
        std::string name = d + "/out.txt";
        const bool root = ::geteuid() == 0;
        // Making a device node and giving a link to another user both need root; the other rows
        // run under any account.
        if ((kind == "device" || kind == "planted") && !root) QSKIP("needs root");
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(name.c_str(), 0644), 0);
        } else if (kind == "device") {
            QCOMPARE(::mknod(name.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
        } else if (kind == "0444" || kind == "0640") {
            fixtures::WriteAll(file("out.txt"), "old\r\n");
            QCOMPARE(::chmod(name.c_str(), kind == "0444" ? 0444 : 0640), 0);
        } else {
            fixtures::WriteAll(file("real.txt"), "old\r\n");
            // Differs from the 0640 of the other row, so the mode check at the end can tell that
            // the target kept its own.
            QCOMPARE(::chmod(real.c_str(), 0600), 0);
            std::string at = name;
            if (kind == "planted") {
                QVERIFY(QDir(dir_).mkdir("shared"));
                // World-writable with the sticky bit, like /tmp.
                QCOMPARE(::chmod((d + "/shared").c_str(), 01777), 0);
                // The name to save under moves into the shared folder, and the link is made at
                // that same place. For the user's own link both stay at out.txt.
                at = name = d + "/shared/out.txt";
            }
            QCOMPARE(::symlink(real.c_str(), at.c_str()), 0);
            if (kind == "planted") {
                // lchown() changes the owner of the link itself; chown() would follow it to
                // real.txt.
                QCOMPARE(::lchown(at.c_str(), 65534, 65534), 0);
            }
        }
        // lstat() looks at the name itself. With stat() a link swapped for a regular file would go
        // unnoticed.
        struct stat before {};
        QCOMPARE(::lstat(name.c_str(), &before), 0);
        const QString shown = QFile::decodeName(QByteArray::fromStdString(name));
        QPointer<SEKOVA7> ed = editor("新規", "new");
        auto input = std::make_shared<Seen>();
        auto message = std::make_shared<Seen>();
        std::vector<modal::Step> steps{Answer(shown, input)};
        // A FIFO or a device is refused without first asking whether to overwrite.
        if (kind != "fifo" && kind != "device") steps.push_back(Press("Yes", message));
        if (!why.isEmpty()) steps.push_back(Press("OK", message));
        auto watch = OnModals(steps);
        Trigger(ed, "FWRITE");
        Flush();
        struct stat after {};
        QCOMPARE(::lstat(name.c_str(), &after), 0);
        if (!why.isEmpty()) {
            QCOMPARE(message->title, QString("ファイルの保存"));
            QCOMPARE(message->text, "ファイルを書き込めません: " + shown + "\n" + why);
            QVERIFY(!ed.isNull());
            QCOMPARE(after.st_mode, before.st_mode);
            // The same inode means the entry was neither replaced nor made anew.
            QCOMPARE(after.st_ino, before.st_ino);
            // This row also runs as root, whom mode 0444 does not stop from writing, so the
            // refusal has to rest on the mode bits.
            if (kind == "0444") {
                QCOMPARE(fixtures::ReadAll(file("out.txt")), QByteArray("old\r\n"));
            }
            if (kind == "planted") {
                QCOMPARE(fixtures::ReadAll(file("real.txt")), QByteArray("old\r\n"));
            }
        } else {
            QVERIFY(ed.isNull());
            // Through the user's own link the text must end up in the file it points to.
            const QString lands = kind == "own link" ? file("real.txt") : file("out.txt");
            QCOMPARE(fixtures::ReadAll(lands), QByteArray("new\r\n"));
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(lands).constData(), &st), 0);
            // The mask leaves the permission and sticky bits and drops the file type.
            QCOMPARE(st.st_mode & 07777, mode_t(kind == "own link" ? 0600 : 0640));
            if (kind == "own link") {
                // The save went through the link and left it in place.
                QVERIFY(S_ISLNK(after.st_mode));
            }
        }
        // Neither a finished nor a refused save may leave such a file behind. The names start with
        // a period, so QDir::Hidden is needed to list them.
        QStringList strays = QDir(dir_).entryList({".mirn*"}, QDir::Hidden | QDir::Files);
        QVERIFY2(strays.isEmpty(), qPrintable(strays.join(' ')));
    }

    void unmappableCharactersAskFirst_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("No keeps the window unsaved") << "No";
        QTest::newRow("Yes writes the replacement") << "Yes";
    }
    void unmappableCharactersAskFirst() {
        QFETCH(QString, answer);
        fixtures::WriteAll(file("u.txt"), "old\r\n");
        // The bytes are one character outside CP932. The literal is split because "b" is a hex
        // digit and would extend the last escape.
        QPointer<SEKOVA7> ed = editor("新規", QString::fromUtf8("a\xF0\x9F\x98\x80" "b"));
        auto s = std::make_shared<Seen>();
        auto warn = std::make_shared<Seen>();
        // A named variable keeps the characters behind constData() alive until the dialogs are
        // done.
        const QByteArray button = answer.toLatin1();
        auto watch =
            OnModals({Answer(file("u.txt"), s), Press("Yes", s), Press(button.constData(), warn)});
        Trigger(ed, "FWRITE");
        QCOMPARE(warn->title, QString("ファイルの保存"));
        // The character takes two UTF-16 units but is counted once.
        QVERIFY(warn->text.contains("1"));
        Flush();
        if (answer == "No") {
            QCOMPARE(fixtures::ReadAll(file("u.txt")), QByteArray("old\r\n"));
            QVERIFY(!ed.isNull());
        } else {
            // The character is written as 81 AC, and its neighbours are unchanged.
            QCOMPARE(fixtures::ReadAll(file("u.txt")), QByteArray("a\x81\xAC" "b\r\n"));
            QVERIFY(ed.isNull());
        }
    }

    // An editor holding the first lines of a longer file asks before saving over that file,
    // whatever name reaches it; No leaves the file as it was and the window open.
    void savingAPartOverItsFileAsksFirst_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("answer");  // "" = not asked
        QTest::newRow("its name, No") << "out.txt" << "No";
        QTest::newRow("its name, Yes") << "out.txt" << "Yes";
        // The last four names that reach the file differ in spelling or are links, so comparing
        // path strings would not recognise them all.
        QTest::newRow("through a folder and ..") << "sub/../out.txt" << "No";
        QTest::newRow("a link to it") << "link.txt" << "No";
        QTest::newRow("a hard link") << "hard.txt" << "No";
        QTest::newRow("another file") << "other.txt" << "";
        QTest::newRow("read again from the file") << "reread" << "";
    }
    void savingAPartOverItsFileAsksFirst() {
        QFETCH(QString, name);
        QFETCH(QString, answer);
        // A folder of its own for each row, removed when the test function ends, so the links need
        // no cleaning up.
        QTemporaryDir folder(dir_ + "/part-XXXXXX");
        const auto in = [&](const QString& n) { return folder.path() + "/" + n; };
        const QByteArray whole = "1\r\n2\r\n3\r\n";
        fixtures::WriteAll(in("out.txt"), whole);
        QVERIFY(QDir(folder.path()).mkpath("sub"));
        QVERIFY(QFile::link(in("out.txt"), in("link.txt")));
        // A hard link has a path of its own and points nowhere, so it can be matched to out.txt
        // just by the identity of the file.
        QCOMPARE(::link(QFile::encodeName(in("out.txt")).constData(),
                        QFile::encodeName(in("hard.txt")).constData()),
                 0);
        QPointer<SEKOVA7> ed = editor(in("out.txt"), "1\n2");
        // The numbers are the lines held and the lines in the file, here 2 of 3.
        ed->HoldsPartOf({QFile::encodeName(in("out.txt")).toStdString(), 2, 3});
        if (name == "reread") {
            // Reading the whole file into the editor ends its partial state, so the save that
            // follows asks nothing about lost lines.
            ed->ReadFile(QFile::encodeName(in("out.txt")).toStdString());
            name = "out.txt";
        }
        const QString path = in(name);
        // Taken before the save, which creates other.txt; that row then has the name prompt as its
        // sole dialog.
        const bool exists = QFile::exists(path);
        auto s = std::make_shared<Seen>();
        auto part = std::make_shared<Seen>();
        const QByteArray button = answer.toLatin1();
        std::vector<modal::Step> steps{Answer(path, s)};
        if (exists) {
            steps.push_back(Press("Yes", s));  // 更新しますか？
            if (!button.isEmpty()) steps.push_back(Press(button.constData(), part));
        }
        auto answers = OnModals(std::move(steps));
        Trigger(ed, "FWRITE");
        Flush();
        if (answer.isEmpty()) {
            QCOMPARE(part->text, QString());
            QVERIFY(ed.isNull());
            return;
        }
        QCOMPARE(part->title, QString("ファイルの保存"));
        // The numbers follow from the 2 of 3 lines set above: 3 in the file, 2 held, 3 - 2 = 1
        // lost.
        QCOMPARE(part->text, QString("このテキストは 3 行のファイルの最初の 2 行だけです。"
                                     "上書きすると残りの 1 行が失われます。上書きしますか？"));
        if (answer == "No") {
            QCOMPARE(fixtures::ReadAll(in("out.txt")), whole);
            QVERIFY(!ed.isNull());
            QCOMPARE(ed->Text(), QString("1\n2"));
        } else {
            // The third line is gone, and the second gets the CR LF that saving adds.
            QCOMPARE(fixtures::ReadAll(in("out.txt")), QByteArray("1\r\n2\r\n"));
            QVERIFY(ed.isNull());
        }
    }

    // Enter on a question whose yes loses data keeps the data; Enter on the overwrite question
    // overwrites, as it always did.
    void enterOnAQuestionKeepsWhatYesWouldLose_data() {
        QTest::addColumn<QString>("held");  // what the editor holds
        QTest::addColumn<bool>("kept");
        QTest::newRow("the first lines of a longer file") << "part" << true;
        QTest::newRow("long lines held cut") << "cut" << true;
        QTest::newRow("a character the encoding lacks") << "lossy" << true;
        QTest::newRow("更新しますか？ stays yes") << "whole" << false;
    }
    void enterOnAQuestionKeepsWhatYesWouldLose() {
        QFETCH(QString, held);
        QFETCH(bool, kept);
        const QByteArray old = "1\r\n2\r\n3\r\n";
        fixtures::WriteAll(file("q.txt"), old);
        // The lossy row needs a character without a CP932 code; the others hold the file's first
        // two lines.
        const QString text = held == "lossy" ? QString::fromUtf8("a\xF0\x9F\x98\x80") : "1\n2";
        QPointer<SEKOVA7> ed = editor("q.txt", text);
        const std::string path = QFile::encodeName(file("q.txt")).toStdString();
        if (held == "part") ed->HoldsPartOf({path, 2, 3});
        // Both counts are 2, so no line is missing; the flag says that the lines themselves are
        // held cut.
        if (held == "cut") ed->HoldsPartOf({path, 2, 2, true});
        auto s = std::make_shared<Seen>(), asked = std::make_shared<Seen>();
        std::vector<modal::Step> steps{Answer(file("q.txt"), s)};
        // For "whole" the overwrite question is itself the one that gets Enter. The other rows say
        // Yes to it first, and Enter goes to the question after it.
        if (held != "whole") steps.push_back(Press("Yes", s));  // 更新しますか？
        steps.push_back({"MessageBox", [asked](QWidget* d) {
                             modal::Note(d, *asked);
                             // Return goes to whichever widget has the focus, so this tests the
                             // default choice; Press() names a button and would pass over it.
                             QTest::keyClick(d->focusWidget(), Qt::Key_Return);
                         }});
        auto watch = OnModals(std::move(steps));
        Trigger(ed, "FWRITE");
        QVERIFY(*watch);
        Flush();
        if (held == "whole") QCOMPARE(asked->text, QString("更新しますか？"));
        // An unchanged file and an open editor go together. Without protection the file would
        // become "1\r\n2\r\n", or the lossy text, and the editor would be gone.
        QCOMPARE(fixtures::ReadAll(file("q.txt")) == old, kept);
        QCOMPARE(!ed.isNull(), kept);
    }

    void discardClosesWithoutSaving() {
        QPointer<SEKOVA7> ed = editor("新規", "text");
        // Listed before the discard, so files left by earlier tests do not disturb the comparison.
        QStringList files = QDir(dir_).entryList(QDir::Files);
        Trigger(ed, "HAKI");
        Flush();
        QVERIFY(ed.isNull());
        files << "Sekova.TBL";  // only the close steps wrote
        files.sort();
        QCOMPARE(QDir(dir_).entryList(QDir::Files, QDir::Name), files);
    }

    void closeStoresGeometryAndCountsDown_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("after");
        QTest::newRow("several open") << 3 << 2;
        // The count goes down by one except from 1: 3 gives 2, 1 stays 1, and 0 gives -1.
        QTest::newRow("one stays one") << 1 << 1;
        QTest::newRow("zero goes below") << 0 << -1;
        // One less than -32768 does not fit an int16_t, so the value is left as it is.
        QTest::newRow("the bottom of 16 bits stays") << -32768 << -32768;
    }
    void closeStoresGeometryAndCountsDown() {
        QFETCH(int, count);
        QFETCH(int, after);
        rec_.CascadeCount = int16_t(count);
        SEKOVA7* ed = editor("新規", "");
        // The frame is part of the outer size and is settled once the window is on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(ed));
        // Taken before the close, to compare with what the close stores.
        const mirn::OuterGeometry g = ui::Outer(ed);
        ed->close();
        // value_or(-1) turns a value that was not stored into a plain mismatch.
        QCOMPARE(rec_.WindowHeight.value_or(-1), g.height);
        QCOMPARE(rec_.WindowWidth.value_or(-1), g.width);
        QCOMPARE(rec_.WindowTop.value_or(-1), g.top);
        QCOMPARE(rec_.WindowLeft.value_or(-1), g.left);
        QCOMPARE(rec_.CascadeCount, int16_t(after));
        mirn::Record disk;
        // Read into a second Record, so the height must come from the file and not from memory.
        mirn::LoadSettings(disk, file("Sekova.TBL").toStdString());
        QCOMPARE(disk.WindowHeight.value_or(-1), g.height);
    }

    void closeStepsRunOnce() {
        rec_.CascadeCount = 5;
        SEKOVA7* ed = editor("新規", "");
        ed->close();
        // The window is already closed, and a second close must not count again: 5 becomes 4, not
        // 3.
        ed->close();
        QCOMPARE(rec_.CascadeCount, int16_t(4));
    }

    void closeNearTheScreenEdgeKeepsTopAndLeft() {
        // Values the window cannot have itself, so it shows if the close overwrites them.
        rec_.WindowTop = 5000;
        rec_.WindowLeft = 6000;
        SEKOVA7* ed = w_->NewEditor("新規", "", {4000, 6000, 600, 30});
        ed->show();
        // Confirms that the window was really placed near the corner, without which the checks
        // below would mean nothing.
        QVERIFY(ui::OuterTop(ed) <= 800 && ui::OuterLeft(ed) <= 50);
        ed->close();
        QCOMPARE(rec_.WindowTop.value_or(-1), 5000.0);
        QCOMPARE(rec_.WindowLeft.value_or(-1), 6000.0);
        // The size is stored even though the position is not.
        QVERIFY(rec_.WindowHeight.has_value());
    }

    void endingTheProgramSkipsTheCloseSteps() {
        rec_.CascadeCount = 3;
        SEKOVA7* ed = editor("新規", "");
        // Must come before the close: once the program is ending, the close stores no geometry,
        // leaves the count alone and writes no settings file.
        w_->EndProgram();
        ed->close();
        QVERIFY(!rec_.WindowHeight.has_value());
        QCOMPARE(rec_.CascadeCount, int16_t(3));
        QVERIFY(!QFile::exists(file("Sekova.TBL")));
    }

    void readRoundTrip() {
        // The last line has no end in the file; the text read from it has one.
        fixtures::WriteAll(file("r.txt"), Cp932("一行目\r\n二行目"));
        SEKOVA7* ed = editor("キャプション", "前の中身");
        auto watch = OnModal("sekova11", [=, this](QWidget* d) {
            QVERIFY(d->findChild<ui::DirList*>("Dir1")->setPath(dir_));
            emit d->findChild<ui::FileList*>("File1")->clicked("r.txt");
        });
        Trigger(ed, "FREAD");
        // The chosen path is remembered in the Record, where the later reads in this test find it.
        QCOMPARE(rec_.EditorOpenFile, file("r.txt").toStdString());
        QCOMPARE(ed->Text(), QString("一行目\n二行目\n"));
        // Reading replaces the text but not the caption.
        QCOMPARE(ed->windowTitle(), QString("キャプション"));

        // Closing the chooser from its frame reads the same file again.
        fixtures::WriteAll(file("r.txt"), Cp932("三行目\r\n"));
        watch = OnModal("sekova11", [](QWidget* d) { d->close(); });
        Trigger(ed, "FREAD");
        QCOMPARE(ed->Text(), QString("三行目\n"));

        // Each save and read adds one empty line at the end.
        auto s = std::make_shared<Seen>();
        watch = OnModals({Answer(file("r.txt"), s), Press("Yes", s)});
        Trigger(ed, "FWRITE");
        QCOMPARE(fixtures::ReadAll(file("r.txt")), Cp932("三行目\r\n\r\n"));
        // The first editor closed with its save. The new one gets the same file because the
        // remembered path belongs to the Record and not to an editor.
        SEKOVA7* again = editor("新規", "");
        watch = OnModal("sekova11", [](QWidget* d) { d->close(); });
        Trigger(again, "FREAD");
        QCOMPARE(again->Text(), QString("三行目\n\n"));
    }

    void readOfAFileThatCannotBeOpenedEmptiesTheText() {
        // Sets the remembered path directly; closing the chooser then reads that file without a
        // choice being made.
        rec_.EditorOpenFile = file("missing.txt").toStdString();
        SEKOVA7* ed = editor("新規", "before");
        auto watch = OnModal("sekova11", [](QWidget* d) { d->close(); });
        Trigger(ed, "FREAD");
        QCOMPARE(ed->Text(), QString());
    }

    void readOfAFileTooBigToEditSaysSoAndKeepsTheText() {
        // A line one byte over 1 MiB.
        fixtures::WriteAll(file("long.txt"), "a\r\n" + QByteArray((1 << 20) + 1, 'x') + "\r\n");
        rec_.EditorOpenFile = file("long.txt").toStdString();
        SEKOVA7* ed = editor("新規", "before");
        auto seen = std::make_shared<Seen>();
        // Two dialogs in turn: the chooser, closed from its frame, and then the message.
        auto answers = OnModals({{"sekova11", [](QWidget* d) { d->close(); }}, Press("OK", seen)});
        Trigger(ed, "FREAD");
        QCOMPARE(seen->text, "大きすぎるため読み込めません(1行 1 MiB、全体 64 MiB まで): " +
                                 file("long.txt"));
        QCOMPARE(seen->title, QString("ファイルの読み込み"));
        // Unlike a file that cannot be opened, one that is too big leaves the text as it was.
        QCOMPARE(ed->Text(), QString("before"));
    }

    void cutCopyPaste() {
        SEKOVA7* ed = editor("新規", "hello world\r\nline two\r\n");
        QPlainTextEdit* t = Text1(ed);
        Select(t, 0, 5);
        Hensyu(ed, 2);
        QCOMPARE(ui::ClipboardText(), QString("hello"));
        QCOMPARE(ed->Text(), QString("hello world\nline two\n"));

        // Positions 6 to 15: "world", the line end as one position, and "line", which makes 5 + 1
        // + 4 = 10.
        Select(t, 6, 10);  // across the line end
        Hensyu(ed, 1);
        // The line end arrives as "\n" and not as the U+2029 that QTextCursor::selectedText()
        // uses.
        QCOMPARE(ui::ClipboardText(), QString("world\nline"));
        QCOMPARE(ed->Text(), QString("hello  two\n"));

        Select(t, 0, 5);
        Hensyu(ed, 3);  // paste replaces the selection
        QCOMPARE(ed->Text(), QString("world\nline  two\n"));

        // A pasted CR LF must become one line end in the text, not two.
        ui::ClipboardSetText("a\r\nb");
        Select(t, 0, 0);
        Hensyu(ed, 3);
        QCOMPARE(ed->Text(), QString("a\nbworld\nline  two\n"));

        Select(t, 2, 0);
        Hensyu(ed, 1);  // cutting nothing leaves an empty clipboard
        QCOMPARE(ui::ClipboardText(), QString());
        QCOMPARE(ed->Text(), QString("a\nbworld\nline  two\n"));
    }

    void findFromTheTopAndOnwards() {
        // The CR LF takes one position in the document, so the three hits are at 0, 5 and 9.
        SEKOVA7* ed = editor("新規", "abc xabc\r\nabc");
        QPlainTextEdit* t = Text1(ed);
        // Selects the "ab" of the second hit. The search must start from the top all the same and
        // land on the first.
        Select(t, 5, 2);
        QCOMPARE(find(ed, "abc", "Option1"), QString("ab"));  // the selection is proposed
        QCOMPARE(Selection(t), std::make_pair(0, 3));
        QCOMPARE(rec_.FindMode, int16_t(0));

        // The dialog proposes "abc" because the hit just found is selected.
        QCOMPARE(find(ed, "abc", "Option2"), QString("abc"));
        QCOMPARE(Selection(t), std::make_pair(5, 3));
        find(ed, "abc", "Option2");
        QCOMPARE(Selection(t), std::make_pair(9, 3));
        find(ed, "abc", "Option2");  // no further occurrence: unchanged
        QCOMPARE(Selection(t), std::make_pair(9, 3));

        // There is no match, yet searching from the top has already moved the caret to 0 and
        // dropped the selection.
        find(ed, "ABC", "Option1");  // exact case; the top is still taken
        QCOMPARE(Selection(t), std::make_pair(0, 0));

        Select(t, 5, 3);
        find(ed, "", nullptr);  // "終了"
        QCOMPARE(Selection(t), std::make_pair(5, 3));
        // Leaving through the quit button empties the remembered keyword but does not touch the
        // selection.
        QVERIFY(rec_.FindKeyword.empty());
    }

    void findFoldsWhenTheOptionSaysSo() {
        // The keyword is found as the searches find it: folded only with the option, the
        // selection covering the characters found (ｶﾞ is two units for ガ's one).
        struct Case {
            const char* keyword;
            bool fold;
            std::vector<std::pair<int, int>> hits;  // from the top, then onwards
        };
        // Positions in the text below: ＡＢＣ at 0, abc at 5, Abc at 9, ｶﾞ at 14 and 15, が at 16, ｱ
        // at 17, ⑫ at 19, ① at 20. ⑫ folds to "12", and a match on half of it does not count.
        const Case cases[] = {
            {"abc", false, {{5, 3}}},
            {"abc", true, {{0, 3}, {5, 3}, {9, 3}}},
            {"ガ", false, {}},
            {"ガ", true, {{14, 2}, {16, 1}}},
            {"ア", true, {{17, 1}}},
            {"1", true, {{20, 1}}},  // ①, but not ⑫ (12)
        };
        for (const Case& c : cases) {
            // The editor takes the option from the shared Record, so it is set before the searches
            // of each case.
            rec_.FoldKeys = c.fold;
            SEKOVA7* ed = editor("新規", "ＡＢＣ xabc Abc\nxｶﾞがｱ ⑫①");
            QPlainTextEdit* t = Text1(ed);
            // Runs once more than there are hits, to see what the search does after the last one
            // or when there is none.
            for (size_t i = 0; i <= c.hits.size(); ++i) {
                const auto before = Selection(t);
                find(ed, c.keyword, i == 0 ? "Option1" : "Option2");
                // Past the last one the selection stays; with none at all, the top is taken.
                const auto want = i < c.hits.size() ? c.hits[i]
                                  : c.hits.empty()   ? std::make_pair(0, 0)
                                                     : before;
                QVERIFY2(Selection(t) == want,
                         qPrintable(QString("%1 fold %2, find %3: at %4 +%5")
                                        .arg(c.keyword)
                                        .arg(c.fold)
                                        .arg(i)
                                        .arg(Selection(t).first)
                                        .arg(Selection(t).second)));
            }
            ed->close();
        }
    }

    void findAfterTheCaret() {
        SEKOVA7* ed = editor("新規", "日本語の日本");
        QPlainTextEdit* t = Text1(ed);
        // The caret stands inside the first 日本, whose start at 0 is already behind it, so the next
        // hit is the one at 4.
        Select(t, 1, 0);
        find(ed, "日本", "Option2");
        QCOMPARE(Selection(t), std::make_pair(4, 2));
    }
};

QTEST_MAIN(EditorTest)
#include "editor_test.moc"
