#include "ui/Services.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include "ui/Twips.h"

namespace ui {

void SetHourglass(QWidget* window, bool on) {
    // The pointer of the window, and of the whole program while it is busy: a search holds the
    // event loop, so the pointer may stand over any window.
    static bool overridden = false;
    if (on && !overridden) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        overridden = true;
    } else if (!on && overridden) {
        QApplication::restoreOverrideCursor();
        overridden = false;
    }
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
    // Quotes group words as a shell would read them, but nothing else of a shell applies:
    // ";", "$(...)" and backquotes are plain characters of an argument.
    QStringList words = QProcess::splitCommand(commandLine);
    if (words.isEmpty() || words.first().isEmpty()) return false;
    QString program = words.takeFirst();
    return QProcess::startDetached(program, words + args);
}

QString HelpPage() {
    // Beside the program in a build tree; where the install put it otherwise.
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& p :
         {dir + "/mirn-help.html", dir + "/" MIRN_HELP_FROM_BIN "/mirn-help.html"})
        if (QFileInfo(p).isFile()) return p;
    return QString();
}

void ShowHelp(QWidget* owner, const QString& page) {
    if (page.isEmpty() || !QFileInfo(page).isFile()) return;
    // One viewer per owner, reused while it lives.
    static QPointer<QTextBrowser> ownerless;
    QTextBrowser* viewer =
        owner ? owner->findChild<QTextBrowser*>("HelpViewer", Qt::FindDirectChildrenOnly)
              : ownerless.data();
    if (!viewer) {
        viewer = new QTextBrowser(owner);
        viewer->setObjectName("HelpViewer");
        viewer->setWindowFlag(Qt::Window);
        viewer->setAttribute(Qt::WA_QuitOnClose, false);
        viewer->setWindowTitle("MIRN ヘルプ");
        // Below its owner, so that the owner's buttons stay in reach; its text scrolls, so on a
        // small screen it is made smaller rather than pushed over the owner.
        ui::KeepOnScreen(viewer, ui::Fit::Shrink);
        ui::SetOuterHeight(viewer, 9000);
        ui::SetOuterWidth(viewer, 10200);
        if (owner) {
            ui::SetOuterTop(viewer, ui::OuterTop(owner) + ui::OuterHeight(owner) + 120);
            ui::SetOuterLeft(viewer, ui::OuterLeft(owner));
        }
        if (!owner) {
            viewer->setAttribute(Qt::WA_DeleteOnClose);
            ownerless = viewer;
        }
    }
    viewer->setSource(QUrl::fromLocalFile(page));
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

}  // namespace ui
