// Starting the external editor with hostile command lines and output names: only the named
// program runs, no shell sees the words, and the output name arrives as one argument.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ui/Services.h"

// Each row gets its own directory holding a script that records its arguments. A row starts the
// script through ui::StartProgram and then looks at what appeared in the directory: the argument
// list, a file "pwned" that a shell would have created, and the directory "x" that a shell would
// have removed.
class BadInputTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // The blanks in the directory name are deliberate input: the script's path works only if
        // the quoted first word of the command line is kept whole. QTemporaryDir replaces XXXXXX
        // with unique characters.
        dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/mirn start XXXXXX");
        QVERIFY(dir_->isValid());
        QDir::setCurrent(dir_->path());
        // The program every row names: writes its arguments, each ended by NUL, then renames
        // the file into place so that a half-written list is never read.
        script_ = dir_->filePath("show argv.sh");
        QFile f(script_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n"
                "d=$(dirname \"$0\")\n"
                "printf '%s\\0' \"$@\" > \"$d/argv.part\"\n"
                "mv \"$d/argv.part\" \"$d/argv\"\n");
        // Closing flushes the script to disk, and Linux refuses to execute a file that is still
        // open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A file that "rm -rf x" would take.
        QVERIFY(QDir(dir_->path()).mkpath("x"));
    }
    // The working directory is moved away first, since some systems cannot remove a directory that
    // is in use as the current one.
    void cleanup() {
        QDir::setCurrent(QDir::tempPath());
        dir_.reset();
    }

    void onlyTheNamedProgramRunsAndNamesStayWhole_data() {
        // The tail is split into words, while args are handed on untouched; want is the words
        // followed by the args.
        QTest::addColumn<QString>("tail");  // after the quoted program in the command line
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("want");
        QTest::newRow("command: ; rm -rf x")
            << " ; rm -rf x" << QStringList() << QStringList{";", "rm", "-rf", "x"};
        QTest::newRow("command: $(...)") << " $(touch pwned)" << QStringList()
                                         << QStringList{"$(touch", "pwned)"};
        QTest::newRow("command: backticks") << " `touch pwned`" << QStringList()
                                            << QStringList{"`touch", "pwned`"};
        QTest::newRow("command: && and a pipe") << " && touch pwned | cat" << QStringList()
                                                << QStringList{"&&", "touch", "pwned", "|", "cat"};
        // The tail "a b" 'c d' gives three arguments: a b as one, then 'c and d' with their single
        // quotes still attached.
        QTest::newRow("command: double quotes group, single quotes do not")
            << " \"a b\" 'c d'" << QStringList() << QStringList{"a b", "'c", "d'"};
        QTest::newRow("output name: ; rm -rf x")
            << "" << QStringList{"; rm -rf x"} << QStringList{"; rm -rf x"};
        QTest::newRow("output name: every metacharacter")
            << "" << QStringList{"$(touch pwned) `touch pwned` \"q\" 'q' |&><*?~\\"}
            << QStringList{"$(touch pwned) `touch pwned` \"q\" 'q' |&><*?~\\"};
        QTest::newRow("output name: surrounding spaces are kept")
            << " -x" << QStringList{"  MIRN.TMP  "} << QStringList{"-x", "  MIRN.TMP  "};
        QTest::newRow("output name: a leading dash") << "" << QStringList{"-rf"}
                                                     << QStringList{"-rf"};
        QTest::newRow("output name: a line break")
            << "" << QStringList{"a\nb.TMP"} << QStringList{"a\nb.TMP"};
        QTest::newRow("output name: Japanese with a blank")
            << "" << QStringList{QString::fromUtf8("日本語 名.TMP")}
            << QStringList{QString::fromUtf8("日本語 名.TMP")};
    }
    void onlyTheNamedProgramRunsAndNamesStayWhole() {
        QFETCH(QString, tail);
        QFETCH(QStringList, args);
        QFETCH(QStringList, want);
        QVERIFY(ui::StartProgram("\"" + script_ + "\"" + tail, args));
        const QString argv = dir_->filePath("argv");
        // The program runs on its own after StartProgram returns, so its result has to be waited
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(argv), 20000);
        QFile f(argv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Splitting on NUL instead of on lines keeps an argument with a line break whole. The
        // output -x NUL name NUL splits into three pieces, the last one empty.
        QStringList got = QString::fromUtf8(f.readAll()).split(QChar(0));
        got.removeLast();  // after the last NUL
        QCOMPARE(got, want);
        QVERIFY(QDir(dir_->path()).exists("x"));
        QVERIFY(!QDir(dir_->path()).exists("pwned"));
    }

    void commandThatCannotStartRunsNothing_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks only") << "   ";
        // A shell would go on to "touch pwned" even after the first command failed, so the file's
        // absence shows that no shell took the line.
        QTest::newRow("missing program") << "./no-such-editor ; touch pwned";
        QTest::newRow("a directory") << ".";
        // Differs from the empty command: there is one word here, but it names no program.
        QTest::newRow("only an empty quoted word") << "\"\"";
    }
    void commandThatCannotStartRunsNothing() {
        QFETCH(QString, command);
        QVERIFY(!ui::StartProgram(command, {"MIRN.TMP"}));
        QTest::qWait(200);  // nothing may turn up later either
        QVERIFY(!QDir(dir_->path()).exists("pwned"));
        QVERIFY(!QDir(dir_->path()).exists("argv"));
    }

private:
    // Held by pointer so that init() can make a fresh directory for each row and cleanup() can
    // delete it.
    std::unique_ptr<QTemporaryDir> dir_;
    QString script_;
};

QTEST_MAIN(BadInputTest)
#include "badinput_test.moc"
