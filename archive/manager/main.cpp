// telvozip [archive]: the archive manager. Telvo starts it with the
// new-archive word; the desktop's "Open with" and the shell menu with an
// archive path (the shell menu adds a command number and a folder).

#include <QApplication>
#include <string>
#include <vector>

#include "archive/manager/listing.h"
#include "archive/manager/ui/mainwindow.h"
#include "platform/ui/funcsskin.h"
#include "platform/ui/qtsetup.h"

int main(int argc, char** argv) {
    // Qt sees only the program's name: an archive named "-reverse" stays ours.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName("TelvoZip");
    telvo::ui::setUpQtProgram(app);
    telvo::skinloader::LoadSkinSetting();
    const std::vector<std::string> args(argv + 1, argv + argc);
    telvo::zipman::TfrmMain window(telvo::zipman::ReadCommandLine(args));
    window.show();
    return app.exec();
}
