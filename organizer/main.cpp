// telvo: the side bar. One instance per user; a later start brings the
// running one forward and ends.
#include <QSocketNotifier>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "organizer/ui/program.h"
#include "organizer/ui/screenshots.h"
#include "platform/endsignal.h"
#include "platform/folders.h"
#include "platform/instance.h"
#include "platform/launcher.h"
#include "platform/ui/endsignal.h"
#include "platform/ui/modalclose.h"
#include "platform/ui/qtsetup.h"

// Sanitizer builds: what the X11 platform's libraries keep until exit (the
// D-Bus connection of the accessibility bridge) is theirs, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
    using namespace telvo;
    ui::TelvoBar::TimingMark("main");  // the start-up log counts from here
    // For "make screenshots" only: renders on a throw-away profile.
    if (argc == 3 && std::string(argv[1]) == "--screenshots") {
        ui::TelvoApplication app(argc, argv);
        ui::setUpQtProgram(app);
        return ui::RenderScreenshots(QString::fromLocal8Bit(argv[2]));
    }
    // The session's end leaves through the normal shutdown.
    platform::WatchEndSignals();
    const ui::EdgeMode mode = ui::ChooseEdgeMode();  // before Qt picks its platform
    platform::SingleInstance instance("PREVINST:Telvo");
    if (!instance.TryAcquire()) {
        if (instance.BringForward()) return 0;
        // Held without an answer: an instance that is ending (a restart).
        if (!instance.TryAcquire(std::chrono::seconds(10))) return 0;
    }
    if (platform::EndSignalled()) return 0;  // ended before it began

    ui::PrepareApplication();
    ui::TelvoApplication app(argc, argv);
    ui::setUpQtProgram(app);
    app.setQuitOnLastWindowClosed(false);

    ui::ProgramOptions options;
    options.bar.edgeMode = mode;
    ui::TelvoProgram program(options);
    std::unique_ptr<QSocketNotifier> requests;
    if (instance.ListenDescriptor() >= 0) {
        requests = std::make_unique<QSocketNotifier>(instance.ListenDescriptor(), QSocketNotifier::Read);
        QObject::connect(requests.get(), &QSocketNotifier::activated, [&] { instance.PollRequests(); });
    }
    instance.OnBringForward([&] {
        if (program.Bar()) program.Bar()->ComeForward();
    });
    // Once it begins to end, a later start is no longer told it came forward.
    // A box the start shows has a loop of its own, which quit() does not end
    // before the application's loop runs: the box closes unanswered, and what
    // the start still has to say goes to the console.
    // The loop ends without asking the windows to close, as quit() would: a
    // floating gadget's window answers a close by docking back and refusing
    // it, which dropped the end; and the layout saves each window as it is.
    auto endLoop = [&] {
        instance.StopAnswering();
        QCoreApplication::exit(0);
    };
    ui::EndOnSignal end([&] {
        ui::closeModalWindows();
        endLoop();
    });
    if (!program.Start()) return 1;
    std::printf("%s\n", qPrintable(program.Bar()->WhereNote()));
    std::fflush(stdout);
    QObject::connect(program.Bar(), &ui::TelvoBar::closeRequested, &app, endLoop, Qt::QueuedConnection);
    // A request to end that came while starting finds no loop to quit.
    const int code = platform::EndSignalled() ? 0 : end.exec();
    const bool restart = program.Bar()->RestartRequested();
    program.Shutdown();
    requests.reset();
    instance.Release();
    if (restart) platform::CurrentLauncher().StartProgram(platform::ProgramFolder() + "telvo", {});
    return code;
}
