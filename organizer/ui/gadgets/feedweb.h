#pragma once
// The feed gadgets' web browser, the module "libtelvofeedweb.so": Chromium
// through Qt WebEngine, on a profile of the gadgets' own (cookies, storage
// and cache under the user's cache folder, apart from any other browser's).
// Links the user follows are asked of `route` first; a page that fails to
// load is told to `failed`. The side bar loads it when the first page shows
// and sees it through webview.h only.

#include <QElapsedTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "webview.h"

class QWebEngineProfile;

namespace telvo::ui::gadgets {

class FeedWebEngineView;

class FeedWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    FeedWebPage(QWebEngineProfile* profile, FeedWebEngineView& view, bool opener);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    FeedWebEngineView& view_;
    // A page made only to learn where a link for a new window goes.
    bool opener_;
};

class FeedWebEngineView : public QWebEngineView, public FeedWebView {
    Q_OBJECT
public:
    explicit FeedWebEngineView(FeedKind kind, QWidget* parent = nullptr);

    QWidget* Widget() override { return this; }
    void Load(const QUrl& url) override { load(url); }
    void Stop() override { stop(); }
    void Back() override { back(); }
    void Forward() override { forward(); }
    QUrl Url() const override { return url(); }
    void Print(QPrinter* printer) override;

    // A link was followed (for a new window or not): stays in the view,
    // goes to the desktop or nowhere, as `route` says. True when it stays.
    // An address goes to the desktop only just after the user clicked or
    // pressed a key on the page, never at a script's word alone.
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
    // Notes a click or a key that may follow a link.
    void NoteInput(const QEvent* e);
    bool UserActed() const;
    FeedWebPage* page_;
    QElapsedTimer lastInput_;  // invalid until the user acts on the page
};

}  // namespace telvo::ui::gadgets
