#include "platform/ui/qtsetup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

#include "platform/ui/skins.h"

namespace telvo::ui {

namespace {

using platform::MessageAnswer;
using platform::MessageKind;

QApplication* widgetApp() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

// Windows marked unskinned by their property before they were shown get the
// plain palette as they appear.
class UnskinnedWindowFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow() && w->property(kUnskinnedProperty).toBool() &&
                w->palette().color(QPalette::Window) != skinController().unskinnedPalette().color(QPalette::Window))
                markUnskinned(w);
        }
        return false;
    }
};

MessageAnswer answerOf(QMessageBox::StandardButton button, const platform::MessageRequest& request) {
    switch (button) {
        case QMessageBox::Ok: return MessageAnswer::Ok;
        case QMessageBox::Yes: return MessageAnswer::Yes;
        case QMessageBox::No: return MessageAnswer::No;
        case QMessageBox::Cancel: return MessageAnswer::Cancel;
        default:
            // Closed some other way: the safe answer.
            if (request.withCancel) return MessageAnswer::Cancel;
            return request.kind == MessageKind::Confirmation ? MessageAnswer::No : MessageAnswer::Ok;
    }
}

}  // namespace

MessageAnswer askWithMessageBox(const platform::MessageRequest& request) {
    QApplication* app = widgetApp();
    if (!app) return platform::showMessageOnConsole(request);
    if (QThread::currentThread() != app->thread()) {
        // Widgets live on the window thread only; the asking thread waits.
        MessageAnswer answer = MessageAnswer::Cancel;
        QMetaObject::invokeMethod(app, [&] { answer = askWithMessageBox(request); }, Qt::BlockingQueuedConnection);
        return answer;
    }

    QMessageBox box;
    switch (request.kind) {
        case MessageKind::Information: box.setIcon(QMessageBox::Information); break;
        case MessageKind::Warning: box.setIcon(QMessageBox::Warning); break;
        case MessageKind::Error: box.setIcon(QMessageBox::Critical); break;
        case MessageKind::Confirmation: box.setIcon(QMessageBox::Question); break;
    }
    const QString caption = QString::fromStdString(request.caption);
    box.setWindowTitle(caption.isEmpty() ? QApplication::applicationDisplayName() : caption);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(request.text));
    QMessageBox::StandardButtons buttons =
        request.kind == MessageKind::Confirmation ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
    if (request.withCancel) buttons |= QMessageBox::Cancel;
    box.setStandardButtons(buttons);
    box.setDefaultButton(request.kind == MessageKind::Confirmation ? QMessageBox::Yes : QMessageBox::Ok);
    box.setEscapeButton(request.withCancel ? QMessageBox::Cancel
                        : request.kind == MessageKind::Confirmation ? QMessageBox::No
                                                                   : QMessageBox::Ok);
    box.exec();
    return answerOf(box.standardButton(box.clickedButton()), request);
}

void runPendingEvents() {
    static thread_local bool running = false;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || running || QThread::currentThread() != app->thread()) return;
    running = true;
    struct Reset {
        ~Reset() { running = false; }
    } reset;
    QCoreApplication::processEvents(QEventLoop::AllEvents, kPendingEventsMs);
}

void setUpQtProgram(QApplication& app) {
    platform::setMessageHook(askWithMessageBox);
    platform::setProcessPendingEventsHook(runPendingEvents);
    constexpr const char* kFilterName = "telvoUnskinnedWindowFilter";
    if (!app.findChild<QObject*>(kFilterName, Qt::FindDirectChildrenOnly)) {
        auto* filter = new UnskinnedWindowFilter(&app);
        filter->setObjectName(kFilterName);
        app.installEventFilter(filter);
    }
    skinController().apply();
}

}  // namespace telvo::ui
