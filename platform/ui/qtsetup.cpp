#include "platform/ui/qtsetup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QMessageBox>
#include <QThread>
#include <QWidget>
#include <memory>

#include "platform/endsignal.h"
#include "platform/ui/onscreen.h"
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
    // Once the session has ended nobody answers a box, and waiting for one
    // would keep the program from ending.
    if (!app || platform::EndSignalled()) return platform::showMessageOnConsole(request);
    if (QThread::currentThread() != app->thread()) {
        // Widgets live on the window thread only; the asking thread waits.
        MessageAnswer answer = MessageAnswer::Cancel;
        QMetaObject::invokeMethod(app, [&] { answer = askWithMessageBox(request); }, Qt::BlockingQueuedConnection);
        return answer;
    }

    auto box = std::make_unique<QMessageBox>();
    switch (request.kind) {
        case MessageKind::Information: box->setIcon(QMessageBox::Information); break;
        case MessageKind::Warning: box->setIcon(QMessageBox::Warning); break;
        case MessageKind::Error: box->setIcon(QMessageBox::Critical); break;
        case MessageKind::Confirmation: box->setIcon(QMessageBox::Question); break;
    }
    const QString caption = QString::fromStdString(request.caption);
    box->setWindowTitle(caption.isEmpty() ? QApplication::applicationDisplayName() : caption);
    box->setTextFormat(Qt::PlainText);
    // Messages break their lines with CR alone; a plain label breaks on LF.
    box->setText(QString::fromStdString(request.text).replace("\r\n", "\n").replace('\r', '\n'));
    QMessageBox::StandardButtons buttons =
        request.kind == MessageKind::Confirmation ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
    if (request.withCancel) buttons |= QMessageBox::Cancel;
    box->setStandardButtons(buttons);
    box->setDefaultButton(request.kind != MessageKind::Confirmation ? QMessageBox::Ok
                          : request.defaultNo                         ? QMessageBox::No
                                                                      : QMessageBox::Yes);
    box->setEscapeButton(request.withCancel ? QMessageBox::Cancel
                         : request.kind == MessageKind::Confirmation ? QMessageBox::No
                                                                    : QMessageBox::Ok);
    if (request.aside && request.kind != MessageKind::Confirmation) {
        // It keeps no program running once its windows are closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setAttribute(Qt::WA_QuitOnClose, false);
        box->setWindowModality(Qt::NonModal);
        box.release()->show();
        return MessageAnswer::Ok;
    }
    box->exec();
    return answerOf(box->standardButton(box->clickedButton()), request);
}

void setUpQtProgram(QApplication& app) {
    platform::setMessageHook(askWithMessageBox);
    constexpr const char* kFilterName = "telvoUnskinnedWindowFilter";
    if (!app.findChild<QObject*>(kFilterName, Qt::FindDirectChildrenOnly)) {
        auto* filter = new UnskinnedWindowFilter(&app);
        filter->setObjectName(kFilterName);
        app.installEventFilter(filter);
    }
    skinController().apply();
    keepWindowsOnScreen();
}

}  // namespace telvo::ui

namespace telvo::ui {

namespace {

// The style's own icon, loaded once per style and icon.
QIcon loadedStandardIcon(QStyle::StandardPixmap which, const QStyle* style) {
    // Keyed by the style's name, so a skin change that swaps the style object
    // never serves an icon of a deleted style's engine.
    static QHash<QString, QHash<int, QIcon>> cache;
    QHash<int, QIcon>& icons = cache[style->name()];
    auto it = icons.find(int(which));
    if (it == icons.end()) it = icons.insert(int(which), style->standardIcon(which));
    return *it;
}

// Loads the style's icon, which reads every size's image file, only when the
// icon is first drawn or measured: menus and pages not yet shown never pay
// for theirs before the first paint.
class LazyStandardIconEngine : public QIconEngine {
public:
    LazyStandardIconEngine(QStyle::StandardPixmap which, QPointer<const QStyle> style)
        : which_(which), style_(std::move(style)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        real().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return real().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return real().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return real().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return real().availableSizes(mode, state);
    }
    QString key() const override { return QStringLiteral("TelvoStandardIcon"); }
    QIconEngine* clone() const override { return new LazyStandardIconEngine(*this); }
    bool isNull() override { return real().isNull(); }

private:
    const QIcon& real() {
        if (!loaded_) {
            const QStyle* style = style_ ? style_.data() : QApplication::style();
            if (style) icon_ = loadedStandardIcon(which_, style);
            loaded_ = true;
        }
        return icon_;
    }
    QStyle::StandardPixmap which_;
    QPointer<const QStyle> style_;
    QIcon icon_;
    bool loaded_ = false;
};

}  // namespace

QIcon standardIcon(QStyle::StandardPixmap which, const QStyle* style) {
    if (!style && !QApplication::style()) return {};
    return QIcon(new LazyStandardIconEngine(which, style));
}

}  // namespace telvo::ui
