// telvo_start_bench: a data folder of 10,000 events and 5,000 contacts
// written by the xBase engine, then
//  - five starts of the real telvo under Xvfb over it, five on a fresh home
//    each, five on a fresh home whose layout holds a feed gadget (no page
//    shown), five on a home with 10,000 notes files and five more after
//    those arrived open to the group: first bar paint from the process
//    start (TELVO_TIMING_LOG), CPU time and resident memory at that paint,
//    the libraries mapped then, peak RSS (wait4);
//  - ten pages switched in one bar: the time to show and paint each;
//  - the first feed page in that bar: the time until its load ends and the
//    memory and CPU it adds.
// Budgets: first paint under 400 ms (median of 5), a page switch under
// 50 ms, peak RSS under 150 MB. A program folder given as the argument is
// started instead of the build's (to compare two builds with one driver).
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/datetime.h"
#include "organizer/datamodules.h"
#include "organizer/feedgadget.h"
#include "organizer/layout.h"
#include "organizer/ui/gadgets/feed.h"
#include "organizer/ui/program.h"
#include "organizer/ui/telvobar.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/launcher.h"
#include "platform/ui/navbar.h"
#include "xbase/xbase.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& env) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> e = env;
    for (auto& x : e) envp.push_back(x.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// CPU time of every thread a process has now, in ms.
double CpuMs(pid_t pid) {
    double ns = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream in(Read(task.path().string() + "/schedstat"));
        double run = 0;
        if (in >> run) ns += run;
    }
    return ns / 1e6;
}

