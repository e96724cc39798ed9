/*
 * Shows a directory as a flat list of its ancestors, itself and its subdirectories, each row
 * carrying its full path as item data. Activating a row sends that path through setPath(), which
 * checks it, has fill() rebuild the rows and then emits changed(). The constructor and refresh()
 * call fill() directly and so emit nothing.
 */
#include "ui/DirList.h"

#include <QDir>
#include <QFileInfo>
#include <QStyle>

namespace ui {
namespace {

constexpr int kPathRole = Qt::UserRole;

QString Clean(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

DirList::DirList(QWidget* parent) : QListWidget(parent) {
    setObjectName("Dir1");
    if (!fill(Clean(QDir::currentPath()))) fill(QStringLiteral("/"));
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // An entry that can no longer be read leaves the list where it is.
        if (item) setPath(item->data(kPathRole).toString());
    });
}

bool DirList::CanShow(const QString& path) {
    if (path.isEmpty()) return false;
    QFileInfo fi(path);
    return fi.isDir() && fi.isReadable() && fi.isExecutable();
}

bool DirList::setPath(const QString& path) {
    if (!CanShow(path)) return false;
    if (!fill(Clean(path))) return false;
    emit changed(path_);
    return true;
}

void DirList::refresh() { fill(path_); }

bool DirList::fill(const QString& path) {
    QDir dir(path);
    // Checked before clear(), so a failure leaves both the rows and path_ as they were.
    if (!dir.exists() || !dir.isReadable()) return false;
    QStringList subdirs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                        QDir::Name | QDir::IgnoreCase);

    QStringList chain;  // root first
    // Climbs parent by parent, prepending each; the root ends the loop, being its own parent.
    for (QString p = path;;) {
        chain.prepend(p);
        QString up = QFileInfo(p).path();
        if (up == p || p == QStringLiteral("/")) break;
        p = up;
    }

    clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    int depth = 0;
    for (const QString& p : chain) {
        QString name = p == QStringLiteral("/") ? p : QFileInfo(p).fileName();
        // Two spaces per level: "/usr/lib" gives "/", "  usr" and "    lib", and its
        // subdirectories get six.
        auto* item = new QListWidgetItem(open, QString(depth * 2, ' ') + name, this);
        item->setData(kPathRole, p);
        ++depth;
    }
    // The last row so far is the directory itself, taken before its subdirectories follow.
    QListWidgetItem* current = item(count() - 1);
    for (const QString& name : subdirs) {
        auto* item = new QListWidgetItem(closed, QString(depth * 2, ' ') + name, this);
        item->setData(kPathRole, dir.filePath(name));
    }
    setCurrentItem(current);
    path_ = path;
    return true;
}

}  // namespace ui
