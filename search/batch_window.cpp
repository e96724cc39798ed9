#include "search/batch_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <array>
#include <limits>
#include <system_error>
#include <vector>

#include "core/engine/batch_files.h"
#include "core/engine/textfile.h"
#include "core/engine/walk.h"
#include "core/index/narrowing.h"
#include "core/state/batch_run.h"
#include "core/state/cascade.h"
#include "core/state/search.h"
#include "core/text/lines.h"
#include "search/input_blocker_p.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/DirList.h"
#include "ui/DriveList.h"
#include "ui/FileList.h"
#include "ui/LineBox.h"
#include "ui/Navigator.h"
#include "ui/Reason.h"
#include "ui/Services.h"
#include "ui/Text.h"
#include "ui/Twips.h"

using ui::Make;
using ui::Q;
using ui::S;

namespace {

QLabel* Label(QWidget* parent, const char* name, const QString& text, double left, double top,
              double width) {
    auto* l = Make<QLabel>(parent, name, left, top, width, 375);
    l->setText(text);
    return l;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text, double left,
                    double top, double width, double height) {
    auto* b = ui::Button(parent, name, text);
    ui::Place(b, left, top, width, height);
    return b;
}

}  // namespace

sekova10::sekova10(mirn::Record& rec, ui::Navigator& windows)
    : QWidget(nullptr), rec_(rec), windows_(windows) {
    setObjectName("sekova10");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("一括検索");
    ui::SetWindowColour(this, QColor(128, 255, 255));
    // 780 twips wider than the first controls need, for the "除く" boxes right of the keys.
    ui::PlaceClient(this, 225, 945, 9135, 5190);

    Drive1 = Make<ui::DriveList>(this, "Drive1", 120, 240, 1215, 390);
    Command3 = Button(this, "Command3", "履歴", 1680, 240, 735, 375);
    Combo1 = Make<QComboBox>(this, "Combo1", 3360, 240, 1215, 390);
    Combo1->setEditable(true);
    Command4 = Button(this, "Command4", "ALLﾏｰｸ", 4800, 240, 975, 270);
    Command5 = Button(this, "Command5", "ﾏｰｸ解除", 5880, 240, 975, 270);
    Dir1 = Make<ui::DirList>(this, "Dir1", 120, 840, 2295, 3930);
    File1 = Make<ui::FileList>(this, "File1", 2520, 840, 2055, 4080);
    File1->setSelectionKind(ui::FileList::Selection::Multi);
    File1->setPath(Dir1->path());
    Label(this, "Label1", "Key1", 4800, 840, 615);
    Text1 = Make<ui::LineBox>(this, "Text1", 5520, 840, 2655, 405);
    Label(this, "Label2", "Key2", 4800, 1320, 615);
    Text2 = Make<ui::LineBox>(this, "Text2", 5520, 1320, 2655, 405);
    Label(this, "Label3", "Key3", 4800, 1800, 615);
    Text3 = Make<ui::LineBox>(this, "Text3", 5520, 1800, 2655, 405);
    Label(this, "Label4", "出力先", 4680, 2520, 855);
    Text4 = Make<ui::LineBox>(this, "Text4", 5520, 2520, 2655, 405);
    Label(this, "Label5", "処理中", 4680, 3360, 855);
    Text5 = Make<ui::LineBox>(this, "Text5", 5520, 3240, 2655, 405);
    Command1 = Button(this, "Command1", "検索", 6360, 3960, 1695, 495);
    Command2 = Button(this, "Command2", "中止", 6360, 4440, 1695, 495);
    // Beyond the window's first controls: in the free strip under the mark buttons.
    Check1 = Make<QCheckBox>(this, "Check1", 4800, 540, 3375, 285);
    Check1->setText("サブフォルダも検索");
    Check2 = Make<QCheckBox>(this, "Check2", 8280, 855, 735, 375);
    Check3 = Make<QCheckBox>(this, "Check3", 8280, 1335, 735, 375);
    Check4 = Make<QCheckBox>(this, "Check4", 8280, 1815, 735, 375);
    for (QCheckBox* c : {Check2, Check3, Check4}) c->setText("除く");

    const QList<QWidget*> tabs{Text1,  Check2,   File1,    Drive1,   Combo1,   Dir1,
                               Text2,  Check3,   Text3,    Check4,   Command1, Command2,
                               Text4,  Command3, Command4, Command5, Text5};
    for (qsizetype i = 1; i < tabs.size(); ++i) setTabOrder(tabs[i - 1], tabs[i]);
    Text1->setFocus();

    ui::EnterMovesTo(Text1, Text2);
    ui::EnterMovesTo(Text2, Text3);
    ui::EnterMovesTo(Text3, Command1);
    ui::EnterMovesTo(Text4, Command1);

    connect(Drive1, &ui::DriveList::changed, this, [this](const QString& d) { Drive1Change(d); });
    // A directory that cannot be listed leaves the file list where it was.
    connect(Dir1, &ui::DirList::changed, this, [this](const QString& p) { File1->setPath(p); });
    connect(Combo1, &QComboBox::editTextChanged, this, [this] { Combo1Change(); });
    connect(Combo1, &QComboBox::textActivated, this, [this] { Combo1Change(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] {
        if (running_)
            Stop();
        else
            close();
    });
    connect(Command3, &QPushButton::clicked, this, [this] {
        rec_.HistoryCaller = 10;
        windows_.PickFromHistory(this, *this);
    });
    connect(Command4, &QPushButton::clicked, this, [this] { File1->markAll(); });
    connect(Command5, &QPushButton::clicked, this, [this] { File1->refresh(); });

    Combo1->addItems({"*.*", "*.TXT", "*.DOC", "*.LOG"});
    Combo1->setEditText("*.*");
    Combo1Change();
    Text4->setText("MIRN.TMP");
}

void sekova10::Combo1Change() {
    if (!Combo1->currentText().contains('.')) {
        Combo1->setEditText("*.*");  // runs this handler again
        return;
    }
    File1->setPattern(Combo1->currentText());
}

// The drive's root, unless the directory list is on that drive already.
void sekova10::Drive1Change(const QString& drive) {
    if (ui::DriveList::DriveOf(Dir1->path()) == drive) return;
    Dir1->setPath(drive);
}

bool sekova10::SetDriveAndDir(const QString& drive, const QString& dir) {
    if (!ui::DirList::CanShow(dir)) return false;
    if (!Drive1->setDrive(drive.isEmpty() ? dir : drive)) return false;
    return Dir1->setPath(dir);
}

void sekova10::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    ui::FitListsToHeight(this, {Dir1, File1});
}

