#include "feedweb.h"

#include <QApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMimeData>
#include <QOpenGLContext>
#include <QStandardPaths>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <unistd.h>

namespace telvo::ui::gadgets {

namespace {

// Chromium's code for a load that was stopped or replaced by another.
constexpr int kAborted = -3;

// How long after a click or key a link may still go to the browser: the
// time browsers let a page act on a user's gesture.
constexpr qint64 kGestureMs = 5000;

QString DropText(const QMimeData* m) {
    return m->hasUrls() && !m->urls().isEmpty() ? m->urls().first().toString() : m->text();
}

// The web engine draws through a GL context shared with Qt's. Qt makes it
// with the application when asked before (telvo asks when its saved layout
// holds a feed gadget); for a gadget added later the web engine makes it
// now, at its first view.
void SetUpWebEngine() {
    static const bool done = [] {
        if (!QOpenGLContext::globalShareContext()) QtWebEngineQuick::initialize();
        return true;
    }();
    (void)done;
}

}  // namespace

FeedWebPage::FeedWebPage(QWebEngineProfile* profile, FeedWebEngineView& view, bool opener)
    : QWebEnginePage(profile, &view), view_(view), opener_(opener) {}

bool FeedWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (opener_) {
        view_.Follow(url, true);
        deleteLater();
        return false;
    }
    // The gadget's own loads, redirects, history and frames inside a page
    // are not links the user followed.
    if (!isMainFrame || (type != NavigationTypeLinkClicked && type != NavigationTypeFormSubmitted)) return true;
    if (url.matches(this->url(), QUrl::RemoveFragment)) return true;  // within the page
    return view_.Follow(url, false);
}

QWebEnginePage* FeedWebPage::createWindow(WebWindowType) {
    return new FeedWebPage(profile(), view_, true);
}

FeedWebEngineView::FeedWebEngineView(FeedKind kind, QWidget* parent) : QWebEngineView(parent) {
    page_ = new FeedWebPage(Profile(kind), *this, false);
    setPage(page_);
    setAcceptDrops(true);
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.errorCode() != kAborted && failed)
            failed(info.url());
    });
}

bool FeedWebEngineView::Follow(const QUrl& url, bool newWindow) {
    switch (route ? route(url) : LinkRoute::Refused) {
        case LinkRoute::Gadget:
            if (newWindow) load(url);  // the gadget has one window
            return true;
        case LinkRoute::Desktop:
            if (openOutside && UserActed()) openOutside(url);
            return false;
        case LinkRoute::Refused: return false;
    }
    return false;
}

QWebEngineProfile* FeedWebEngineView::Profile(FeedKind kind) {
    static QWebEngineProfile* profiles[2] = {nullptr, nullptr};
    QWebEngineProfile*& profile = profiles[kind == FeedKind::Rss ? 0 : 1];
    if (profile) return profile;
    // Chromium refuses to start its sandbox for root; there it runs without.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const QString name = kind == FeedKind::Rss ? "feeds" : "calendar-feeds";
    profile = new QWebEngineProfile(name, qApp);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/webpages/" + name;
    profile->setPersistentStoragePath(folder + "/storage");
    profile->setCachePath(folder + "/cache");
    // The sites the feed gadget logs into know it by this name.
    if (kind == FeedKind::Rss)
        profile->setHttpUserAgent("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1) Netscape/8.0.4");
    QWebEngineSettings* s = profile->settings();
    // Feeds' pages are local files made from what a feed said: they may
    // not read other local files.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // No window opens unless the user clicked for it.
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    return profile;
}

void FeedWebEngineView::childEvent(QChildEvent* e) {
    QWebEngineView::childEvent(e);
    if (e->added() && e->child()->isWidgetType()) e->child()->installEventFilter(this);
}

bool FeedWebEngineView::eventFilter(QObject* watched, QEvent* e) {
    NoteInput(e);
    return TakeDrag(e) || QWebEngineView::eventFilter(watched, e);
}

bool FeedWebEngineView::event(QEvent* e) {
    NoteInput(e);
    return TakeDrag(e) || QWebEngineView::event(e);
}

void FeedWebEngineView::NoteInput(const QEvent* e) {
    bool acted = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease;
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<const QKeyEvent*>(e)->key();
        acted = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    }
    if (acted) lastInput_.start();
}

bool FeedWebEngineView::UserActed() const { return lastInput_.isValid() && lastInput_.elapsed() < kGestureMs; }

bool FeedWebEngineView::TakeDrag(QEvent* e) {
    if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
        auto* d = static_cast<QDropEvent*>(e);
        if (d->mimeData()->hasText() || d->mimeData()->hasUrls()) {
            d->acceptProposedAction();
            return true;
        }
    } else if (e->type() == QEvent::Drop) {
        auto* d = static_cast<QDropEvent*>(e);
        const QString text = DropText(d->mimeData());
        if (dropped && !text.trimmed().isEmpty()) dropped(text, d->modifiers() & Qt::ShiftModifier);
        d->acceptProposedAction();
        return true;
    }
    return false;
}

void FeedWebEngineView::Print(QPrinter* printer) {
    // The view prints in its own time.
    QEventLoop done;
    connect(this, &QWebEngineView::printFinished, &done, &QEventLoop::quit);
    print(printer);
    done.exec();
}

}  // namespace telvo::ui::gadgets

extern "C" Q_DECL_EXPORT telvo::ui::gadgets::FeedWebView* telvo_new_feed_web_view(telvo::ui::gadgets::FeedKind kind) {
    telvo::ui::gadgets::SetUpWebEngine();
    return new telvo::ui::gadgets::FeedWebEngineView(kind);
}
