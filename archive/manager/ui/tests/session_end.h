#pragma once
// The end of the session brought to the main window as the program brings
// it (EndSession) while a question is open, with what the window still
// showed afterwards.
//
//   SessionEndWatch end(w);       // ends the session at the first dialog shown
//   w.ExtractCommand();
//   ASSERT_TRUE(end.WaitClosed());
//   EXPECT_TRUE(end.late.isEmpty());

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include "archive/manager/ui/mainwindow.h"
#include "archive/manager/ui/program.h"
#include "platform/hooks.h"

namespace telvo::zipman {

class SessionEndWatch : public QObject {
public:
    // Ends the session once the first dialog shows (unless atFirstDialog is
    // false: then EndNow does). Boxes asked through platform::showMessage
    // after the end are recorded in late as well, and answered as closed.
    explicit SessionEndWatch(TfrmMain& window, bool atFirstDialog = true)
        : window_(window), atFirstDialog_(atFirstDialog) {
        qApp->installEventFilter(this);
        platform::setMessageHook([this](const platform::MessageRequest& r) {
            if (ended) late << QString::fromStdString(r.text);
            return r.kind == platform::MessageKind::Confirmation ? platform::MessageAnswer::No
                                                                 : platform::MessageAnswer::Ok;
        });
    }
    ~SessionEndWatch() override {
        qApp->removeEventFilter(this);
        platform::setMessageHook({});
    }

    void EndNow() {
        ended = true;
        EndSession(window_, [this] { closed = true; });
    }
    // Bounded: a window that waits for the user fails the test.
    bool WaitClosed() { return QTest::qWaitFor([this] { return closed; }, 60000); }

    QStringList asked;  // the dialog open when the session ended
    QStringList late;   // dialogs and boxes shown after it
    bool ended = false, closed = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* dialog = qobject_cast<QDialog*>(object);
        if (!dialog || event->type() != QEvent::Show) return false;
        // Once its loop runs: the session ends while it is open; a dialog
        // after the end is recorded and closed as the user would.
        QTimer::singleShot(0, dialog, [this, dialog = QPointer<QDialog>(dialog)] {
            if (!dialog || !dialog->isVisible()) return;
            if (!ended && atFirstDialog_) {
                asked << dialog->windowTitle();
                EndNow();
            } else if (ended) {
                late << dialog->windowTitle();
                dialog->reject();
            }
        });
        return false;
    }

private:
    TfrmMain& window_;
    bool atFirstDialog_;
};

}  // namespace telvo::zipman
