// telvoquickzip <list file> <command> [<folder>]: started by the shell
// menu; shows the zip or unzip dialog, or does its work at once.

#include <QApplication>
#include <string>
#include <vector>

#include "platform/endsignal.h"
#include "platform/ui/endsignal.h"
#include "platform/ui/funcsskin.h"
#include "platform/ui/modalclose.h"
#include "platform/ui/qtsetup.h"
#include "quickzip/dialogs.h"

int main(int argc, char** argv) {
    telvo::platform::WatchEndSignals();
    // Qt sees only the program's name: a path such as "-reverse" stays ours.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName("TelvoQuickZip");
    telvo::ui::setUpQtProgram(app);
    telvo::skinloader::LoadSkinSetting();
    // The session's end is the dialogs' Cancel: a running extraction stops,
    // and no question or message waits for an answer afterwards.
    telvo::ui::EndOnSignal end([] {
        telvo::ui::closeModalWindows();
        QApplication::quit();
    });
    const std::vector<std::string> args(argv + 1, argv + argc);
    telvo::quickzip::WidgetDialogs dialogs;
    return telvo::quickzip::RunQuickZip(args, dialogs);
}
