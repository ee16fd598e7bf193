#include "archive/manager/ui/program.h"

#include <QApplication>
#include <QTimer>
#include <string>
#include <vector>

#include "archive/manager/listing.h"
#include "archive/manager/ui/mainwindow.h"
#include "platform/endsignal.h"
#include "platform/ui/endsignal.h"
#include "platform/ui/funcsskin.h"
#include "platform/ui/modalclose.h"
#include "platform/ui/qtsetup.h"

namespace telvo::zipman {

int RunTelvoZip(int argc, char** argv, const std::function<void(TfrmMain&)>& started) {
    platform::WatchEndSignals();
    // Qt sees only the program's name: an archive named "-reverse" stays ours.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName("TelvoZip");
    ui::setUpQtProgram(app);
    skinloader::LoadSkinSetting();
    const std::vector<std::string> args(argv + 1, argv + argc);
    TfrmMain window(ReadCommandLine(args));
    window.show();
    // The session's end is File > Exit. Open questions are closed first, and
    // the window closes once their loops have returned: its wait for a
    // running job needs their answers.
    ui::EndOnSignal end([&] {
        ui::closeModalWindows();
        QTimer::singleShot(0, &window, [&] {
            window.close();
            QApplication::quit();
        });
    });
    if (started) started(window);
    return end.exec();
}

}  // namespace telvo::zipman