// A line of /proc/PID/status, in MB.
double StatusMb(pid_t pid, const std::string& key) {
    std::istringstream in(Read("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1) / 1024.0;
    return 0;
}

// The libraries that should stay out until a feed page shows: the web
// engine, Qt Quick and QML, and the GL renderer a GL context brings.
const char* const kLateLibraries[] = {"libQt6WebEngine", "libQt6Quick", "libQt6Qml", "libLLVM", "/dri/"};

// The shared objects a process maps, and those of them that should come late.
std::pair<size_t, std::set<std::string>> Mapped(const std::string& maps) {
    std::set<std::string> all, late;
    std::istringstream in(maps);
    std::string line;
    while (std::getline(in, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos || line.find(".so", slash) == std::string::npos) continue;
        const std::string path = line.substr(slash);
        all.insert(path);
        for (const char* l : kLateLibraries)
            if (path.find(l) != std::string::npos) late.insert(fs::path(path).filename().string());
    }
    return {all.size(), late};
}

struct Start {
    double paint = -1, data = -1, cpu = 0, rss = 0;
    size_t libraries = 0;
    std::set<std::string> late;
    long peakKb = 0;
};

// One start of telvo on `home` at `display`, read at its first bar paint.
Start RunTelvo(const std::string& programDir, const std::string& home, const std::string& display,
               const std::string& log) {
    Start s;
    fs::create_directories(home + "run");
    fs::permissions(home + "run", fs::perms::owner_all);
    const pid_t p = Spawn({programDir + "/telvo"},
                          {"XDG_DATA_HOME=" + home + "data", "XDG_CONFIG_HOME=" + home + "config",
                           "XDG_RUNTIME_DIR=" + home + "run", "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
                           "TELVO_TIMING_LOG=" + log, "HOME=" + home, "BROWSER=/bin/true", "PATH=/usr/bin:/bin"});
    const auto end = std::chrono::steady_clock::now() + 30s;
    bool painted = false;
    while (!(painted = Read(log).find("first bar paint") != std::string::npos) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    if (painted) {
        s.cpu = CpuMs(p);
        s.rss = StatusMb(p, "VmRSS");
        std::tie(s.libraries, s.late) = Mapped(Read("/proc/" + std::to_string(p) + "/maps"));
    }
    std::this_thread::sleep_for(500ms);
    kill(p, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(p, &status, 0, &usage);
    s.peakKb = usage.ru_maxrss;
    std::istringstream in(Read(log));
    long long us;
    std::string what;
    while (in >> us && std::getline(in, what)) {
        if (what == " first bar paint") s.paint = us / 1000.0;
        if (what == " data open") s.data = us / 1000.0;
    }
    return s;
}

void Report(const char* title, const std::vector<Start>& starts) {
    std::vector<double> paints, datas, cpus, rss;
    long peakKb = 0;
    std::map<std::string, int> late;
    for (const Start& s : starts) {
        if (s.paint >= 0) paints.push_back(s.paint);
        if (s.data >= 0) datas.push_back(s.data);
        if (s.paint >= 0) {
            cpus.push_back(s.cpu);
            rss.push_back(s.rss);
        }
        peakKb = std::max(peakKb, s.peakKb);
        for (const std::string& l : s.late) ++late[l];
    }
    std::printf("%s:\n", title);
    // The log starts when main() runs; the process start before it (loading
    // the program and Qt's libraries) is not in it. CPU time is the whole
    // process's.
    std::printf("  first bar paint: median %.1f ms of %zu (data open %.1f ms), budget 400 ms\n", Median(paints),
                paints.size(), Median(datas));
    std::printf("  at the paint: CPU %.1f ms, resident %.1f MB (medians); %zu shared objects mapped\n", Median(cpus),
                Median(rss), starts.empty() ? size_t(0) : starts.back().libraries);
    std::printf("  peak RSS: %.1f MB, budget 150 MB\n", peakKb / 1024.0);
    if (late.empty()) std::printf("  no web engine, Quick, QML or GL renderer library mapped at the paint\n");
    for (const auto& [name, n] : late) std::printf("  mapped at the paint: %s (%d of %zu starts)\n", name.c_str(), n, starts.size());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string programDir = argc > 1 ? argv[1] : TELVO_BENCH_PROGRAM_DIR;
    char tmpl[] = "/tmp/telvo-bench-XXXXXX";
    const std::string root = std::string(mkdtemp(tmpl)) + "/";
    fs::create_directories(root + "run");
    fs::permissions(root + "run", fs::perms::owner_all);
    setenv("XDG_DATA_HOME", (root + "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "run").c_str(), 1);
    telvo::platform::SetProgramFolder(programDir + "/");

    // The data folder: made by a first open, then filled.
    {
        telvo::TDM dm;
        telvo::TDMUser user;
    }
    const std::string data = root + "data/Telvo/Data";
    {
        telvo::xbase::Table events;
        events.Open(data, std::string("events"));
        const telvo::TDateTime base = telvo::EncodeDate(2026, 1, 1);
        for (int i = 0; i < 10000; ++i) {
            events.Append();
            events.Field("ID").SetString(telvo::TDM::NewGuidText());
            events.Field("START").SetDateTime(base + i * 0.3);
            events.Field("FINISH").SetDateTime(base + i * 0.3 + 0.02);
            events.Field("CAPTION").SetString("Event number " + std::to_string(i));
            events.Field("COMPLETED").SetBoolean(false);
            events.Post();
        }
        telvo::xbase::Table contacts;
        contacts.Open(data, std::string("addrbook"));
        for (int i = 0; i < 5000; ++i) {
            contacts.Append();
            contacts.Field("UNIQUE_ID").SetString(std::to_string(100000000000000000LL + i));
            contacts.Field("NAME").SetString("Name" + std::to_string(i));
            contacts.Field("SURNAME").SetString("Surname" + std::to_string(i));
            contacts.Field("COMPANY").SetString("Company " + std::to_string(i % 300));
            contacts.Post();
        }
    }
    std::printf("data folder: 10,000 events, 5,000 contacts (events.dbf %.1f MB)\n",
                fs::file_size(data + "/events.dbf") / 1e6);

    // Xvfb without a window manager.
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t xvfb = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                              "-nolisten", "tcp"},
                             {});
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    const std::string display = ":" + number;

    // A home whose notes folder holds 10,000 notes, made by a first start of
    // the program measured; the same notes once more after they arrived open
    // to the group (as a copy under the usual umask leaves them) before each
    // start.
    const std::string notesHome = root + "notes/";
    RunTelvo(programDir, notesHome, display, notesHome + "setup.log");
    const std::string notes = notesHome + "data/Telvo/Folders/Notes/";
    fs::create_directories(notes);
    auto setNotes = [&](fs::perms perms) {
        for (int i = 0; i < 10000; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "note%05d.txt", i);
            if (!fs::exists(notes + name)) std::ofstream(notes + name) << "A note of a few words, number " << i << "\n";
            fs::permissions(notes + name, perms);
        }
    };
    setNotes(fs::perms::owner_read | fs::perms::owner_write);

    std::vector<Start> full, fresh, feedLayout, withNotes, notesArrived;
    for (int run = 0; run < 5; ++run) {
        withNotes.push_back(RunTelvo(programDir, notesHome, display, notesHome + "timing" + std::to_string(run) + ".log"));
    }
    for (int run = 0; run < 5; ++run) {
        setNotes(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        notesArrived.push_back(
            RunTelvo(programDir, notesHome, display, notesHome + "arrived" + std::to_string(run) + ".log"));
    }
    for (int run = 0; run < 5; ++run) {
        full.push_back(RunTelvo(programDir, root, display, root + "timing" + std::to_string(run) + ".log"));
        // A home no telvo has seen: the data folder is filled at the start.
        const std::string home = root + "fresh" + std::to_string(run) + "/";
        fresh.push_back(RunTelvo(programDir, home, display, home + "timing.log"));
        // A fresh home whose saved layout holds a feed gadget that fetches
        // on its button only: no page shows at the start.
        const std::string feedHome = root + "feed" + std::to_string(run) + "/";
        telvo::Layout layout = telvo::DefaultLayout();
        telvo::LayoutGadget feed;
        feed.caption = "RSS Feed";
        feed.keys = telvo::gadgets::NewFeedKeys();
        feed.keys.Set("RefreshHow", telvo::kRefreshModes[3]);
        layout.pages.push_back(telvo::LayoutPage{"Feeds", {feed}});
        fs::create_directories(feedHome + "data/Telvo");
        telvo::SaveLayoutFile(feedHome + "data/Telvo/" + telvo::kLayoutFile, layout);
        feedLayout.push_back(RunTelvo(programDir, feedHome, display, feedHome + "timing.log"));
    }
    Report("10,000 events and 5,000 contacts", full);
    Report("a fresh home", fresh);
    Report("a fresh home, a feed gadget in the layout", feedLayout);
    Report("10,000 notes files", withNotes);
    Report("10,000 notes files that arrived open to the group before each start", notesArrived);

    // Ten pages switched in one bar at the same X server.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    {
        QApplication app(argc, argv);
        const auto recorder = std::make_shared<telvo::platform::RecordingLauncher>();
        telvo::platform::SetLauncher(recorder);
        telvo::platform::setMessageHook(
            [](const telvo::platform::MessageRequest&) { return telvo::platform::MessageAnswer::Ok; });
        telvo::ui::ProgramOptions options;
        options.splash = false;
        options.bar.timers = false;
        telvo::ui::TelvoProgram program(options);
        if (!program.Start()) return 1;
        telvo::ui::TelvoBar& bar = *program.Bar();
        for (int i = 1; i <= 9; ++i) {
            const int page = bar.AddPage(QString("Page %1").arg(i));
            bar.Pages()->setActiveGroup(page);
            for (const char* kind : {"Keys", "Notes", "Applications"}) bar.AddGadget(kind);
        }
        bar.move(1280 - 330, 0);
        bar.show();
        QApplication::processEvents();
        std::vector<double> switches;
        for (int round = 0; round < 3; ++round)
            for (int page = 0; page < 10; ++page) {
                QElapsedTimer t;
                t.start();
                bar.Pages()->setActiveGroup(page);
                bar.repaint();
                QApplication::processEvents();
                switches.push_back(t.nsecsElapsed() / 1e6);
            }
        std::printf("page switch over 10 pages: median %.2f ms, slowest %.2f ms, budget 50 ms\n", Median(switches),
                    *std::max_element(switches.begin(), switches.end()));

        // The first feed page: a page such as Feeds writes, shown by the
        // gadget's poll, until the view's load ends (the web engine's start
        // with it).
        const int page = bar.AddPage("Feeds");
        bar.Pages()->setActiveGroup(page);
        using telvo::ui::gadgets::FeedGadget;
        auto* feed = dynamic_cast<FeedGadget*>(bar.AddGadget("RSS Feed"));
        if (feed) {
            telvo::gadgets::FeedSettings s = feed->Controller().Settings();
            s.address = "https://news.example/rss";
            feed->Controller().SetSettings(s);
            feed->Controller().Download();  // recorded, not run: the answer is written here
            std::ofstream(feed->Controller().OutputFile(), std::ios::binary)
                << "<html><body><h3>Example News</h3><p><a href=\"https://news.example/1\">A story</a></p>"
                   "</body></html>\r\n";
            QApplication::processEvents();
            const double rssBefore = StatusMb(getpid(), "VmRSS"), cpuBefore = CpuMs(getpid());
            QElapsedTimer t;
            t.start();
            feed->Controller().PollTick();
            // The view that shows it, whichever build made it.
            QWidget* view = nullptr;
            for (QWidget* w : feed->findChildren<QWidget*>("EmbeddedWB1"))
                if (w->isVisibleTo(feed) && w->metaObject()->indexOfSignal("loadFinished(bool)") >= 0) view = w;
            bool loaded = false;
            if (view) {
                QSignalSpy finished(view, SIGNAL(loadFinished(bool)));
                loaded = QTest::qWaitFor([&] { return !finished.isEmpty(); }, 60000) &&
                         finished.first().at(0).toBool();
            }
            const double ms = t.nsecsElapsed() / 1e6;
            std::printf("first feed page (%s): %s after %.0f ms; resident +%.1f MB, CPU +%.0f ms\n",
                        view ? "web view" : "text browser", loaded || !view ? "shown" : "not loaded", ms,
                        StatusMb(getpid(), "VmRSS") - rssBefore, CpuMs(getpid()) - cpuBefore);
        }
        program.Shutdown();
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