sekova10::~sekova10() {
    Stop();
    if (thread_.joinable()) thread_.join();
}

// The run ends after the file being written; a walk that has not found the next one yet ends
// at once.
void sekova10::Stop() {
    if (run_) run_->Stop();
}

// Closing from the frame during a run stops it; the window closes when the run has ended.
void sekova10::closeEvent(QCloseEvent* e) {
    if (running_) {
        Stop();
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

void sekova10::Command1Click() {
    if (running_) return;
    ui::SetHourglass(this, true);
    const std::array<std::string, 3> keys = {S(ui::TrimKey(Text1->text())),
                                             S(ui::TrimKey(Text2->text())),
                                             S(ui::TrimKey(Text3->text()))};
    const std::array<bool, 3> excluded = {Check2->isChecked(), Check3->isChecked(),
                                          Check4->isChecked()};
    if (mirn::OnlyExcludedKeys(keys, excluded)) {
        ui::SetHourglass(this, false);
        ui::MessageBox(this, mirn::kOnlyExcludedKeys, "一括検索", ui::Icon::Exclamation);
        return;
    }
    rec_.KEY1 = keys[0];
    rec_.KEY2 = keys[1];
    rec_.KEY3 = keys[2];
    rec_.KeyExcluded = excluded;
    rec_.BatchOutFile = S(Text4->text());
    const QString outName = Q(rec_.BatchOutFile);

    // Names are taken as the folder holds their bytes, whatever they are.
    const QByteArray dirBytes = QFile::encodeName(Dir1->path());
    const std::string dir = dirBytes.toStdString();
    std::vector<std::string> marked, markedPaths;
    for (int row : File1->markedRows()) {
        const std::string name = File1->fileBytesAt(row).toStdString();
        if (mirn::ExtensionExcluded(name, rec_.ExcludedExtensions)) continue;
        marked.push_back(name);
        markedPaths.push_back(mirn::JoinName(dir, name));
    }
    // The run's thread has its own query; TargetFile follows the progress here.
    run_ = std::make_unique<mirn::BatchRun>(mirn::QueryOf(rec_), mirn::BatchRun::Options{});
    // The walk lists the tree while the run searches what it has found: the first files are
    // searched before the last are known, and only the names in flight are held.
    run_->SearchWalk(markedPaths, [dir, marked, tree = Check1->isChecked(),
                                   pattern = S(Combo1->currentText()),
                                   excluded = rec_.ExcludedExtensions](mirn::FileQueue& queue) {
        struct Push : mirn::WalkVisitor {
            explicit Push(mirn::FileQueue& q) : queue(q) {}
            bool File(const std::string& path) override { return queue.Push(path); }
            bool Files(std::vector<std::string>& paths) override { return queue.Push(paths); }
            mirn::FileQueue& queue;
        } push(queue);
        if (tree) {
            mirn::WalkTree(dir, marked, pattern, excluded, push);
            return;
        }
        for (const std::string& m : marked)
            if (!push.File(mirn::JoinName(dir, m))) return;
    });
    if (!run_->Open(rec_.BatchOutFile)) {
        const mirn::BatchRunEnd end = run_->end();
        run_.reset();
        if (end.outputIsInput != mirn::BatchRunEnd::kNone) {
            ui::SetHourglass(this, false);
            // Writing the output over a file marked for the search would lose that file:
            // nothing is written, and the window stays for another name. The marked file is
            // named too only where its name is not the output's (a link).
            const QString markedName =
                QFile::decodeName(QByteArray::fromStdString(marked[end.outputIsInput]));
            QString text = "出力先が検索するファイルです: " + outName;
            if (markedName != outName && markedName != QFileInfo(outName).fileName())
                text += "\r\n" + markedName;
            ui::MessageBox(this, text, "一括検索", ui::Icon::Exclamation);
            return;
        }
        ShowOutput("出力ファイルを作成できません: " + outName + "\r\n" +
                   ui::Reason(Q(end.outputError)));
        ui::SetHourglass(this, false);
        close();
        return;
    }
    run_->OnProgress([this](size_t i, const std::string& path) {
        latest_ = i;
        lastPath_ = path;
        QMetaObject::invokeMethod(this, [this, i, path] { Progress(i, path); },
                                  Qt::QueuedConnection);
    });
    shownFrom_ = mirn::JoinName(dir, "");

    running_ = true;
    blocker_ = std::make_unique<ui::InputBlocker>(this);
    // A tree with an index of its folder is searched where the index says the keys may be.
    auto body = [this, indexed = Check1->isChecked() ? dir : std::string()] {
        std::unique_ptr<mirn::Narrowing> narrowing;
        if (!indexed.empty()) {
            const mirn::Query& query = run_->query();
            narrowing = mirn::NarrowingFor({indexed}, {query.key1, query.key2, query.key3});
            run_->Narrow(narrowing.get());
        }
        run_->Run();
        QMetaObject::invokeMethod(this, [this] { RunEnded(); }, Qt::QueuedConnection);
    };
    try {
        thread_ = std::thread(body);
    } catch (const std::system_error&) {
        body();  // no thread to be had: the run takes this one, and ends as it would
    }
}

void sekova10::Progress(size_t i, const std::string& path) {
    rec_.TargetFile = path;
    // Thousands of small files pass faster than they could be painted one by one: paint the
    // newest, and the others at a pace a person can read.
    if (i != latest_.load() && painted_.isValid() && painted_.elapsed() < 50) return;
    painted_.start();
    const std::string_view shown = std::string_view(path).substr(
        path.compare(0, shownFrom_.size(), shownFrom_) == 0 ? shownFrom_.size() : 0);
    Text5->setText(QFile::decodeName(QByteArray(shown.data(), qsizetype(shown.size()))));
    Text5->repaint();
    // While the walk goes on, the count is of the files found so far.
    setWindowTitle(QString("一括検索 (%1/%2)").arg(i + 1).arg(run_->Found()));
}

void sekova10::RunEnded() {
    if (thread_.joinable()) thread_.join();
    blocker_.reset();
    running_ = false;
    const mirn::BatchRunEnd end = run_->end();
    run_.reset();
    // The last file begun is the last written whole: a stop is seen between files only.
    if (end.files > 0) rec_.TargetFile = lastPath_;
    QString failure;
    if (!end.failure.empty())  // out of memory: the output is not put in place
        failure = "出力ファイルに書き込めません: " + Q(rec_.BatchOutFile) + "\r\n" +
                  ui::Reason(Q(end.failure));
    else if (!end.outputError.empty())
        failure = "出力ファイルに書き込めません: " + Q(rec_.BatchOutFile) + "\r\n" +
                  ui::Reason(Q(end.outputError));
    ui::SetHourglass(this, false);
    // The stop is told first, alone, over this window; what concerns the output follows over
    // the editor that shows it.
    if (end.stopped)
        ui::MessageBox(this,
                       QString("一括検索を中止しました。%1 ファイル中 %2 ファイルを検索しました。")
                           .arg(end.found)
                           .arg(end.files),
                       "一括検索");
    ShowOutput(failure);
    close();
}

namespace {

constexpr int64_t kShownLines = 10000;

int64_t LineCount(const std::string& path) {
    mirn::FileHandle file(mirn::OpenRegularFile(path));
    if (file.get() < 0) return 0;
    mirn::FileSource src(file.get());
    mirn::LineReader reader(src);
    return reader.Skip(std::numeric_limits<int64_t>::max());
}

}  // namespace

void sekova10::ShowOutput(const QString& failure) {
    const QString outName = Q(rec_.BatchOutFile);
    if (failure.isEmpty() && !rec_.EditorCommand.empty()) {
        // The name is one argument, whatever blanks it holds; a failed start shows nothing.
        ui::StartProgram(Q(rec_.EditorCommand), {outName});
        return;
    }
    QString text = failure;
    bool opened = false;
    mirn::TextFormat format;
    if (text.isEmpty()) {
        text = ui::EditorText(
            mirn::ReadTextLines(rec_.BatchOutFile, kShownLines, &opened, &format));
        if (!opened) text = "出力ファイルを読み込めません: " + outName;
    }
    const int64_t lines = opened ? LineCount(rec_.BatchOutFile) : 0;
    const bool cut = opened && format.cutLines > 0;
    // This run leaves the cascade where it was.
    if (lines <= kShownLines && !cut) {
        windows_.OpenEditor(outName, text, mirn::CascadedPlace(rec_));
        return;
    }
    // The editor shows the first lines only, or long lines cut: saving them over the file asks
    // first, and the user learns how long the file is and where.
    const QString whole = QFileInfo(outName).absoluteFilePath();
    QWidget* editor = windows_.OpenEditorOnPart(
        outName, text, mirn::CascadedPlace(rec_),
        {QFile::encodeName(whole).toStdString(), std::min(kShownLines, lines), lines, cut});
    if (lines <= kShownLines) return;
    ui::MessageBox(editor ? editor : this,
                   QString("出力ファイルは %1 行あります。エディタには最初の %2 行だけを表示して"
                           "います。\nファイル全体: %3")
                       .arg(lines)
                       .arg(kShownLines)
                       .arg(whole),
                   "一括検索");
}
