// A file list: the files of one directory whose names match a pattern, in the order of names.
// Patterns match without regard to case; "*.*" lists every file, also names without a dot.
#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>
#include <vector>

namespace ui {

// `dir` + "/" + `name`, with no second "/" when `dir` already ends in one (the root).
QString JoinPath(const QString& dir, const QString& name);

class FileList : public QListWidget {
    Q_OBJECT
public:
    // Single: one entry selected. Multi: each click toggles the mark of an entry.
    // Extended: click, Shift and Ctrl clicks as usual.
    enum class Selection { Single, Multi, Extended };

    // Starts at the working directory with the pattern "*.*".
    explicit FileList(QWidget* parent = nullptr);

    QString path() const { return path_; }
    // Lists the files of `path`. Returns false, leaving the list as it was, when the
    // directory cannot be read.
    bool setPath(const QString& path);
    QString pattern() const { return pattern_; }
    void setPattern(const QString& pattern);
    // Reads the directory again (files may have come or gone).
    void refresh();

    void setSelectionKind(Selection kind);

    // The name of the current entry, "" when there is none.
    QString fileName() const;
    // The name's own bytes, as the folder holds them.
    QByteArray fileBytesAt(int i) const;
    // Marks every entry at once.
    void markAll();
    // Rows of the marked entries, in list order.
    std::vector<int> markedRows() const;

signals:
    // An entry was clicked or activated with Enter; `name` is its file name.
    void clicked(const QString& name);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool fill(const QString& path);
    QString path_;
    QString pattern_ = QStringLiteral("*.*");
};

}  // namespace ui
