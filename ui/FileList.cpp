#include "ui/FileList.h"

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <algorithm>
#include <QFileInfo>
#include "core/engine/walk.h"
#include "ui/Keys.h"

namespace ui {

QString JoinPath(const QString& dir, const QString& name) {
    if (dir.endsWith('/')) return dir + name;
    return dir + '/' + name;
}


FileList::FileList(QWidget* parent) : QListWidget(parent) {
    setObjectName("File1");
    setSelectionKind(Selection::Single);
    fill(QDir::cleanPath(QDir::currentPath()));
    connect(this, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { emit clicked(item->text()); });
}

// Enter on an entry counts as a click; a double click is two clicks already.
void FileList::keyPressEvent(QKeyEvent* e) {
    if (IsEnter(e) && currentItem()) {
        e->accept();
        emit clicked(currentItem()->text());
        return;
    }
    QListWidget::keyPressEvent(e);
}

bool FileList::setPath(const QString& path) {
    QFileInfo fi(path);
    if (!fi.isDir() || !fi.isReadable() || !fi.isExecutable()) return false;
    return fill(QDir::cleanPath(fi.absoluteFilePath()));
}

void FileList::setPattern(const QString& pattern) {
    pattern_ = pattern;
    refresh();
}

void FileList::refresh() { fill(path_); }

bool FileList::fill(const QString& path) {
    // Names are listed as bytes: a name that is no UTF-8 is shown as well as it can be and
    // searched by its own bytes.
    std::vector<std::string> names;
    if (path.isEmpty() || !mirn::ListFiles(QFile::encodeName(path).toStdString(), names))
        return false;
    const std::string pattern = pattern_.toStdString();
    setUpdatesEnabled(false);
    clear();
    for (const std::string& n : names) {
        if (!mirn::NameMatchesPattern(n, pattern)) continue;
        const QByteArray bytes = QByteArray::fromStdString(n);
        auto* it = new QListWidgetItem(QFile::decodeName(bytes), this);
        it->setData(Qt::UserRole, bytes);
    }
    setUpdatesEnabled(true);
    path_ = path;
    return true;
}

void FileList::setSelectionKind(Selection kind) {
    switch (kind) {
    case Selection::Single: setSelectionMode(SingleSelection); break;
    case Selection::Multi: setSelectionMode(MultiSelection); break;
    case Selection::Extended: setSelectionMode(ExtendedSelection); break;
    }
}

QString FileList::fileName() const {
    QListWidgetItem* it = currentItem();
    return it ? it->text() : QString();
}

QByteArray FileList::fileBytesAt(int i) const {
    QListWidgetItem* it = item(i);
    return it ? it->data(Qt::UserRole).toByteArray() : QByteArray();
}

// One selection range: marking entry by entry costs time in proportion to the marks so far.
void FileList::markAll() {
    if (count() == 0) return;
    selectionModel()->select(QItemSelection(model()->index(0, 0), model()->index(count() - 1, 0)),
                             QItemSelectionModel::Select);
}

std::vector<int> FileList::markedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedIndexes()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace ui
