// telvosnip: the screen capture window. It reads no argument; any given is
// ignored.

#include <QApplication>

#include "platform/endsignal.h"
#include "platform/ui/endsignal.h"
#include "platform/ui/funcsskin.h"
#include "platform/ui/qtsetup.h"
#include "snip/snipwindow.h"

int main(int, char** argv) {
    telvo::platform::WatchEndSignals();
    // Qt sees only the program's name: no argument of ours becomes a Qt option.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName("TelvoSnip");
    telvo::ui::setUpQtProgram(app);
    telvo::skinloader::LoadSkinSetting();
    telvo::snip::SnipWindow window;
    telvo::ui::EndOnSignal end([&window] {
        window.close();
        QApplication::quit();
    });
    window.show();
    return end.exec();
}
