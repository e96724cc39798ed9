#include "display/editor.h"

#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <sys/stat.h>

#include "core/engine/replacing_file.h"
#include "core/engine/textfile.h"
#include "core/state/cascade.h"
#include "display/kept_text_p.h"
#include "ui/KeyMarks.h"
#include "ui/CloseSteps.h"
#include "ui/Dialogs.h"
#include "ui/Navigator.h"
#include "ui/Reason.h"
#include "ui/Services.h"
#include "ui/Text.h"
#include "ui/Twips.h"

using ui::Q;
using ui::S;

namespace {

// How the question before a lossy save names the file's encoding.
QString EncodingName(mirn::Encoding e) {
    switch (e) {
    case mirn::Encoding::Utf8: return "UTF-8";
    case mirn::Encoding::EucJp: return "EUC-JP";
    case mirn::Encoding::Utf16Le:
    case mirn::Encoding::Utf16Be: return "UTF-16";
    case mirn::Encoding::Cp932: break;
    }
    return "シフトJIS";
}

QString ToLf(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace('\r', '\n');
    return text;
}

QString FromDocument(QString text) {
    text.replace(QChar::ParagraphSeparator, '\n');
    text.replace(QChar::LineSeparator, '\n');
    return text;
}

// Copies what the text holds: a no-break space stays one, a mark for a byte stays that mark.
class TextArea : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    QMimeData* createMimeDataFromSelection() const override {
        auto* data = new QMimeData;
        data->setText(FromDocument(textCursor().selectedText()));
        return data;
    }
};

// Writes through the program's one write rule (see ReplacingFile): beside the old file and
// renamed into place, so a failed save leaves it intact, and never through a planted link or
// over what is not a regular file. `write` hands its bytes to the sink it is given. Returns the
// reason of a failure, or "" when written.
QString WriteFile(const QString& name,
                  const std::function<bool(const std::function<bool(std::string_view)>&)>& write) {
    const std::string path = QFile::encodeName(name).toStdString();
    mirn::ReplacingFile f;
    const bool ok = f.Open(path) &&
                    write([&f](std::string_view bytes) { return f.Write(bytes); }) && f.Commit();
    if (ok) return QString();
    f.Discard();
    // The message names the file already.
    std::string why = f.error();
    if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
    return QString::fromLocal8Bit(why.data(), qsizetype(why.size()));
}

qint64 SizeOf(const QString& name) {
    QFileInfo fi(name);
    return fi.exists() ? fi.size() : 0;
}

}  // namespace

SEKOVA7::SEKOVA7(mirn::Record& rec, mirn::WindowServices& core, ui::Navigator& windows)
    : QMainWindow(nullptr), rec_(rec), core_(core), windows_(windows) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("SEKOVA7");
    setWindowTitle("SEKOVA7");

    FILE = menuBar()->addMenu("ファイル");
    FILE->setObjectName("FILE");
    FREAD = FILE->addAction("読み込み");
    FREAD->setObjectName("FREAD");
    HAKI = FILE->addAction("破棄");
    HAKI->setObjectName("HAKI");
    FWRITE = FILE->addAction("保存");
    FWRITE->setObjectName("FWRITE");
    HENSYUMAST = menuBar()->addMenu("編集");
    HENSYUMAST->setObjectName("HENSYUMAST");
    int index = 1;
    for (const char* caption : {"切り取り", "ｺﾋﾟｰ", "貼り付け"}) {
        QAction* a = HENSYUMAST->addAction(caption);
        a->setObjectName("HENSYU");
        a->setData(index);
        connect(a, &QAction::triggered, this, [this, index] { HENSYU_Click(index); });
        ++index;
    }
    KENSAKU = menuBar()->addAction("検索");
    KENSAKU->setObjectName("KENSAKU");

    auto* area = new QWidget(this);
    setCentralWidget(area);
    Text1 = new TextArea(area);
    Text1->setObjectName("Text1");
    Text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ui::Place(Text1, 0, 0, 6495, 7695);
    ui::PlaceClient(this, 120, 1530, 7965, 3930, ui::Fit::Shrink);

    connect(FREAD, &QAction::triggered, this, [this] { FREAD_Click(); });
    connect(HAKI, &QAction::triggered, this, [this] { HAKI_Click(); });
    connect(FWRITE, &QAction::triggered, this, [this] { FWRITE_Click(); });
    connect(KENSAKU, &QAction::triggered, this, [this] { KENSAKU_Click(); });
    // However it closes; ending the program drops the editors as they are.
    ui::RunOnClose(this, windows_, [this] {
        mirn::WindowClosed(rec_, ui::Outer(this), mirn::ClosedPlace::AwayFromTheEdges, core_);
    });
}

