// telvoquickzip for the program tests: the real program, which also says on
// its output each window it shows, once that window waits for the user:
//
//   shown PID: TITLE: TEXT      (TEXT: a message box's text, else empty)
//
//   driver [--click CAPTION] <list file> <command> [<folder>]
//
// With --click, the first window that holds a button of that caption gets
// it clicked, once, after its line. Mail goes to a recording launcher.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/launcher.h"
#include "quickzip/dialogs.h"

namespace {

class ShownWindows : public QObject {
public:
    explicit ShownWindows(QString click) : click_(std::move(click)) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* dialog = qobject_cast<QDialog*>(object);
        if (!dialog || event->type() != QEvent::Show) return false;
        // Said once its loop runs, so a signal then meets the open window.
        QTimer::singleShot(0, dialog, [this, dialog = QPointer<QDialog>(dialog)] {
            if (!dialog || !dialog->isVisible()) return;
            auto* box = qobject_cast<QMessageBox*>(dialog.data());
            const std::string line = "shown " + std::to_string(::getpid()) + ": " +
                                     dialog->windowTitle().toStdString() + ": " +
                                     (box ? box->text().toStdString() : std::string());
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            if (click_.isEmpty()) return;
            for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
                if (button->text() == click_) {
                    click_.clear();
                    QTimer::singleShot(0, button, [button] { button->click(); });
                    return;
                }
        });
        return false;
    }

private:
    QString click_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args{argv[0]};
    QString click;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--click") {
        click = QString::fromLocal8Bit(argv[2]);
        first = 3;
    }
    for (int i = first; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    telvo::platform::SetLauncher(std::make_shared<telvo::platform::RecordingLauncher>());
    std::unique_ptr<ShownWindows> shown;
    return telvo::quickzip::RunTelvoQuickZip(int(args.size()) - 1, args.data(), [&] {
        shown = std::make_unique<ShownWindows>(click);
        qApp->installEventFilter(shown.get());
    });
}
