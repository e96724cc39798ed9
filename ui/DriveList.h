// A drive list: the roots of the mounted file systems. A path's drive is the root of the file
// system that holds it.
#pragma once

#include <QComboBox>
#include <QString>

namespace ui {

class DriveList : public QComboBox {
    Q_OBJECT
public:
    // Starts at the drive of the working directory.
    explicit DriveList(QWidget* parent = nullptr);

    // The root of the file system holding `path`, or "" when there is no such path.
    static QString DriveOf(const QString& path);

    QString drive() const;
    // Moves to the drive of `path` (a root or any path on it) and emits changed(), also when it
    // was the drive already. Returns false, changing nothing, when `path` does not exist.
    bool setDrive(const QString& path);
    // Reads the mounted file systems again, keeping the current drive.
    void refresh();

signals:
    // The drive was set by the program or picked by the user.
    void changed(const QString& drive);

private:
    int indexOfRoot(const QString& root);
};

}  // namespace ui