void SEKOVA7::SetText(const QString& text) { Text1->setPlainText(ToLf(text)); }

QString SEKOVA7::Text() const { return FromDocument(Text1->document()->toRawText()); }

QString SEKOVA7::SelectedText() const { return FromDocument(Text1->textCursor().selectedText()); }

QString SEKOVA7::ProposedName(const QString& caption) {
    if (caption == QStringLiteral("新規")) return QString();
    qsizetype dot = caption.indexOf('.');
    return dot < 0 ? caption : caption.left(dot + 4);
}

void SEKOVA7::PutCaretOnLine(int line) {
    const QTextBlock block = Text1->document()->findBlockByNumber(line);
    if (line < 0 || !block.isValid()) return;
    QTextCursor c(block);
    Text1->setTextCursor(c);
    showCaret_ = true;
}

void SEKOVA7::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (!showCaret_) return;
    showCaret_ = false;
    // Once the text area has its size: lines that wrap take room of their own.
    QTimer::singleShot(0, Text1, [area = Text1] { area->centerCursor(); });
}

void SEKOVA7::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    Form_Resize();
}

void SEKOVA7::Form_Resize() {
    const double width = ui::OuterWidth(this);
    const double height = ui::OuterHeight(this);
    // The 140 and 800 twips the rule takes off were the old frame and menu bar: the text area
    // takes the room below the menu bar that the frame really leaves, at any scale.
    const QSize room = centralWidget()->size();
    if (width > 150) Text1->resize(room.width(), Text1->height());
    if (height > 800) Text1->resize(Text1->width(), room.height());
}

void SEKOVA7::FREAD_Click() {
    windows_.ChooseFileToRead(this);
    ReadFile(rec_.EditorOpenFile);
}

void SEKOVA7::ReadFile(const std::string& path) {
    ui::SetHourglass(this, true);
    // A file that cannot be opened reads as an empty text; one too big to edit whole is not
    // read, and the text stays as it was.
    mirn::EditFile file = mirn::ReadEditFile(path);
    if (file.refused) {
        ui::SetHourglass(this, false);
        ui::MessageBox(this,
                       "大きすぎるため読み込めません(1行 1 MiB、全体 64 MiB まで): " +
                           QFile::decodeName(QByteArray::fromStdString(path)),
                       "ファイルの読み込み", ui::Icon::Exclamation);
        return;
    }
    part_ = ui::FilePart();
    encoding_ = file.encoding;
    bom_ = file.bom;
    lineEnd_ = file.lineEnd();
    ui::ShowEditText(Text1, std::move(file.text));
    ui::SetHourglass(this, false);
}

void SEKOVA7::HAKI_Click() { close(); }

