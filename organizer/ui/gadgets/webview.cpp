#include "webview.h"

#include <QDesktopServices>
#include <QLibrary>
#include <QObject>
#include <cstdio>

#include "platform/folders.h"
#include "platform/launcher.h"

namespace telvo::ui::gadgets {

namespace {

// Mail links leave the web engine for the desktop opener; this hands them
// to the suite's launcher instead.
class MailLinks : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void Open(const QUrl& url) {
        const std::string address = url.toString().toStdString();
        if (::telvo::gadgets::MayOpenLink(address)) platform::CurrentLauncher().OpenDocument(address);
    }
};

struct Module {
    NewFeedWebViewEntry entry = nullptr;
    // The program folder a load failed from, and why.
    std::string failedFolder, error;
};

Module& TheModule() {
    static Module module;
    return module;
}

}  // namespace

FeedWebView* NewFeedWebView(FeedKind kind, std::string* error) {
    Module& m = TheModule();
#if TELVO_WEBENGINE
    // Tried once per program folder: a module that cannot load leaves the
    // pages to the text browser, without a try at every page.
    const std::string folder = platform::ProgramFolder();
    if (!m.entry && folder != m.failedFolder) {
        QLibrary library(QString::fromStdString(folder + kFeedWebModule));
        if (library.load())
            m.entry = reinterpret_cast<NewFeedWebViewEntry>(library.resolve(kFeedWebEntry));
        if (m.entry) {
            static MailLinks mail;
            QDesktopServices::setUrlHandler("mailto", &mail, "Open");
        } else {
            m.failedFolder = folder;
            m.error = library.errorString().toStdString();
            std::fprintf(stderr, "telvo: feed pages show as text, the web view could not be loaded: %s\n",
                         m.error.c_str());
        }
    }
#else
    m.error = "this build has no web view";
#endif
    if (!m.entry) {
        if (error) *error = m.error;
        return nullptr;
    }
    return m.entry(kind);
}

bool FeedWebModuleLoaded() { return TheModule().entry != nullptr; }

}  // namespace telvo::ui::gadgets

#include "webview.moc"
