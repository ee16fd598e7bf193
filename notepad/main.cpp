// telvoeditor [path]: the editor on one document. Telvo starts it with the
// path of a note, template or merge document as its one argument.

#include <QApplication>

#include "notepad/ui/mainwindow.h"
#include "platform/endsignal.h"
#include "platform/ui/endsignal.h"
#include "platform/ui/modalclose.h"
#include "platform/ui/qtsetup.h"

int main(int argc, char** argv) {
    telvo::platform::WatchEndSignals();
    // The path is ours before Qt looks at the arguments: "-reverse" or
    // "-style" is a document name here. Qt sees only the program's name.
    const QString argument = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName("TelvoEditor");
    telvo::ui::setUpQtProgram(app);
    telvo::notepad::WidgetDialogs dialogs;
    telvo::ui::EndOnSignal end([] {
        telvo::ui::closeModalWindows();
        QApplication::quit();
    });
    telvo::notepad::TfrmEditorMain window(argument, dialogs);
    window.show();
    return end.exec();
}
