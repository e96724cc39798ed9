#include "ui/Services.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

namespace ui {

void SetHourglass(QWidget* window, bool on) {
    if (!window) return;
    if (on)
        window->setCursor(Qt::WaitCursor);
    else
        window->unsetCursor();
}

void ClipboardClear() { QApplication::clipboard()->clear(); }
void ClipboardSetText(const QString& text) { QApplication::clipboard()->setText(text); }
QString ClipboardText() { return QApplication::clipboard()->text(); }

bool StartProgram(const QString& commandLine, const QStringList& args) {
    QStringList words = QProcess::splitCommand(commandLine);
    if (words.isEmpty()) return false;
    QString program = words.takeFirst();
    return QProcess::startDetached(program, words + args);
}

namespace {

QString HelpPage() {
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& p : {dir + "/mirn-help.html", dir + "/../share/mirn/mirn-help.html"})
        if (QFileInfo(p).isFile()) return p;
    return QString();
}

}  // namespace

void ShowHelp(QWidget* owner) {
    const QString page = HelpPage();
    if (page.isEmpty()) return;
    // One viewer per owner, reused while it lives; it never holds the program open.
    auto* viewer = owner ? owner->findChild<QTextBrowser*>("HelpViewer") : nullptr;
    if (!viewer) {
        viewer = new QTextBrowser(owner);
        viewer->setObjectName("HelpViewer");
        viewer->setWindowFlag(Qt::Window);
        viewer->setAttribute(Qt::WA_QuitOnClose, false);
        viewer->setWindowTitle("MIRN ヘルプ");
        viewer->resize(640, 560);
        viewer->setSource(QUrl::fromLocalFile(page));
    }
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

}  // namespace ui
