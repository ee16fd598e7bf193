// telvo_start_bench: a data folder of 10,000 events and 5,000 contacts
// written by the xBase engine, then
//  - five starts of the real telvo under Xvfb: first bar paint from the
//    process start (TELVO_TIMING_LOG), peak RSS (wait4);
//  - ten pages switched in one bar: the time to show and paint each.
// Budgets: first paint under 400 ms (median of 5), a page switch under
// 50 ms, peak RSS under 150 MB.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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
#include "organizer/ui/program.h"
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
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::string programDir = TELVO_BENCH_PROGRAM_DIR;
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

    std::vector<double> paints, datas;
    long peakKb = 0;
    for (int run = 0; run < 5; ++run) {
        const std::string log = root + "timing" + std::to_string(run) + ".log";
        const pid_t p = Spawn({programDir + "/telvo"},
                              {"XDG_DATA_HOME=" + root + "data", "XDG_CONFIG_HOME=" + root + "config",
                               "XDG_RUNTIME_DIR=" + root + "run", "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
                               "TELVO_TIMING_LOG=" + log, "HOME=" + root, "BROWSER=/bin/true", "PATH=/usr/bin:/bin"});
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (Read(log).find("first bar paint") == std::string::npos && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(500ms);
        kill(p, SIGTERM);
        int status = 0;
        rusage usage{};
        wait4(p, &status, 0, &usage);
        peakKb = std::max(peakKb, usage.ru_maxrss);
        std::istringstream in(Read(log));
        long long us;
        std::string what;
        while (in >> us && std::getline(in, what)) {
            if (what == " first bar paint") paints.push_back(us / 1000.0);
            if (what == " data open") datas.push_back(us / 1000.0);
        }
    }
    // The log starts when main() runs; the process start before it (loading
    // the program and Qt's libraries) is not in it.
    std::printf("first bar paint: median %.1f ms of %zu (data open %.1f ms), budget 400 ms\n", Median(paints),
                paints.size(), Median(datas));
    std::printf("peak RSS: %.1f MB, budget 150 MB\n", peakKb / 1024.0);

    // Ten pages switched in one bar at the same X server.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    {
        telvo::ui::PrepareApplication();
        QApplication app(argc, argv);
        telvo::platform::SetLauncher(std::make_shared<telvo::platform::RecordingLauncher>());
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
        program.Shutdown();
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
