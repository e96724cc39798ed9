/*
 * Lists the root paths of file systems in a combo box, where the item text itself is the drive. A
 * user's pick and a call to setDrive() both end in changed(), while refresh() rebuilds the items
 * silently.
 */
#include "ui/DriveList.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>

namespace ui {

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
    setObjectName("Drive1");
    refresh();
    {
        QSignalBlocker block(this);
        setCurrentIndex(indexOfRoot(DriveOf(QDir::currentPath())));
    }
    connect(this, &QComboBox::activated, this, [this] { emit changed(drive()); });
}

QString DriveList::DriveOf(const QString& path) {
    if (path.isEmpty()) return QString();
    QStorageInfo info(QFileInfo(path).absoluteFilePath());
    return info.isValid() ? info.rootPath() : QString();
}

QString DriveList::drive() const { return currentText(); }

bool DriveList::setDrive(const QString& path) {
    QString root = DriveOf(path);
    if (root.isEmpty()) return false;
    {
        // The blocker silences this object's own changed() too, so its scope must close before the
        // emit below.
        QSignalBlocker block(this);
        setCurrentIndex(indexOfRoot(root));
    }
    emit changed(root);
    return true;
}

void DriveList::refresh() {
    QString keep = drive();
    QStringList roots{QStringLiteral("/")};
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (v.isValid() && v.isReady()) roots << v.rootPath();
    }
    // The current drive stays listed even if it is no longer among the mounted volumes.
    if (!keep.isEmpty()) roots << keep;
    // unique() drops only neighbouring duplicates, and indexOfRoot() relies on this order when
    // inserting.
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    QSignalBlocker block(this);
    clear();
    addItems(roots);
    if (!keep.isEmpty()) setCurrentIndex(indexOfRoot(keep));
}

// A file system mounted after the list was read is added in its sorted place.
int DriveList::indexOfRoot(const QString& root) {
    int i = findText(root, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0) return i;
    // With "/", "/home" and "/usr" listed, "/mnt" goes in at index 2.
    int at = 0;
    while (at < count() && itemText(at) < root) ++at;
    insertItem(at, root);
    return at;
}

}  // namespace ui
