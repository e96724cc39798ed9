// The text editor SEKOVA7 writes a file back in the encoding and line ends it was read in.
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include "Fixtures.h"
#include "Modal.h"
#include "app/Program.h"
#include "core/text/cp932.h"
#include "display/editor.h"
#include "ui/DirList.h"
#include "ui/FileList.h"

using modal::Answer;
using modal::OnModal;
using modal::OnModals;
using modal::Press;
using modal::Seen;

namespace {

QByteArray Cp932(const char* utf8) { return QByteArray::fromStdString(mirn::ToCp932(utf8)); }

void Trigger(QWidget* ed, const char* action) {
    auto* a = ed->findChild<QAction*>(action);
    QVERIFY2(a, action);
    a->trigger();
}

}  // namespace

// The tests drive the editor through its own menu actions and dialogs and compare whole files byte
// for byte. init() gives every test a new Record and Program, while the temporary folder and the
// files in it live on from test to test.
class EditorEncodingTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString dir_;
    mirn::Record rec_;
    std::unique_ptr<Program> w_;

    QString file(const QString& name) const { return dir_ + "/" + name; }
    SEKOVA7* editor() {
        SEKOVA7* ed = w_->NewEditor("新規", "", {4000, 6000, 2000, 1000});
        ed->show();
        return ed;
    }
    // The watch has to be in place before the trigger, because the chooser comes up and is
    // answered while FREAD is still running. When this returns, the text has been read.
    void read(SEKOVA7* ed, const QString& name) {
        auto watch = OnModal("sekova11", [=, this](QWidget* d) {
            QVERIFY(d->findChild<ui::DirList*>("Dir1")->setPath(dir_));
            emit d->findChild<ui::FileList*>("File1")->clicked(name);
        });
        Trigger(ed, "FREAD");
    }
    // Saves under a new name; any question on the way is answered No and recorded.
    std::shared_ptr<Seen> save(SEKOVA7* ed, const QString& name) {
        // Kept apart from the name prompt's record, so an empty text in the returned one means
        // that no question was pressed away.
        auto asked = std::make_shared<Seen>();
        auto s = std::make_shared<Seen>();
        auto watch = OnModals({Answer(file(name), s), Press("No", asked)});
        Trigger(ed, "FWRITE");
        return asked;
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        dir_ = QDir::cleanPath(tmp_.path());
        QVERIFY(QDir::setCurrent(dir_));
    }
    void init() {
        rec_ = mirn::Record();
        w_ = std::make_unique<Program>(rec_, [] {});
    }
    void cleanup() {
        qDeleteAll(fixtures::TopLevels<SEKOVA7>());
        w_.reset();
    }

    void roundTripsEachKindOfFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("lineEnd");
        const QByteArray bom("\xEF\xBB\xBF");
        // The blank line, é and 😀 are deliberate: the last two have no CP932 code, so this text
        // comes back whole only if the editor stays with UTF-8.
        const QByteArray utf8("日本語のメモ\n\néclair 😀 ～\n");
        QByteArray utf8CrLf = utf8;
        utf8CrLf.replace("\n", "\r\n");
        // ソ and 表 end in byte 5C in CP932, the code of a backslash, so a bytewise treatment of the
        // text would show up here.
        QTest::newRow("CP932, CR LF") << Cp932("一行目\r\n\r\nソ表\r\n") << QByteArray("\r\n");
        QTest::newRow("CP932, LF") << Cp932("一行目\n\nソ表\n") << QByteArray("\n");
        QTest::newRow("UTF-8, LF") << utf8 << QByteArray("\n");
        QTest::newRow("UTF-8, CR LF") << utf8CrLf << QByteArray("\r\n");
        QTest::newRow("UTF-8 with mark, LF") << bom + utf8 << QByteArray("\n");
        QTest::newRow("UTF-8 with mark, CR LF") << bom + utf8CrLf << QByteArray("\r\n");
        QTest::newRow("ASCII, LF") << QByteArray("plain\ntext\n") << QByteArray("\n");
        QTest::newRow("ASCII, CR LF") << QByteArray("plain\r\ntext\r\n") << QByteArray("\r\n");
    }
    void roundTripsEachKindOfFile() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, lineEnd);
        const QString in = QString("in-%1.txt").arg(QTest::currentDataTag()).replace(' ', '_');
        // mid(3) drops "in-": "in-ASCII,_LF.txt" gives "out-ASCII,_LF.txt".
        const QString out = "out-" + in.mid(3);
        fixtures::WriteAll(file(in), bytes);
        // A leftover file of that name would bring up the overwrite question and fail the check
        // that nothing was asked.
        QFile::remove(file(out));
        SEKOVA7* ed = editor();
        read(ed, in);
        // The mark must stay out of the text and still be in the saved bytes.
        QVERIFY(!ed->Text().contains(QChar(0xFEFF)));
        QVERIFY(!ed->Text().contains(QChar::ReplacementCharacter));
        auto asked = save(ed, out);
        QCOMPARE(asked->text, QString());  // no question, not even about unmappable characters
        // Saving adds one line end of the file's own kind: "plain\ntext\n" comes back as
        // "plain\ntext\n\n".
        QCOMPARE(fixtures::ReadAll(file(out)), bytes + lineEnd);
    }

    void aHitOrNewTextAfterAUtf8ReadIsStillCp932() {
        fixtures::WriteAll(file("u.txt"), QByteArray("日本\n"));
        SEKOVA7* first = editor();
        read(first, "u.txt");
        // Created after another editor has read a UTF-8 file with LF. Its CP932 and CR LF output
        // shows that what was detected belongs to the editor that read it.
        SEKOVA7* fresh = w_->NewEditor("新規", "日本\r\n", {4000, 6000, 2000, 1000});
        fresh->show();
        save(fresh, "fresh.txt");
        QCOMPARE(fixtures::ReadAll(file("fresh.txt")), Cp932("日本\r\n\r\n"));
    }
};

QTEST_MAIN(EditorEncodingTest)
#include "editor_encoding_test.moc"
