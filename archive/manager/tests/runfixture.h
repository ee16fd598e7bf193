#pragma once
// The fixture of the manager's job-run tests: a driver that runs one job
// to its end on the test's thread, and a scratch folder with peers' help.

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "archive/manager/listjob.h"
#include "archive/manager/runs.h"
#include "platform/job.h"

namespace telvo::zipman {
namespace {

namespace fs = std::filesystem;
using platform::JobStatus;

// Runs one job to its end, pumping its notices on this thread and
// answering its questions with answer().
struct Driver {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    platform::JobRunner runner{[this](std::function<void()> f) {
        std::lock_guard<std::mutex> lock(m);
        queue.push_back(std::move(f));
        cv.notify_one();
    }};
    std::vector<std::any> notices;
    std::vector<std::any> questions;
    std::function<std::optional<std::any>(const std::any&)> answer;

    void Run(platform::JobRunner::Operation op) {
        bool done = false;
        platform::JobListener l;
        l.notice = [this](const std::any& n) { notices.push_back(n); };
        l.question = [this](std::shared_ptr<platform::JobQuestion> q) {
            questions.push_back(q->question());
            auto a = answer ? answer(q->question()) : std::nullopt;
            if (a)
                q->answer(*a);
            else
                q->decline();
        };
        l.finished = [&done](JobStatus, const std::string&) { done = true; };
        auto job = runner.start(std::move(op), l);
        while (!done) {
            std::function<void()> f;
            {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [this] { return !queue.empty(); });
                f = std::move(queue.front());
                queue.pop_front();
            }
            f();
        }
    }
    int Count() const {
        for (const std::any& n : notices)
            if (const auto* e = std::any_cast<RunEnd>(&n)) return e->count;
        return -1;
    }
    std::vector<int> Errors() const {
        std::vector<int> codes;
        for (const std::any& n : notices)
            if (const auto* e = std::any_cast<ErrorRow>(&n)) codes.push_back(e->code);
        return codes;
    }
};

class RunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zipman-runs-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "src" / "sub");
        fs::create_directories(dir / "out");
    }
    void TearDown() override { fs::remove_all(dir); }
    void Write(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Bytes that do not compress, the same for a seed.
    static std::string Noise(size_t size, uint32_t seed) {
        std::string bytes(size, '\0');
        for (char& ch : bytes) {
            seed = seed * 1103515245 + 12345;
            ch = char(seed >> 23);
        }
        return bytes;
    }
    std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Shell(const std::string& command) {
        std::string out;
        FILE* p = ::popen(("cd '" + (dir / "src").string() + "' && " + command).c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        EXPECT_EQ(::pclose(p), 0) << command;
        return out;
    }
    // The names unzip lists, in order.
    std::vector<std::string> UnzipNames(const fs::path& zip) {
        std::vector<std::string> names;
        std::istringstream in(Shell("unzip -Z1 '" + zip.string() + "'"));
        for (std::string line; std::getline(in, line);) names.push_back(line);
        return names;
    }
    fs::path dir;
};

}  // namespace
}  // namespace telvo::zipman