void SEKOVA7::FWRITE_Click() {
    QString name = ui::InputBox(this, "ファィル名を入れてください", "ファイルの保存",
                                ProposedName(windowTitle()));
    if (name.isEmpty()) return;
    // File names are case-sensitive here: the name is used as typed.
    while (SizeOf(name) > 0) {
        if (ui::MessageBox(this, "更新しますか？", "同一ファィルが存在：" + name, ui::Icon::None,
                           ui::Buttons::YesNo) == ui::Answer::Yes)
            break;
        name = ui::InputBox(this, "新ファィル名を入れてください", "新ファィル名の入力", name);
        if (name.isEmpty()) return;
    }

    // Written over the file it is the first lines of, or whose long lines it holds cut, the
    // text would lose the rest. The questions that lose data on "yes" keep it on Enter.
    if (!part_.path.empty() && mirn::SameFile(part_.path, QFile::encodeName(name).toStdString()) &&
        ui::MessageBox(this,
                       part_.lines > part_.shown
                           ? QString("このテキストは %1 行のファイルの最初の %2 行だけです。"
                                     "上書きすると残りの %3 行が失われます。上書きしますか？")
                                 .arg(part_.lines)
                                 .arg(part_.shown)
                                 .arg(part_.lines - part_.shown)
                           : QString("このテキストは長い行を途中までしか持っていません。"
                                     "上書きすると行の残りが失われます。上書きしますか？"),
                       "ファイルの保存", ui::Icon::Exclamation,
                       ui::Buttons::YesNoDefaultNo) != ui::Answer::Yes)
        return;

    const mirn::TextCodec& codec = mirn::CodecFor(encoding_);
    // Marks for bytes are written as those bytes: only characters typed or pasted count.
    const size_t unwritable = ui::CountUnwritable(*Text1->document(), codec);
    if (unwritable > 0 &&
        ui::MessageBox(this,
                       QString("%1で保存できない文字が %2 文字あります。"
                               "%3に置き換えて保存しますか？")
                           .arg(EncodingName(encoding_))
                           .arg(unwritable)
                           .arg(mirn::IsUtf16(encoding_) || encoding_ == mirn::Encoding::Utf8
                                    ? "U+FFFD"
                                    : "〓"),
                       "ファイルの保存", ui::Icon::Exclamation,
                       ui::Buttons::YesNoDefaultNo) != ui::Answer::Yes)
        return;

    const QString why = Write(name);
    if (!why.isEmpty()) {
        ui::MessageBox(this, "ファイルを書き込めません: " + name + "\n" + ui::Reason(why),
                       "ファイルの保存", ui::Icon::Exclamation);
        return;
    }
    close();
}

QString SEKOVA7::Write(const QString& name) {
    const mirn::TextCodec& codec = mirn::CodecFor(encoding_);
    return WriteFile(name, [&](const std::function<bool(std::string_view)>& sink) {
        if (bom_ && !sink(codec.Mark())) return false;
        return ui::WriteDocument(*Text1->document(), codec, lineEnd_, sink);
    });
}

void SEKOVA7::HENSYU_Click(int index) {
    switch (index) {
    case 1:
        ui::ClipboardClear();
        ui::ClipboardSetText(SelectedText());
        Text1->textCursor().removeSelectedText();
        break;
    case 2:
        ui::ClipboardClear();
        ui::ClipboardSetText(SelectedText());
        break;
    case 3:
        Text1->textCursor().insertText(ToLf(ui::ClipboardText()));
        break;
    }
}

void SEKOVA7::KENSAKU_Click() {
    windows_.AskFindKeyword(this, SelectedText());
    if (rec_.FindKeyword.empty()) return;
    if (rec_.FindMode == 0) {
        QTextCursor top = Text1->textCursor();
        top.setPosition(0);
        Text1->setTextCursor(top);
    }
    // Found as every search finds it: folded when the option says so (ガ finds ｶﾞ, two units).
    const auto [at, end] = ui::FindKey(Text(), Q(rec_.FindKeyword),
                                       Text1->textCursor().selectionEnd(), rec_.FoldKeys);
    if (at < 0) return;
    QTextCursor hit = Text1->textCursor();
    hit.setPosition(at);
    hit.setPosition(end, QTextCursor::KeepAnchor);
    Text1->setTextCursor(hit);
}

void SEKOVA7::MarkKeys(const QStringList& more) {
    ui::MarkText(Text1, ui::KeyMarks(Text1->toPlainText(), rec_, more));
}
