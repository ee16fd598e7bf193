// One mail check as its own process, the way the benchmark runs it beside
// poplib: notifier_check PORT USER PASSWORD quick|full KNOWN_FILE
// quick: the account already knows the messages of KNOWN_FILE ("uid<TAB>id"
// lines, as a running notifier holds them) and checks the box; full: a
// fresh account fetches every header. Prints the number of messages and
// the seconds the check itself took.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "notifier/engine.h"

using namespace telvo::notifier;

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: notifier_check PORT USER PASSWORD quick|full KNOWN_FILE\n");
        return 2;
    }
    std::string mode = argv[4];
    Notifier engine;
    auto a = engine.AddAccount();
    a->Name = "Bench";
    a->Server = "127.0.0.1";
    a->Port = std::stoi(argv[1]);
    a->Login = argv[2];
    a->Password = argv[3];
    a->Enabled = true;
    engine.SetProtocol(1);
    engine.Options.QuickCheck = mode == "quick";
    engine.Options.TimeOut = 60;
    if (mode == "quick") {
        // Line by line: the file of a big box runs to megabytes.
        std::ifstream in(argv[5], std::ios::binary);
        std::string line;
        size_t lines = 0;
        while (std::getline(in, line)) ++lines;
        a->Mail->Reserve(lines);
        in.clear();
        in.seekg(0);
        int n = 0;
        while (std::getline(in, line)) {
            const size_t tab = line.find('\t');
            auto m = a->Mail->Add();
            m->MsgNum = ++n;
            // made to size: assigning to an empty string reserves twice its room
            m->UID = line.substr(0, tab);
            if (tab != std::string::npos) m->MsgID = line.substr(tab + 1);
        }
        RefreshAccountCounts(*a, true);
    }
    auto start = std::chrono::steady_clock::now();
    int n = engine.CheckMail(1, true, false);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d %.6f\n", n, seconds);
    if (n < 0) std::fprintf(stderr, "%s\n", a->Status.c_str());
    std::fflush(stdout);
    // Done: the process ends without taking the model apart item by item.
    std::_Exit(n < 0 ? 1 : 0);
}
