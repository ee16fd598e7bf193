// telvopop: the mail notifier's program entry (window-free for now: the
// engine, its timers and the window channel run on a core event loop).

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "notifier/engine.h"
#include "notifier/utils.h"
#include "platform/channel.h"
#include "platform/endsignal.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/instance.h"
#include "platform/job.h"
#include "platform/ui/endsignal.h"

using namespace telvo;
using namespace telvo::notifier;

namespace {

// A timer event never lets an error escape into the event loop.
template <class F>
void Guarded(F f) {
    try {
        f();
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, e.what());
    }
}

class CoreView final : public NotifierView {
public:
    CoreView(Notifier*& engine, platform::SingleInstance& instance) : engine_(engine), instance_(instance) {
        global_.setTimerType(Qt::CoarseTimer);
        QObject::connect(&global_, &QTimer::timeout, [this] { Guarded([this] { engine_->GlobalTimerTimer(); }); });
        firstWait_.setSingleShot(true);
        QObject::connect(&firstWait_, &QTimer::timeout, [this] { Guarded([this] { engine_->OnFirstWait(); }); });
    }

    void SetGlobalTimer(bool enabled, int ms) override {
        global_.stop();
        if (enabled && ms > 0) global_.start(ms);
    }

    void SetAccountTimer(int num, bool exists, int ms, bool enabled) override {
        accountTimers_.erase(num);
        if (!exists) return;
        auto t = std::make_unique<QTimer>();
        QObject::connect(t.get(), &QTimer::timeout, [this, num] { Guarded([this, num] { engine_->OnAccountTimer(num); }); });
        if (enabled && ms > 0) t->start(ms);
        accountTimers_[num] = std::move(t);
    }

    void StartFirstWait(int ms) override { firstWait_.start(ms); }
    void Quit() override {
        // A start from now on waits for this one to let go.
        instance_.StopAnswering();
        QCoreApplication::quit();
    }

private:
    Notifier*& engine_;
    platform::SingleInstance& instance_;
    QTimer global_, firstWait_;
    std::map<int, std::unique_ptr<QTimer>> accountTimers_;
};

}  // namespace

int main(int argc, char** argv) {
    platform::WatchEndSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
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

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Telvo Spam Killer");
    // Checks run as jobs; their notices come back through the event loop.
    platform::JobRunner runner([](std::function<void()> call) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
    });

    Notifier* enginePtr = nullptr;
    CoreView view(enginePtr, instance);
    auto hotKeys = CreateHotKeyRegistrar();  // outlives the engine
    Notifier engine(&view);
    enginePtr = &engine;
    engine.SetJobRunner(&runner);
    engine.SetHotKeyRegistrar(hotKeys.get());
    engine.Load(platform::AppDataFolder() + "Telvo/", platform::ProgramFolder());

    // The end of the session (SIGTERM) saves like a quit from the menu. Set
    // up before the window answers, so a signal sent once it answers is heard.
    ui::EndOnSignal end([&] {
        engine.FShutDown = true;
        engine.Quit();
    });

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
        QObject::connect(channelNotifier.get(), &QSocketNotifier::activated,
                         [&] { endpoint.PollMessages(); });
    }
    std::unique_ptr<QSocketNotifier> hotKeyNotifier;
    if (hotKeys->Descriptor() >= 0) {
        hotKeyNotifier = std::make_unique<QSocketNotifier>(hotKeys->Descriptor(), QSocketNotifier::Read);
        QObject::connect(hotKeyNotifier.get(), &QSocketNotifier::activated,
                         [&] { Guarded([&] { hotKeys->PollEvents(); }); });
        hotKeys->PollEvents();  // replies read while grabbing may carry events
    }
    std::unique_ptr<QSocketNotifier> instanceNotifier;
    if (instance.ListenDescriptor() >= 0) {
        instanceNotifier = std::make_unique<QSocketNotifier>(instance.ListenDescriptor(), QSocketNotifier::Read);
        QObject::connect(instanceNotifier.get(), &QSocketNotifier::activated,
                         [&] { instance.PollRequests(); });
    }

    try {
        engine.StartTimers();
        for (auto& arg : args)
            if (IsSwitch(arg, "ACTION")) engine.DoCommand(StrToAction(StrAfter(arg, ":")));
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, e.what());
    }

    int rc = end.exec();
    try {
        engine.SaveOptionsFile();
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, e.what());
    }
    return rc;
}
