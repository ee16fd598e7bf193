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
    ui::EndOnSignal end([&] { EndSession(window, [] { QApplication::quit(); }); });
    if (started) started(window);
    return end.exec();
}

void EndSession(TfrmMain& window, std::function<void()> closed) {
    // The runs are stopped first, so that closing a question lets no run
    // go on to ask the next one.
    window.StopForSessionEnd();
    ui::closeModalWindows();
    QTimer::singleShot(0, &window, [&window, closed = std::move(closed)] {
        window.close();
        if (closed) closed();
    });
}

}  // namespace telvo::zipman
