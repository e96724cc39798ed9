// SEKOVA7: the built-in text editor, one independent window per opening. Its caption is the
// name proposed when saving; closing stores its geometry as the default for new windows.
#pragma once

#include <QMainWindow>

#include <string>

#include "core/state/record.h"
#include "core/state/window_services.h"
#include "core/text/encoding.h"
#include "core/text/lossless.h"
#include "ui/Navigator.h"

class QAction;
class QMenu;
class QPlainTextEdit;

class SEKOVA7 : public QMainWindow {
    Q_OBJECT
public:
    SEKOVA7(mirn::Record& rec, mirn::WindowServices& core, ui::Navigator& windows);
    // Replaces the whole text; CR LF, LF and lone CR all end a line.
    void SetText(const QString& text);
    // The text with "\n" line ends.
    QString Text() const;
    // Replaces the text with the file's, kept so that saving writes back what was not changed.
    void ReadFile(const std::string& path);
    // The text is the first lines of a longer file: saving it over that file asks first. Reading
    // a file ends this.
    void HoldsPartOf(const ui::FilePart& part) { part_ = part; }
    // The caret at the start of line `line` (0-based), scrolled into view when the window shows;
    // -1, or a line past the last, leaves it at the top.
    void PutCaretOnLine(int line);
    // Marks where the record's plain keys, and `more`, stand in the text (opened at a hit).
    void MarkKeys(const QStringList& more);
    // Writes the text to `name` as saving does, without a question; returns why it failed, or
    // "" when written.
    QString Write(const QString& name);

    // The save name proposed for a caption: "新規" proposes nothing, and a name with a period
    // keeps only three characters after its first period.
    static QString ProposedName(const QString& caption);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void FREAD_Click();
    void HAKI_Click();
    void FWRITE_Click();
    void HENSYU_Click(int index);
    void KENSAKU_Click();
    void Form_Resize();
    QString SelectedText() const;

    mirn::Record& rec_;
    mirn::WindowServices& core_;
    ui::Navigator& windows_;
    // How the last file read is laid out; a new text, or one from a hit or a batch, is CP932
    // with CR LF.
    mirn::Encoding encoding_ = mirn::Encoding::Cp932;
    bool bom_ = false;
    mirn::LineEnd lineEnd_ = mirn::LineEnd::CrLf;
    ui::FilePart part_;  // path "" when the text is no part of a file
    bool showCaret_ = false;  // the caret is to be scrolled into view at the first showing
    QPlainTextEdit* Text1;
    QMenu* FILE;
    QAction* FREAD;
    QAction* HAKI;
    QAction* FWRITE;
    QMenu* HENSYUMAST;
    QAction* KENSAKU;
};
