#pragma once
// The feed gadgets' web view as the side bar sees it. The view itself is
// Chromium through Qt WebEngine, built as a module of its own in the program
// folder ("libtelvofeedweb.so", gadgets/feedweb.cpp) and loaded when the
// first page shows: a start that shows no page maps neither the web engine
// nor Qt Quick, and makes no GL context. The module depends on nothing of
// ours but this header, which has no code outside it.

#include <QString>
#include <QUrl>
#include <functional>
#include <string>

#include "organizer/feedgadget.h"

class QPrinter;
class QWidget;

namespace telvo::ui::gadgets {

using ::telvo::gadgets::FeedKind;
using ::telvo::gadgets::LinkRoute;

class FeedWebView {
public:
    virtual ~FeedWebView() = default;

    // Where a link the user followed goes; Desktop links are handed to
    // `openOutside`.
    std::function<LinkRoute(const QUrl&)> route;
    std::function<void(const QUrl&)> openOutside;
    // A load that failed (not one stopped or replaced by another).
    std::function<void(const QUrl&)> failed;
    // Text, an address or a file dropped on the page; Shift held or not.
    std::function<void(const QString&, bool)> dropped;

    // The widget that shows the page; deleting it deletes the view.
    virtual QWidget* Widget() = 0;
    virtual void Load(const QUrl& url) = 0;
    virtual void Stop() = 0;
    virtual void Back() = 0;
    virtual void Forward() = 0;
    virtual QUrl Url() const = 0;
    // Prints the page; returns once the printer has it.
    virtual void Print(QPrinter* printer) = 0;
};

// The module's file and its one entry, which makes a view for a gadget.
inline constexpr char kFeedWebModule[] = "libtelvofeedweb.so";
inline constexpr char kFeedWebEntry[] = "telvo_new_feed_web_view";
using NewFeedWebViewEntry = FeedWebView* (*)(FeedKind kind);

// Side bar: a new view from the module, loaded from the program folder at
// the first call; nullptr with the reason in `error` when this build has no
// web view or the module cannot be loaded (the text browser shows pages
// then).
FeedWebView* NewFeedWebView(FeedKind kind, std::string* error = nullptr);
// Whether the module is loaded in this process.
bool FeedWebModuleLoaded();

}  // namespace telvo::ui::gadgets
