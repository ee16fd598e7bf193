#pragma once
// A Qt program ends on SIGTERM, SIGHUP and SIGINT as its Exit command does
// (platform/endsignal.h). Qt Core only, so window-free programs use it too:
//
//   int main(int argc, char** argv) {
//       telvo::platform::WatchEndSignals();         // before anything else
//       QApplication app(argc, argv);
//       ...
//       telvo::ui::EndOnSignal end([&] { window.close(); });
//       return end.exec();
//   }
//
// The Exit command runs once, on the window thread, from an event loop: at
// once when the signal comes while one runs (a dialog's loop too), else as
// soon as one starts, so a signal during start-up is not lost.

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

#include "platform/endsignal.h"

namespace telvo::ui {

class EndOnSignal {
public:
    // Needs the application object.
    explicit EndOnSignal(std::function<void()> exitCommand) : exit_(std::move(exitCommand)) {
        const int fd = platform::WatchEndSignals();
        if (fd < 0) return;
        // Out of start-up's pending-event runs a loop is waited for, without
        // spinning them.
        retry_.setInterval(20);
        QObject::connect(&retry_, &QTimer::timeout, [this] { TryExit(); });
        notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            notifier_->setEnabled(false);  // the descriptor stays readable
            TryExit();
        });
    }
    EndOnSignal(const EndOnSignal&) = delete;
    EndOnSignal& operator=(const EndOnSignal&) = delete;

    // True once the Exit command has run.
    bool Ran() const { return ran_; }

    // The application's event loop. When the Exit command already ran in a
    // loop of start-up (a dialog's), whose end a later exec would not see,
    // the loop runs only what that command left queued and returns.
    int exec() {
        if (ran_) QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        return QCoreApplication::exec();
    }

private:
    void TryExit() {
        if (ran_) return;
        if (QThread::currentThread()->loopLevel() == 0) {
            if (!retry_.isActive()) retry_.start();
            return;
        }
        retry_.stop();
        ran_ = true;
        exit_();
    }

    std::function<void()> exit_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer retry_;
    bool ran_ = false;
};

}  // namespace telvo::ui
