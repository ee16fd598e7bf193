// telvopop: the mail notifier's program entry: the single-instance rule,
// the command-line switches, the window channel and the main window.
//   telvopop --screenshots DIR   renders its windows with sample data

#include <QApplication>
#include <QSocketNotifier>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "notifier/engine.h"
#include "notifier/ui/mainwindow.h"
#include "notifier/ui/screenshots.h"
#include "notifier/ui/sleepwatch.h"
#include "notifier/utils.h"
#include "platform/channel.h"
#include "platform/endsignal.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/instance.h"
#include "platform/ui/endsignal.h"
#include "platform/ui/qtsetup.h"

using namespace telvo;
using namespace telvo::notifier;

int main(int argc, char** argv) {
    platform::WatchEndSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == "--screenshots") {
            QApplication app(argc, argv);
            telvo::ui::setUpQtProgram(app);
            return notifier::ui::RenderPopScreenshots(
                QString::fromStdString(i + 1 < args.size() ? args[i + 1] : "screenshots"));
        }
    bool multiple = ParamSwitch(args, "MULTIPLE");

    platform::SingleInstance instance("PREVINST:telvopop");
    bool first = instance.TryAcquire();

    // A running instance's window always carries one of its own captions, so
    // a second start forwards no switch to it.
    if (!multiple && ParamSwitch(args, "QUIT")) return 0;
    // A held lock that does not answer belongs to an instance that is ending
    // (a restart): this start waits for it to let go and takes over.
    if (!first && (instance.BringForward() || !instance.TryAcquire(std::chrono::seconds(10)))) return 0;
    if (platform::EndSignalled()) return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName("Telvo Spam Killer");
    QApplication::setQuitOnLastWindowClosed(false);  // the tray icon stays
    telvo::ui::setUpQtProgram(app);

    auto hotKeys = CreateHotKeyRegistrar();  // outlives the window's engine
    notifier::ui::SleepWatch sleep;  // automatic checking pauses over a suspend
    notifier::ui::PopWindowSetup setup;
    setup.iniPath = platform::AppDataFolder() + "Telvo/";
    setup.programFolder = platform::ProgramFolder();
    setup.hotKeys = hotKeys.get();
    setup.sleep = &sleep;
    notifier::ui::PopMainWindow window(std::move(setup));
    Notifier& engine = window.engine();
    notifier::ui::InstallTranslatedMessageHook(engine);  // boxes in the user's language
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        // a start from now on waits for this one to let go
        instance.StopAnswering();
    });

    // The end of the session (SIGTERM) saves like a quit from the menu. Set
    // up before the window answers, so a signal sent once it answers is heard.
    telvo::ui::EndOnSignal end([&] {
        engine.FShutDown = true;
        engine.Quit();
    });
    instance.OnBringForward([&] { window.ShowForm(true); });

    platform::WindowEndpoint endpoint("TfrmPopMain", [&](uint32_t msg, int64_t w, int64_t l) {
        try {
            return engine.HandleWindowMessage(msg, w, l);
        } catch (const std::exception& e) {
            platform::showMessage(platform::MessageKind::Error, e.what());
            return int64_t(0);
        }
    });
    std::unique_ptr<QSocketNotifier> channelNotifier;
    if (endpoint.Listening()) {
        channelNotifier = std::make_unique<QSocketNotifier>(endpoint.Descriptor(), QSocketNotifier::Read);
        QObject::connect(channelNotifier.get(), &QSocketNotifier::activated, [&] { endpoint.PollMessages(); });
    }
    std::unique_ptr<QSocketNotifier> hotKeyNotifier;
    if (hotKeys->Descriptor() >= 0) {
        hotKeyNotifier = std::make_unique<QSocketNotifier>(hotKeys->Descriptor(), QSocketNotifier::Read);
        QObject::connect(hotKeyNotifier.get(), &QSocketNotifier::activated, [&] {
            try {
                hotKeys->PollEvents();
            } catch (const std::exception& e) {
                platform::showMessage(platform::MessageKind::Error, e.what());
            }
        });
        hotKeys->PollEvents();  // replies read while grabbing may carry events
    }
    std::unique_ptr<QSocketNotifier> instanceNotifier;
    if (instance.ListenDescriptor() >= 0) {
        instanceNotifier = std::make_unique<QSocketNotifier>(instance.ListenDescriptor(), QSocketNotifier::Read);
        QObject::connect(instanceNotifier.get(), &QSocketNotifier::activated, [&] { instance.PollRequests(); });
    }

    try {
        window.Start(args);
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, e.what());
    }
    const int rc = end.exec();
    platform::setMessageHook(nullptr);  // the engine it translates with goes with the window
    return rc;
}
