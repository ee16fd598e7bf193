// Quick check of a 5,000-message box with 50 new messages, and a full
// header fetch of 1,000 messages, by the notifier's engine and by Python's
// poplib on the same dovecot server.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "dovecot_server.h"
#include "notifier/engine.h"
#include "test_support.h"

using namespace telvo::notifier;
using Clock = std::chrono::steady_clock;

namespace {

std::string Message(int i) {
    return test::MakeMessage("Sender " + std::to_string(i) + " <s" + std::to_string(i) + "@example.org>",
                             "Message number " + std::to_string(i) + " about =?UTF-8?Q?caf=C3=A9?=",
                             "bench" + std::to_string(i) + "@example.org",
                             "X-Priority: 3\r\nContent-Type: text/plain; charset=utf-8\r\n",
                             std::string(2000, 'x') + "\r\n");
}

void Fill(test::DovecotServer& s, int from, int to) {
    for (int i = from; i < to; ++i) s.Deliver(std::to_string(1000000000 + i) + ".M1P1.bench", Message(i));
}

std::unique_ptr<Notifier> Engine(test::DovecotServer& s, bool quick) {
    auto e = std::make_unique<Notifier>();
    auto a = e->AddAccount();
    a->Name = "Bench";
    a->Server = "127.0.0.1";
    a->Port = s.Port();
    a->Login = test::DovecotServer::kUser;
    a->Password = test::DovecotServer::kPassword;
    a->Enabled = true;
    e->SetProtocol(1);
    e->Options.QuickCheck = quick;
    e->Options.TimeOut = 60;
    return e;
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Python(test::DovecotServer& s, const char* mode, const std::string& knownFile) {
    std::string cmd = std::string("python3 ") + NOTIFIER_POPLIB_SCRIPT + " " + std::to_string(s.Port()) +
                      " " + test::DovecotServer::kUser + " " + test::DovecotServer::kPassword + " " +
                      mode + " " + knownFile;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    double t = -1;
    if (std::fscanf(p, "%lf", &t) != 1) t = -1;
    pclose(p);
    return t;
}

}  // namespace

int main() {
    const int kRounds = 3;
    std::printf("%-44s %10s %10s\n", "job (best of 3)", "telvopop", "poplib");

    {
        test::DovecotServer server(false);
        if (!server.Running()) {
            std::fprintf(stderr, "%s\n", server.Error().c_str());
            return 1;
        }
        Fill(server, 0, 5000);
        auto engine = Engine(server, true);
        if (engine->CheckMail(1, true, false) != 5000) {
            std::fprintf(stderr, "priming check failed: %s\n", engine->Accounts.Get(1)->Status.c_str());
            return 1;
        }
        double best = 1e9, bestPy = 1e9;
        int next = 5000;
        for (int r = 0; r < kRounds; ++r) {
            // both sides find the same 50 new messages
            std::string known = "/tmp/telvopop-bench-known.txt";
            {
                std::ofstream k(known);
                for (auto& m : *engine->Accounts.Get(1)->Mail) k << m->UID << "\n";
            }
            Fill(server, next, next + 50);
            next += 50;
            bestPy = std::min(bestPy, Python(server, "quick", known));
            auto start = Clock::now();
            int n = engine->CheckMail(1, true, false);
            best = std::min(best, Seconds(start));
            if (n != next) std::fprintf(stderr, "quick check saw %d of %d\n", n, next);
            std::remove(known.c_str());
        }
        std::printf("%-44s %9.3fs %9.3fs\n", "quick check, 5,000 messages + 50 new", best, bestPy);
    }
    {
        test::DovecotServer server(false);
        if (!server.Running()) return 1;
        Fill(server, 0, 1000);
        double best = 1e9, bestPy = 1e9;
        for (int r = 0; r < kRounds; ++r) {
            auto engine = Engine(server, false);
            auto start = Clock::now();
            int n = engine->CheckMail(1, true, false);
            best = std::min(best, Seconds(start));
            if (n != 1000) std::fprintf(stderr, "full check saw %d\n", n);
            bestPy = std::min(bestPy, Python(server, "full", "-"));
        }
        std::printf("%-44s %9.3fs %9.3fs\n", "full header fetch, 1,000 messages", best, bestPy);
    }
    return 0;
}
