// telvoeditor for the program tests, the real program on a document with
// text typed at its end:
//   driver <document>          prints "typed" once the text is in
//   driver <document> close    then closes the window: prints "asked" when
//                              the save question shows, and leaves it open

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <cstdio>
#include <string>

#include "notepad/ui/dialogs.h"
#include "notepad/ui/mainwindow.h"
#include "notepad/ui/program.h"

namespace {

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The real dialogs; the save question says when it is up.
class TellingDialogs : public telvo::notepad::WidgetDialogs {
public:
    telvo::notepad::Answer Ask(QWidget* parent, const QString& caption, const QString& text) override {
        QTimer::singleShot(0, [] { Say("asked"); });
        return WidgetDialogs::Ask(parent, caption, text);
    }
};

}  // namespace

int main(int argc, char** argv) {
    using namespace telvo::notepad;
    if (argc != 2 && argc != 3) return 2;
    const bool close = argc == 3 && std::string(argv[2]) == "close";
    TellingDialogs dialogs;
    char* args[] = {argv[0], argv[1], nullptr};
    return RunTelvoEditor(2, args, dialogs, [close](TfrmEditorMain& w) {
        w.Editor->moveCursor(QTextCursor::End);
        for (const QChar ch : QStringLiteral("unsaved")) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(w.Editor, &press);
        }
        Say("typed");
        if (close) QTimer::singleShot(0, &w, [&w] { w.close(); });
    });
}
