#include "ui/FileList.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QRegularExpression>

namespace ui {

QString JoinPath(const QString& dir, const QString& name) {
    if (dir.endsWith('/')) return dir + name;
    return dir + '/' + name;
}

namespace {

bool MatchOne(const QString& name, const QString& pattern) {
    if (pattern == QStringLiteral("*") || pattern == QStringLiteral("*.*")) return true;
    QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                              pattern, QRegularExpression::UnanchoredWildcardConversion),
                          QRegularExpression::CaseInsensitiveOption);
    QRegularExpression anchored(QRegularExpression::anchoredPattern(re.pattern()),
                                re.patternOptions());
    if (anchored.match(name).hasMatch()) return true;
    // "memo.*" lists "memo" as well, as the old lists did.
    if (pattern.endsWith(QStringLiteral(".*")) && !name.contains('.'))
        return MatchOne(name, pattern.chopped(2));
    return false;
}

}  // namespace

bool MatchesPattern(const QString& name, const QString& pattern) {
    const QStringList parts = pattern.split(';', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return MatchOne(name, QStringLiteral("*.*"));
    for (const QString& p : parts) {
        if (MatchOne(name, p.trimmed())) return true;
    }
    return false;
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
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && currentItem()) {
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
    QDir dir(path);
    if (path.isEmpty() || !dir.exists() || !dir.isReadable()) return false;
    // Regular files and links to them; devices and pipes are no text files.
    QStringList names = dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    QStringList shown;
    for (const QString& n : names) {
        if (MatchesPattern(n, pattern_)) shown << n;
    }
    clear();
    addItems(shown);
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

QString FileList::fileAt(int i) const {
    QListWidgetItem* it = item(i);
    return it ? it->text() : QString();
}

bool FileList::isSelected(int i) const {
    QListWidgetItem* it = item(i);
    return it && it->isSelected();
}

void FileList::setSelected(int i, bool on) {
    if (QListWidgetItem* it = item(i)) it->setSelected(on);
}

QStringList FileList::selectedFiles() const {
    QStringList out;
    for (int i = 0; i < count(); ++i) {
        if (item(i)->isSelected()) out << item(i)->text();
    }
    return out;
}

}  // namespace ui
