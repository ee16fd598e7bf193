#pragma once
// The feed gadgets' web browser: Chromium through Qt WebEngine, on a
// profile of the gadgets' own (cookies, storage and cache under the user's
// cache folder, apart from any other browser's). Links the user follows are
// asked of `route` first; a page that fails to load is told to `failed`.
// Builds without the web engine (the sanitizer builds) leave this out and
// the gadgets show only their local pages, in a text browser.

#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>

#include "organizer/feedgadget.h"

class QWebEngineProfile;

namespace telvo::ui::gadgets {

using ::telvo::gadgets::FeedKind;
using ::telvo::gadgets::LinkRoute;

class FeedWebView;

// Mail links leave the web engine for the desktop opener; this hands them
// to the suite's launcher instead.
class MailLinks : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void Open(const QUrl& url);
};

class FeedWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    FeedWebPage(QWebEngineProfile* profile, FeedWebView& view, bool opener);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    FeedWebView& view_;
    // A page made only to learn where a link for a new window goes.
    bool opener_;
};

class FeedWebView : public QWebEngineView {
    Q_OBJECT
public:
    FeedWebView(FeedKind kind, QWidget* parent = nullptr);

    // Where a link goes; Desktop links are handed to `openOutside`.
    std::function<LinkRoute(const QUrl&)> route;
    std::function<void(const QUrl&)> openOutside;
    // A load that failed (not one stopped or replaced by another).
    std::function<void(const QUrl&)> failed;
    // Text, an address or a file dropped on the page; Shift held or not.
    std::function<void(const QString&, bool)> dropped;

    // A link was followed (for a new window or not): stays in the view,
    // goes to the desktop or nowhere, as `route` says. True when it stays.
    bool Follow(const QUrl& url, bool newWindow);

    // The profile of one kind of gadget, made at first use.
    static QWebEngineProfile* Profile(FeedKind kind);

protected:
    // Drops land on the child that draws the page.
    void childEvent(QChildEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool event(QEvent* e) override;

private:
    // Text or an address dragged over or dropped on the page; true when
    // taken.
    bool TakeDrag(QEvent* e);
    FeedWebPage* page_;
};

}  // namespace telvo::ui::gadgets
