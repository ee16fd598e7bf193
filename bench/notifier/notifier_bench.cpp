// Quick checks of 5,000, 20,000 and 100,000-message boxes with 50 new
// messages, and a full header fetch of 1,000 messages, each run as a whole
// process: the notifier's engine (notifier_check) against Python's poplib
// (poplib_bench.py) on the same dovecot server. The two alternate which
// goes first in every repetition after one warm-up run each; the figures
// are medians of 5 wall times and the peak resident memory of the process
// (getrusage through wait4). "notifier_bench N hold" sets up a box of N
// and waits, for profiling either side by hand.
#include <fcntl.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dovecot_server.h"
#include "notifier/pop3.h"
#include "test_support.h"

extern char** environ;

using namespace telvo::notifier;
using Clock = std::chrono::steady_clock;

namespace {

struct Run {
    double seconds = -1;
    long maxRssKb = 0;
    double cpuSeconds = 0;  // user + system, the process's own work
    bool ok = false;
    std::string out;  // what the program printed
};

// Starts the program, waits for it and takes its time and peak memory.
Run Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // the output goes to a file, read after the timing
    char outName[] = "/tmp/telvopop-bench-out-XXXXXX";
    int outFd = mkstemp(outName);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    Run r;
    auto start = Clock::now();
    pid_t pid;
    const bool spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    rusage ru{};
    if (!spawned || wait4(pid, &status, 0, &ru) != pid) {
        ::close(outFd);
        std::remove(outName);
        return r;
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(outFd);
    {
        std::ifstream in(outName);
        std::getline(in, r.out);
    }
    std::remove(outName);
    r.maxRssKb = ru.ru_maxrss;
    r.cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                   double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

std::string Message(int i, size_t bodySize) {
    return test::MakeMessage("Sender " + std::to_string(i) + " <s" + std::to_string(i) + "@example.org>",
                             "Message number " + std::to_string(i) + " about =?UTF-8?Q?caf=C3=A9?=",
                             "bench" + std::to_string(i) + "@example.org",
                             "X-Priority: 3\r\nContent-Type: text/plain; charset=utf-8\r\n",
                             std::string(bodySize, 'x') + "\r\n");
}

void Fill(test::DovecotServer& s, int from, int to, size_t bodySize) {
    for (int i = from; i < to; ++i)
        s.Deliver(std::to_string(1000000000 + i) + ".M1P1.bench", Message(i, bodySize));
}

// The box's identifiers, in order; the session also has the server index
// every message before anything is timed.
std::vector<std::string> ListUids(test::DovecotServer& s) {
    Pop3Client pop;
    pop.Connect("127.0.0.1", s.Port(), test::DovecotServer::kUser, test::DovecotServer::kPassword, 120000);
    std::string lines;
    std::vector<std::string> uids;
    if (pop.Uidl(-1, lines)) {
        size_t pos = 0;
        while (pos < lines.size()) {
            size_t eol = lines.find("\r\n", pos);
            std::string line = lines.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
            auto sp = line.find(' ');
            if (sp != std::string::npos) uids.push_back(line.substr(sp + 1));
            if (eol == std::string::npos) break;
            pos = eol + 2;
        }
    }
    pop.Disconnect();
    return uids;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Row {
    std::string job;
    double ours, peer;
    long oursKb, peerKb;
    double oursInside, peerInside;  // the check alone, timed inside each process
    double oursCpu, peerCpu;        // each client's own CPU time; the rest is waiting on the server
};

Row Measure(const std::string& job, const std::vector<std::string>& ours,
            const std::vector<std::string>& peer, int reps) {
    std::vector<double> a, b, inside, peerInside, cpu, peerCpu;
    long ma = 0, mb = 0;
    Spawn(ours);  // warm-up, not counted
    Spawn(peer);
    for (int r = 0; r < reps; ++r) {
        for (int k = 0; k < 2; ++k) {
            bool oursNow = (r + k) % 2 == 0;
            Run x = Spawn(oursNow ? ours : peer);
            if (!x.ok) std::fprintf(stderr, "%s: %s run failed\n", job.c_str(), oursNow ? "our" : "peer");
            (oursNow ? a : b).push_back(x.seconds);
            (oursNow ? cpu : peerCpu).push_back(x.cpuSeconds);
            // ours prints "count seconds", poplib_bench.py its seconds
            if (oursNow) {
                auto sp = x.out.find(' ');
                inside.push_back(sp == std::string::npos ? -1 : std::atof(x.out.c_str() + sp + 1));
            } else {
                peerInside.push_back(std::atof(x.out.c_str()));
            }
            long& m = oursNow ? ma : mb;
            m = std::max(m, x.maxRssKb);
        }
    }
    return {job, Median(a), Median(b), ma, mb, Median(inside), Median(peerInside), Median(cpu), Median(peerCpu)};
}

}  // namespace

int main(int argc, char** argv) {
    // NOTIFIER_BENCH_REPS: more repetitions where the server's own times vary
    const char* repsEnv = std::getenv("NOTIFIER_BENCH_REPS");
    const int kReps = repsEnv && std::atoi(repsEnv) > 0 ? std::atoi(repsEnv) : 5;
    std::string self = argv[0];
    std::string checker = self.substr(0, self.rfind('/') + 1) + "notifier_check";
    std::string py = "/usr/bin/python3";
    std::vector<int> sizes = {5000, 20000, 100000};
    if (argc > 1) sizes = {std::stoi(argv[1])};
    std::vector<Row> rows;
    // A folder of our own: another run on the machine must not swap the
    // file under us.
    char dir[] = "/tmp/telvopop-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string known = std::string(dir) + "/known.txt";
    struct RemoveDir {
        const char* dir;
        std::string file;
        ~RemoveDir() {
            std::remove(file.c_str());
            ::rmdir(dir);
        }
    } removeDir{dir, known};

    for (int size : sizes) {
        test::DovecotServer server(false);
        if (!server.Running()) {
            std::fprintf(stderr, "%s\n", server.Error().c_str());
            return 1;
        }
        Fill(server, 0, size + 50, 200);
        auto uids = ListUids(server);
        if (int(uids.size()) != size + 50) {
            std::fprintf(stderr, "the box lists %zu of %d\n", uids.size(), size + 50);
            return 1;
        }
        {
            // all but the last 50 are known, with message identifiers as a
            // running notifier holds them
            std::ofstream k(known);
            for (int i = 0; i < size; ++i)
                k << uids[size_t(i)] << "\t46005.5<bench" << i << "@example.org>\n";
        }
        std::string port = std::to_string(server.Port());
        std::vector<std::string> common = {port, test::DovecotServer::kUser,
                                           test::DovecotServer::kPassword, "quick", known};
        std::vector<std::string> ours = {checker}, peer = {py, NOTIFIER_POPLIB_SCRIPT};
        ours.insert(ours.end(), common.begin(), common.end());
        peer.insert(peer.end(), common.begin(), common.end());
        if (argc > 2 && std::string(argv[2]) == "hold") {
            // for profiling one side by hand: the server stays until Enter
            std::printf("port %s, known identifiers in %s; Enter ends\n", port.c_str(),
                        known.c_str());
            std::fflush(stdout);
            std::getchar();
            return 0;
        }
        char label[80];
        std::snprintf(label, sizeof label, "quick check, %d messages + 50 new", size);
        rows.push_back(Measure(label, ours, peer, kReps));
        std::remove(known.c_str());
    }
    if (argc <= 1) {
        test::DovecotServer server(false);
        if (!server.Running()) return 1;
        Fill(server, 0, 1000, 2000);
        ListUids(server);
        std::string port = std::to_string(server.Port());
        std::vector<std::string> common = {port, test::DovecotServer::kUser,
                                           test::DovecotServer::kPassword, "full", "-"};
        std::vector<std::string> ours = {checker}, peer = {py, NOTIFIER_POPLIB_SCRIPT};
        ours.insert(ours.end(), common.begin(), common.end());
        peer.insert(peer.end(), common.begin(), common.end());
        rows.push_back(Measure("full header fetch, 1,000 messages", ours, peer, kReps));
    }

    std::printf("| job (whole processes, median of %d) | telvopop | poplib | telvopop peak | poplib peak "
                "| in-process: telvopop | in-process: poplib | CPU: telvopop | CPU: poplib |\n", kReps);
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (auto& r : rows)
        std::printf("| %s | %.3f s | %.3f s | %.1f MB | %.1f MB | %.3f s | %.3f s | %.3f s | %.3f s |\n",
                    r.job.c_str(), r.ours, r.peer, r.oursKb / 1024.0, r.peerKb / 1024.0, r.oursInside,
                    r.peerInside, r.oursCpu, r.peerCpu);
    return 0;
}
