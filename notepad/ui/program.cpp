#include "notepad/ui/program.h"

#include <QApplication>
#include <QTimer>

#include "notepad/core.h"
#include "notepad/ui/mainwindow.h"
#include "platform/endsignal.h"
#include "platform/ui/endsignal.h"
#include "platform/ui/modalclose.h"
#include "platform/ui/qtsetup.h"

namespace telvo::notepad {

int RunTelvoEditor(int argc, char** argv, EditorDialogs& dialogs,
                   const std::function<void(TfrmEditorMain&)>& started) {
    platform::WatchEndSignals();
    // The path is ours before Qt looks at the arguments: "-reverse" or
    // "-style" is a document name here. Qt sees only the program's name.
    const QString argument = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    // Boxes without a caption of their own wear it.
    QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
    ui::setUpQtProgram(app);
    // Watched before the window opens its document: an end while a box of
    // the opening is up closes the box, and the start ends there.
    TfrmEditorMain* shown = nullptr;
    ui::EndOnSignal end([&] {
        if (shown) {
            EndSession(*shown, [] { QApplication::quit(); });
        } else {
            ui::closeModalWindows();
            QApplication::quit();
        }
    });
    TfrmEditorMain window(argument, dialogs);
    if (end.Ran()) window.StopForSessionEnd();
    shown = &window;
    window.show();
    if (started) started(window);
    return end.exec();
}

void EndSession(TfrmEditorMain& window, std::function<void()> closed) {
    window.StopForSessionEnd();
    ui::closeModalWindows();
    QTimer::singleShot(0, &window, [&window, closed = std::move(closed)] {
        window.close();
        if (closed) closed();
    });
}

}  // namespace telvo::notepad
