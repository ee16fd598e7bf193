// telvoquickzip <list file> <command> [<folder>]: started by the shell
// menu; shows the zip or unzip dialog, or does its work at once.

#include <QApplication>
#include <string>
#include <vector>

#include "platform/ui/funcsskin.h"
#include "platform/ui/qtsetup.h"
#include "quickzip/dialogs.h"

int main(int argc, char** argv) {
    // Qt sees only the program's name: a path such as "-reverse" stays ours.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName("TelvoQuickZip");
    telvo::ui::setUpQtProgram(app);
    telvo::skinloader::LoadSkinSetting();
    const std::vector<std::string> args(argv + 1, argv + argc);
    telvo::quickzip::WidgetDialogs dialogs;
    return telvo::quickzip::RunQuickZip(args, dialogs);
}
