#pragma once
// Telvo's start and end: the splash, the data modules in their order, the
// side bar, and on the way out the bar's shutdown before the data modules
// go in reverse order.
//
//   TelvoProgram program(options);
//   if (!program.Start()) return 1;   // the user was told why
//   ... event loop ...
//   program.Shutdown();

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "organizer/applog.h"
#include "organizer/prompts.h"
#include "platform/ui/boxprompts.h"
#include "telvobar.h"

namespace telvo::platform {
class Registry;
}

namespace telvo {
class TDM;
class TDMMain;
class TDMUser;
}  // namespace telvo

namespace telvo::ui {

class SplashWindow;

// Whether the layout file at `path` holds a feed or calendar-feed gadget.
bool LayoutHoldsFeedGadget(const std::string& path);
// Called before telvo's QApplication. The feed gadgets' web view, loaded
// with their first page, draws through GL contexts shared with Qt's, which
// Qt WebEngine wants asked for before the application exists: they are
// asked for when the saved layout holds a feed gadget, and only then, for a
// start without one makes no GL context (a gadget added later has the web
// engine set them up when its page first shows). Builds without the web
// view never ask.
void PrepareApplication();

// Errors escaping a slot are logged, never shown, and the program goes on.
class TelvoApplication : public QApplication {
public:
    TelvoApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    TAppException& Log() { return log_; }

private:
    TAppException log_;
};

struct ProgramOptions {
    BarOptions bar;
    bool splash = true;
};

class TelvoProgram {
public:
    explicit TelvoProgram(ProgramOptions options = {});
    ~TelvoProgram();

    bool Start();
    void Shutdown();
    TelvoBar* Bar() const { return bar_.get(); }
    TDM* Data() const { return dm_.get(); }
    // What happened, in order ("splash", "TDM", ...), for tests.
    const std::vector<std::string>& Trace() const { return trace_; }

private:
    ProgramOptions options_;
    std::vector<std::string> trace_;
    std::unique_ptr<SplashWindow> splash_;
    std::unique_ptr<TDM> dm_;
    std::unique_ptr<TDMMain> dmMain_;
    std::unique_ptr<TDMUser> dmUser_;
    std::unique_ptr<platform::Registry> registry_;
    std::unique_ptr<CalendarSide> calendar_;
    std::unique_ptr<TelvoBar> bar_;
};

// The platform the program asks Qt for, and how the bar meets the edge:
// XWayland is preferred over Wayland alone, which cannot place a window.
EdgeMode ChooseEdgeMode();

}  // namespace telvo::ui
