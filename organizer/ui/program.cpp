#include "program.h"

#include <cstdlib>

#include "calendar/ui/dialogmetrics.h"
#include "common/text.h"
#include "dialogs.h"
#include "gadgets/feed.h"
#include "organizer/datamodules.h"
#include "organizer/layout.h"
#include "organizer/utils.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/registry.h"
#include "platform/ui/localeformat.h"
#include "xbase/xbase.h"

namespace telvo::ui {

TelvoApplication::TelvoApplication(int& argc, char** argv) : QApplication(argc, argv) {
    log_.SetPrompts(PromptsInBoxes());
}

bool TelvoApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        log_.LogException(e);
    } catch (...) {
        log_.LogException(std::string("Unknown error"));
    }
    return false;
}

bool LayoutHoldsFeedGadget(const std::string& path) {
    for (const LayoutPage& page : LoadLayoutFile(path).layout.pages)
        for (const LayoutGadget& g : page.gadgets)
            if (g.caption == gadgets::kRssFeedKind.caption || g.caption == gadgets::kIcsFeedKind.caption) return true;
    return false;
}

void PrepareApplication() {
#if TELVO_WEBENGINE
    // The side bar reads the same file from the same folder.
    if (LayoutHoldsFeedGadget(AddTrailingBackslash(platform::UserFolder()) + kLayoutFile))
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
}

EdgeMode ChooseEdgeMode() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const bool onWayland = wayland && *wayland;
    if (!onWayland) return EdgeMode::Move;
    if (x11 && *x11) {
        if (!chosen || !*chosen) setenv("QT_QPA_PLATFORM", "xcb", 1);
        return EdgeMode::Strip;
    }
    return EdgeMode::Pinned;
}

TelvoProgram::TelvoProgram(ProgramOptions options) : options_(std::move(options)) {}

TelvoProgram::~TelvoProgram() { Shutdown(); }

bool TelvoProgram::Start() {
    TelvoBar::TimingMark("start");
    // The texts the window-free code writes show dates as the windows do.
    SetUserFormat(LocaleFormatSettings());
    if (options_.splash) {
        splash_ = std::make_unique<SplashWindow>();
        splash_->show();
        QCoreApplication::processEvents();
        trace_.push_back("splash");
    }
    QApplication::setApplicationName("Telvo 2009");
    auto fail = [this] {
        splash_.reset();
        return false;
    };
    try {
        dm_ = std::make_unique<TDM>(PromptsInBoxes());
        trace_.push_back("TDM");
        dmMain_ = std::make_unique<TDMMain>();
        trace_.push_back("TDMMain");
        dmUser_ = std::make_unique<TDMUser>(PromptsInBoxes());
        trace_.push_back("TDMUser");
    } catch (const EDataLoadError&) {
        // The data module told the user already.
        trace_.push_back("data refused");
        return fail();
    } catch (const std::exception& e) {
        // A table that does not open: its own error, then the end.
        platform::showMessage(platform::MessageKind::Error, e.what());
        platform::showMessage(platform::MessageKind::Information, "Telvo cannot load data and will now terminate");
        trace_.push_back("data refused");
        return fail();
    }
    TelvoBar::TimingMark("data open");
    if (auto* app = dynamic_cast<TelvoApplication*>(QCoreApplication::instance()))
        StartTelvoErrorLog(app->Log(), TelvoFolder());
    // The calendar's windows keep their places and print setups here.
    registry_ = std::make_unique<platform::Registry>(options_.bar.registryFile);
    scheduler::SetDialogMetricsStore(registry_.get());
    CalendarSideHooks hooks;
    hooks.runActionUrl = [this](const std::string& address) {
        if (bar_) bar_->RunActionUrl(QString::fromStdString(address));
    };
    hooks.log = [](const std::string& text) {
        if (auto* app = dynamic_cast<TelvoApplication*>(QCoreApplication::instance())) app->Log().LogException(text);
    };
    try {
        calendar_ = MakeCalendarSide(*dm_, *dmMain_, std::move(hooks));
        bar_ = std::make_unique<TelvoBar>(*dm_, *calendar_, options_.bar);
    } catch (const xbase::Error& e) {
        // A damaged memo file shows first when the calendar reads its rows:
        // told and ended as a table that does not open.
        bar_.reset();
        calendar_.reset();
        // Nothing was changed: the data modules go without saving.
        dm_->TableSE.Close();
        dmUser_->TableUser.Close();
        platform::showMessage(platform::MessageKind::Error, e.what());
        platform::showMessage(platform::MessageKind::Information, "Telvo cannot load data and will now terminate");
        trace_.push_back("data refused");
        return fail();
    }
    bar_->Start();
    scheduler::SetMainWindowColour(bar_->Style().panel);
    trace_.push_back("bar");
    splash_.reset();
    trace_.push_back("splash released");
    return true;
}

void TelvoProgram::Shutdown() {
    // What could not be saved is said together at the end, not one box a
    // file (the layout, settings, preferences and search engines often
    // share one cause: a folder moved away from under their links).
    std::vector<std::string> failures;
    if (bar_) {
        failures = bar_->Shutdown();
        trace_.push_back("bar shutdown");
        bar_.reset();
        // Hosts docked on the way out were handed to deleteLater.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        trace_.push_back("bar freed");
    }
    calendar_.reset();
    scheduler::SetDialogMetricsStore(nullptr);
    registry_.reset();
    if (dmUser_) {
        try {
            dmUser_->SaveUserSettings();
        } catch (const std::exception& e) {
            failures.push_back(e.what());
        }
        dmUser_->TableUser.Close();  // saved, or said: not again
        dmUser_.reset();
        trace_.push_back("TDMUser freed");
    }
    if (dmMain_) {
        dmMain_.reset();
        trace_.push_back("TDMMain freed");
    }
    if (dm_) {
        try {
            dm_->SaveSearchEngines();
        } catch (const std::exception& e) {
            failures.push_back(e.what());
        }
        dm_->TableSE.Close();
        dm_.reset();
        trace_.push_back("TDM freed");
    }
    // At the end of the session this goes to the console: nobody answers.
    if (!failures.empty()) platform::showMessage(platform::MessageKind::Error, JoinStrings(failures, "\r\r"));
}

}  // namespace telvo::ui
