// The excluded-extension dialog: its working copy, "追加" and its checks, "削除", "確定" and
// "取り消し".
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "Fixtures.h"
#include "Modal.h"
#include "core/state/record.h"
#include "settings/excluded_extensions.h"
#include "ui/LineBox.h"
#include "ui/Twips.h"

using fixtures::WorkDir;
using modal::Click;
using modal::OnModal;
using modal::SeenMessages;

namespace {

QStringList Items(QWidget* d) {
    QStringList out;
    auto* list = d->findChild<QListWidget*>("List1");
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}
ui::LineBox* Text1(QWidget* d) { return d->findChild<ui::LineBox*>("Text1"); }
void Add(QWidget* d, const QString& t) {
    Text1(d)->setText(t);
    Click(d, "Command1");
}
void Fill(mirn::Record& rec, int n) {
    for (int i = 0; i < n; ++i) rec.ExcludedExtensions[i] = "e" + std::to_string(i);
}
int Length(const mirn::Record& rec) {
    int n = 0;
    while (n < mirn::kListSize && !rec.ExcludedExtensions[n].empty()) ++n;
    return n;
}

}  // namespace

class SEKOVA12Test : public QObject {
    Q_OBJECT
private slots:
    void init() { dir_ = std::make_unique<WorkDir>(); }
    void cleanup() { dir_.reset(); }

    void layoutAndCaptions() {
        mirn::Record rec;
        SEKOVA12 d(rec);
        QCOMPARE(d.windowTitle(), QString("処理対象外"));
        QCOMPARE(d.palette().color(QPalette::Window), QColor(192, 192, 192));
        QCOMPARE(d.size(), QSize(ui::ToPixels(4425), ui::ToPixels(4305)));
        const struct {
            const char* name;
            const char* text;
            int left, top, width, height;
        } controls[] = {
            {"List1", nullptr, 240, 240, 2055, 3810},
            {"Command1", "追加", 3000, 840, 1215, 495},
            {"Label1", "対象", 2400, 240, 615, 375},
            {"Text1", "", 3000, 240, 1215, 405},
            {"Command2", "削除", 3000, 1320, 1215, 495},
            {"Command3", "確定", 3000, 2880, 1215, 495},
            {"Command4", "取り消し", 3000, 3360, 1215, 495},
        };
        for (const auto& c : controls) {
            QWidget* ctl = d.findChild<QWidget*>(c.name);
            QVERIFY2(ctl, c.name);
            QCOMPARE(ctl->geometry(), QRect(ui::ToPixels(c.left), ui::ToPixels(c.top),
                                            ui::ToPixels(c.width), ui::ToPixels(c.height)));
            if (c.text) QCOMPARE(ctl->property("text").toString(), QString(c.text));
        }
        for (auto* b : d.findChildren<QPushButton*>()) QVERIFY(!b->autoDefault());
        QCOMPARE(d.findChild<QListWidget*>("List1")->selectionMode(),
                 QAbstractItemView::SingleSelection);
    }

    void loadsUpToTheFirstEmptyEntryInOrder() {
        mirn::Record rec;
        rec.ExcludedExtensions[0] = "exe";
        rec.ExcludedExtensions[1] = "com";
        rec.ExcludedExtensions[3] = "after the end";
        SEKOVA12 d(rec);
        QCOMPARE(Items(&d), QStringList({"exe", "com"}));
        QCOMPARE(Text1(&d)->text(), QString());
    }

    void emptyListConfirmsEmpty() {
        mirn::Record rec;
        SEKOVA12 d(rec);
        QVERIFY(Items(&d).isEmpty());
        Click(&d, "Command3");
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(Length(rec), 0);
    }

