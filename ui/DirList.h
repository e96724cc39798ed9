// A directory list: the path with its ancestors from the root down, then its subdirectories.
// Activating an entry (double click, Enter) moves there.
#pragma once

#include <QListWidget>
#include <QString>

namespace ui {

class DirList : public QListWidget {
    Q_OBJECT
public:
    // Starts at the working directory.
    explicit DirList(QWidget* parent = nullptr);

    // True when `path` is a directory whose entries can be read.
    static bool CanShow(const QString& path);

    // Absolute, without a trailing "/" except for the root.
    QString path() const { return path_; }
    // Moves to `path` (relative to the working directory when not absolute) and emits
    // changed(). Returns false, leaving the list as it was, when it cannot be read.
    bool setPath(const QString& path);
    // Reads the subdirectories again.
    void refresh();

signals:
    void changed(const QString& path);

private:
    bool fill(const QString& path);
    QString path_;
};

}  // namespace ui
