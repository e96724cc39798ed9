// mirn: the application, the one record and the program's windows.
#include <QApplication>
#include <QDir>
#include <cerrno>
#include <cstdio>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/Program.h"
#include "app/program_args.h"
#include "core/engine/replacing_file.h"
#include "core/state/record.h"
#include "core/text/lossless.h"
#include "main/main_window.h"
#include "ui/Services.h"

namespace {

std::vector<std::string> Args(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0), argv + argc);
}

std::string CurrentDir() {
    std::string dir(4096, '\0');
    while (!getcwd(dir.data(), dir.size())) {
        if (errno != ERANGE) return {};
        dir.resize(dir.size() * 2);
    }
    dir.resize(dir.find('\0'));
    return dir;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // As in mirn-find: the batch window's workers grow their heaps in steps of megabytes, not
    // an mprotect per buffer, which takes the lock that every other thread's page fault needs.
    mallopt(M_TOP_PAD, 4 << 20);
#endif
    // A closed descriptor 2 would be the X connection's number, and Qt's warnings would go there.
    mirn::OpenStandardDescriptors();
    if (const std::string why = mirn::PrepareConverters(); !why.empty()) {
        std::fprintf(stderr, "mirn: %s\n", why.c_str());
        return 2;
    }
    // Answered before the QApplication exists: it needs a display, these do not.
    app::ProgramArgs asked = app::ReadProgramArgs(Args(argc, argv));
    if (asked.ask == app::ProgramArgs::Ask::Version) {
        std::fputs("mirn " MIRN_VERSION "\n", stdout);
        return 0;
    }
    if (asked.ask == app::ProgramArgs::Ask::Help) {
        QCoreApplication core(argc, argv);  // where the program runs from, for its help page
        const QString page = ui::HelpPage();
        const QString shown = page.isEmpty() ? page : QDir::cleanPath(page);
        std::fputs(app::HelpText(shown.toStdString()).c_str(), stdout);
        return 0;
    }
    QApplication qt(argc, argv);
    asked = app::ReadProgramArgs(Args(argc, argv));  // what Qt left
    if (asked.ask == app::ProgramArgs::Ask::Error) {
        std::fprintf(stderr, "mirn: %s\nTry 'mirn --help' for more information.\n",
                     asked.error.c_str());
        return 2;
    }
    qt.setApplicationName("mirn");
    qt.setDesktopFileName("jp.mirn.Mirn");  // the desktop entry and the Wayland app id
    qt.setWindowIcon(SEKOVA::ProgramIcon());
    qt.setQuitOnLastWindowClosed(false);  // the main window decides when the program ends
    mirn::Record rec;
    Program program(rec);
    program.Start(app::AbsoluteName(asked.file, CurrentDir()));
    return qt.exec();
}