    void addChecksInOrder_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("new extension") << "txt" << QStringList({"exe", "com", "txt"});
        QTest::newRow("duplicate adds nothing") << "com" << QStringList({"exe", "com"});
        QTest::newRow("empty adds nothing") << "" << QStringList({"exe", "com"});
        QTest::newRow("blanks only add nothing") << "   " << QStringList({"exe", "com"});
        QTest::newRow("leading blank is kept") << " doc" << QStringList({"exe", "com", " doc"});
        QTest::newRow("case is kept") << "TXT" << QStringList({"exe", "com", "TXT"});
        QTest::newRow("differs from an item only by case") << "EXE"
                                                           << QStringList({"exe", "com", "EXE"});
        QTest::newRow("dot kept") << ".bak" << QStringList({"exe", "com", ".bak"});
    }
    void addChecksInOrder() {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        mirn::Record rec;
        rec.ExcludedExtensions[0] = "exe";
        rec.ExcludedExtensions[1] = "com";
        SEKOVA12 d(rec);
        d.show();
        SeenMessages seen;
        Add(&d, text);
        QCOMPARE(Items(&d), items);
        QCOMPARE(Text1(&d)->text(), QString());
        QTest::qWait(0);
        QCOMPARE(seen->count, 0);
        QCOMPARE(rec.ExcludedExtensions[2], std::string());  // not confirmed yet
    }

    void thirtyItemsAtMost() {
        mirn::Record rec;
        Fill(rec, 29);
        SEKOVA12 d(rec);
        d.show();
        Add(&d, "new");
        QCOMPARE(Items(&d).size(), 30);
        SeenMessages seen;
        Add(&d, "one more");
        QCOMPARE(seen->count, 1);
        QCOMPARE(seen->text, QString("これ以上は追加できません"));
        QCOMPARE(seen->title, QString("対象外拡張子の登録"));
        QVERIFY(seen->icon);
        QCOMPARE(Items(&d).size(), 30);
        QCOMPARE(Text1(&d)->text(), QString());
        // A duplicate of a full list is dropped before the count is looked at.
        SeenMessages none;
        Add(&d, "e3");
        QTest::qWait(0);
        QCOMPARE(none->count, 0);

        rec.ExcludedExtensions[30] = "stale";
        Click(&d, "Command3");
        QCOMPARE(rec.ExcludedExtensions[29], std::string("new"));
        QCOMPARE(rec.ExcludedExtensions[30], std::string());
        QCOMPARE(Length(rec), 30);
    }

    void enterLowerCasesAndMovesToAdd() {
        mirn::Record rec;
        SEKOVA12 d(rec);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto* t = Text1(&d);
        t->setFocus();
        QTest::keyClicks(t, "TXT");
        QTest::keyClick(t, Qt::Key_Return);
        QCOMPARE(t->text(), QString("txt"));
        QVERIFY(d.findChild<QPushButton*>("Command1")->hasFocus());
        QVERIFY(Items(&d).isEmpty());  // Enter adds nothing by itself
        Click(&d, "Command1");
        QCOMPARE(Items(&d), QStringList({"txt"}));
        // Only A to Z change.
        t->setText("ＡÄB.Z");
        QTest::keyClick(t, Qt::Key_Enter);
        QCOMPARE(t->text(), QString("ＡÄb.z"));
        // Typed TXT straight to "追加" stays upper case.
        t->setText("");
        t->setFocus();
        QTest::keyClicks(t, "TXT");
        Click(&d, "Command1");
        QCOMPARE(Items(&d), QStringList({"txt", "TXT"}));
        // Esc closes nothing.
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(d.isVisible());
    }

    void clickCopiesAndDeleteRemovesOne() {
        mirn::Record rec;
        rec.ExcludedExtensions[0] = "a";
        rec.ExcludedExtensions[1] = "b";
        rec.ExcludedExtensions[2] = "c";
        SEKOVA12 d(rec);
        d.show();
        auto* list = d.findChild<QListWidget*>("List1");
        QListWidgetItem* b = list->item(1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(b).center());
        QCOMPARE(Text1(&d)->text(), QString("b"));
        Click(&d, "Command2");
        QCOMPARE(Items(&d), QStringList({"a", "c"}));
        QCOMPARE(Text1(&d)->text(), QString());
        // An arrow key moving the selection counts as a click.
        list->setFocus();
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(Text1(&d)->text(), QString("c"));
        // No match: nothing removed, the box emptied.
        Text1(&d)->setText("zz");
        Click(&d, "Command2");
        QCOMPARE(Items(&d), QStringList({"a", "c"}));
        QCOMPARE(Text1(&d)->text(), QString());
        Click(&d, "Command3");
        QCOMPARE(Length(rec), 2);
        QCOMPARE(rec.ExcludedExtensions[1], std::string("c"));
    }

    void cancelAndFrameCloseKeepTheList() {
        for (bool frame : {false, true}) {
            mirn::Record rec;
            Fill(rec, 3);
            {
                SEKOVA12 d(rec);
                d.show();
                Text1(&d)->setText("e1");
                Click(&d, "Command2");
                Add(&d, "new");
                if (frame) {
                    d.close();
                } else {
                    Click(&d, "Command4");
                }
                QCOMPARE(d.result(), int(QDialog::Rejected));
            }
            QCOMPARE(Length(rec), 3);
            QCOMPARE(rec.ExcludedExtensions[1], std::string("e1"));
            SEKOVA12 again(rec);
            QCOMPARE(Items(&again), QStringList({"e0", "e1", "e2"}));
        }
    }

    void confirmingFewerEndsTheListAtTheNewLength() {
        mirn::Record rec;
        Fill(rec, 5);
        SEKOVA12 d(rec);
        d.show();
        for (const char* gone : {"e0", "e2", "e4"}) {
            Text1(&d)->setText(gone);
            Click(&d, "Command2");
        }
        Click(&d, "Command3");
        QCOMPARE(rec.ExcludedExtensions[0], std::string("e1"));
        QCOMPARE(rec.ExcludedExtensions[1], std::string("e3"));
        QCOMPARE(rec.ExcludedExtensions[2], std::string());
        QCOMPARE(Length(rec), 2);
        QVERIFY(!dir_->exists("Sekova.TBL"));  // only the record changes
    }

    void entryThatDoesNotDecodeIsPutBackUnchanged() {
        mirn::Record rec;
        rec.ExcludedExtensions[0] = "t\xED\xB2\x80x";  // the escape of the byte 0x80
        SEKOVA12 d(rec);
        d.show();
        Add(&d, "doc");
        Click(&d, "Command3");
        QCOMPARE(rec.ExcludedExtensions[0], std::string("t\xED\xB2\x80x"));
        QCOMPARE(rec.ExcludedExtensions[1], std::string("doc"));
    }

private:
    std::unique_ptr<WorkDir> dir_;
};

QTEST_MAIN(SEKOVA12Test)
#include "excluded_extensions_test.moc"
