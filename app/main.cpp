// mirn: the application, the one record and the main window.
#include <QApplication>

#include "core/state/record.h"
#include "main/SEKOVA.h"
#include "main/Windows.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("mirn");
    app.setDesktopFileName("jp.mirn.Mirn");  // the desktop entry and the Wayland app id
    app.setWindowIcon(SEKOVA::ProgramIcon());
    app.setQuitOnLastWindowClosed(false);  // the main window decides when the program ends
    mirn::Record rec;
    Windows windows(rec);
    SEKOVA main(windows);
    main.Start();
    return app.exec();
}
