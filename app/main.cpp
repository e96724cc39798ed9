// mirn: the application, the one record and the program's windows.
#include <QApplication>

#include "app/Program.h"
#include "core/state/record.h"
#include "main/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("mirn");
    app.setDesktopFileName("jp.mirn.Mirn");  // the desktop entry and the Wayland app id
    app.setWindowIcon(SEKOVA::ProgramIcon());
    app.setQuitOnLastWindowClosed(false);  // the main window decides when the program ends
    mirn::Record rec;
    Program program(rec);
    program.Start();
    return app.exec();
}
