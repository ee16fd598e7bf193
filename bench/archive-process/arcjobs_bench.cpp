// Archive work as background jobs (platform JobRunner):
// - two 500 MiB zips extracted at once on two job threads against one
//   after the other on one (goal: at least 1.7 times faster);
// - during a 1 GiB extraction run as a job, the longest gap between two
//   ticks of a 10 ms timer on the owner thread, which also takes the job's
//   progress notices (goal: under 50 ms).
// Medians of 3, the two ways alternating which goes first. The data is
// made under $TMPDIR (default /tmp) at run time and removed after.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "archive/kinds/zip/unzip.h"
#include "platform/job.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace telvo;

namespace {

// The owner thread's queue: job notices are posted here and run by the loop.
class OwnerQueue {
public:
    void post(std::function<void()> call) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        cv_.notify_all();
    }
    // Runs what is queued until deadline; true when anything ran.
    bool runUntil(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_until(lock, deadline, [&] { return !calls_.empty(); })) return false;
        std::deque<std::function<void()>> calls;
        calls.swap(calls_);
        lock.unlock();
        for (auto& c : calls) c();
        return true;
    }
    auto poster() {
        return [this](std::function<void()> c) { post(std::move(c)); };
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> calls_;
};

// Text-like data that deflate packs about three to one.
void WriteData(const std::string& path, size_t size, uint32_t seed) {
    static const char* words[] = {"archive ", "entry ", "folder ", "stream ", "header ", "record ",
                                  "window ", "extract ", "small ", "file ", "job ", "thread "};
    std::string s;
    s.reserve(size + 64);
    uint32_t x = seed * 2654435761u + 1;
    while (s.size() < size) {
        x = x * 1103515245u + 12345;
        s += words[(x >> 16) % 12];
        if ((x >> 7) % 7 == 0) s += std::to_string(x % 1000003) + "\n";
    }
    s.resize(size);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
}

void Run(const std::vector<std::string>& args, const std::string& cwd) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", args[0].c_str());
        std::exit(1);
    }
}

// count files of 10 MiB in folder/name, zipped at level 1 into zip.
void MakeArchive(const std::string& root, const std::string& name, int count, uint32_t seed) {
    const std::string src = root + "/" + name;
    fs::create_directories(src);
    for (int i = 0; i < count; ++i) WriteData(src + "/part" + std::to_string(i) + ".txt", 10u << 20, seed + uint32_t(i));
    Run({"zip", "-q", "-1", "-r", root + "/" + name + ".zip", name}, root);
    fs::remove_all(src);
}

// setup may register a cancel hook on u; it is kept until u is done.
int ExtractOne(const std::string& zip, const std::string& out,
               const std::function<platform::CancelHook(arc::TUnZip&)>& setup = {}) {
    arc::TUnZip u;
    u.SetArchiveFile(zip);
    u.SetExtractDir(out);
    platform::CancelHook hook;
    if (setup) hook = setup(u);
    return u.Extract();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/telvo-arcjobs-" + std::to_string(getpid());
    fs::create_directories(root);
    std::printf("making two 500 MiB archives and one of 1 GiB...\n");
    std::fflush(stdout);
    MakeArchive(root, "a", 50, 1);
    MakeArchive(root, "b", 50, 1000);
    MakeArchive(root, "c", 100, 5000);
    const std::string a = root + "/a.zip", b = root + "/b.zip", c = root + "/c.zip";
    auto clean = [&] {
        fs::remove_all(root + "/oa");
        fs::remove_all(root + "/ob");
        ::sync();
    };

    OwnerQueue owner;
    std::vector<double> sequential, parallel;
    for (int rep = 0; rep < 3; ++rep)
        for (int k = 0; k < 2; ++k) {
            const bool par = (k + rep) % 2 == 1;
            clean();
            const auto t0 = Clock::now();
            if (par) {
                platform::JobRunner runner(owner.poster());
                int na = 0, nb = 0;
                auto ja = runner.start([&](platform::JobContext&) { na = ExtractOne(a, root + "/oa"); }, {});
                auto jb = runner.start([&](platform::JobContext&) { nb = ExtractOne(b, root + "/ob"); }, {});
                ja->wait();
                jb->wait();
                if (na != 50 || nb != 50) std::fprintf(stderr, "parallel: %d and %d entries\n", na, nb);
            } else {
                const int na = ExtractOne(a, root + "/oa");
                const int nb = ExtractOne(b, root + "/ob");
                if (na != 50 || nb != 50) std::fprintf(stderr, "sequential: %d and %d entries\n", na, nb);
            }
            (par ? parallel : sequential).push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
    const double seq = Median(sequential), par = Median(parallel);
    std::printf("| two 500 MiB archives | one after the other %.2f s | at once on two jobs %.2f s | %.2fx |\n", seq, par,
                seq / par);

    // Ticks of a 10 ms timer on the owner thread during a 1 GiB job.
    std::vector<double> worst;
    for (int rep = 0; rep < 3; ++rep) {
        clean();
        platform::JobRunner runner(owner.poster());
        bool done = false;
        long notices = 0;
        platform::JobListener listener;
        listener.notice = [&](const platform::JobNotice&) { ++notices; };
        listener.finished = [&](platform::JobStatus, const std::string&) { done = true; };
        auto job = runner.start(
            [&](platform::JobContext& ctx) {
                ExtractOne(c, root + "/oa", [&](arc::TUnZip& u) {
                    u.OnProgress = [&ctx](uint8_t byFile, uint8_t byArchive) {
                        ctx.notify(std::pair<int, int>(byFile, byArchive));
                    };
                    return ctx.onCancel([&u] { u.SetCancel(true); });
                });
            },
            listener);
        auto lastTick = Clock::now();
        auto next = lastTick + std::chrono::milliseconds(10);
        double maxGap = 0;
        long ticks = 0;
        const auto start = lastTick;
        while (!done) {
            owner.runUntil(next);
            const auto now = Clock::now();
            if (now >= next) {
                maxGap = std::max(maxGap, std::chrono::duration<double, std::milli>(now - lastTick).count());
                lastTick = now;
                next = now + std::chrono::milliseconds(10);
                ++ticks;
            }
        }
        job->wait();
        const double secs = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("  1 GiB job: %.2f s, %ld ticks, %ld notices, longest gap %.1f ms\n", secs, ticks, notices, maxGap);
        worst.push_back(maxGap);
    }
    std::printf("| 1 GiB extraction as a job | longest gap between 10 ms ticks (median of 3) %.1f ms |\n", Median(worst));
    clean();
    fs::remove_all(root);
    return 0;
}
