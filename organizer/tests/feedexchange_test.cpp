// The exchange with Feeds: the routing of addresses, the arguments, old
// outputs that must go first, the answers, and the real program started the
// way the gadgets start it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "organizer/feedexchange.h"
#include "test_env.h"

namespace telvo {
namespace {

namespace fs = std::filesystem;

class FeedExchange : public testing::Profile {};

TEST_F(FeedExchange, LocalPathsAloneStayWithTheOrganizer) {
    struct Case {
        const char* address;
        bool feeds;
    };
    const Case cases[] = {
        {"http://example.org/rss", true},
        {"HTTPS://example.org/cal.ics", true},
        {"Http://example.org/x", true},
        {"ftp://example.org/feed.xml", true},      // Feeds answers with its message page
        {"file:///home/u/cal.ics", true},          // never read as a local file
        {"www.example.org/feed", true},
        {"/home/u/http/cal.ics", false},           // "http" inside a path is no address
        {"~/calendars/home.ics", false},
    };
    for (const Case& c : cases) EXPECT_EQ(FeedsFetches(c.address), c.feeds) << c.address;
}

TEST_F(FeedExchange, DownloadsStartFeedsByArgvAfterTheOldOutputsGo) {
    const std::string out = NewFeedOutputFile();
    EXPECT_EQ(out.rfind(platform::TempFolder(), 0), 0u);
    const std::string other = NewFeedOutputFile();
    EXPECT_NE(fs::path(other).parent_path(), fs::path(out).parent_path());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(fs::status(fs::path(out).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    RemoveFeedOutputs(other);
    EXPECT_FALSE(fs::exists(fs::path(other).parent_path()));
    Write(out, "<html>old page</html>");
    Write(FeedCalendarFile(out), "BEGIN:VCALENDAR");

    // Blanks, quotes and a semicolon reach Feeds as they are: no shell.
    const std::string address = "HTTP://example.org/a b?x=\"1\";y";
    EXPECT_EQ(StartFeedDownload(address, "#FFEEDD", out), "");
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].kind, "start");
    EXPECT_EQ(launcher->calls[0].target, platform::ProgramFolder() + "feeds");
    EXPECT_EQ(launcher->calls[0].args,
              (std::vector<std::string>{"-url:" + address, "-color:#FFEEDD", "-outfile:" + out}));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(FeedCalendarFile(out)));
    EXPECT_EQ(ReadFeedAnswer(out).kind, FeedAnswerKind::Missing);

    launcher->result = false;
    EXPECT_EQ(StartFeedDownload(address, "#FFEEDD", out), platform::ProgramFolder() + "feeds could not be started.");
}

TEST_F(FeedExchange, AnOldOutputThatStaysStopsTheDownload) {
    for (bool calendar : {false, true}) {
        const std::string out = NewFeedOutputFile();
        const std::string stuck = calendar ? FeedCalendarFile(out) : out;
        Write(stuck + "/inside", "x");  // a folder in its place cannot be deleted
        const std::string problem = StartFeedDownload("http://example.org/rss", "#FFEEDD", out);
        EXPECT_EQ(problem.rfind("The old feed output " + stuck + " could not be deleted: ", 0), 0u) << problem;
        EXPECT_TRUE(launcher->calls.empty());
        EXPECT_EQ(ReadFeedAnswer(out).kind, FeedAnswerKind::Missing);
        fs::remove_all(stuck);
    }
}

TEST_F(FeedExchange, ALocalCalendarIsAnsweredAtOnce) {
    const std::string calendar = root + "home/cal.ics";
    Write(calendar, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    const std::string out = NewFeedOutputFile();
    EXPECT_EQ(StartFeedDownload(calendar, "#FFEEDD", out), "");
    EXPECT_TRUE(launcher->calls.empty());
    const FeedAnswer answer = ReadFeedAnswer(out);
    EXPECT_EQ(answer.kind, FeedAnswerKind::Calendar);
    EXPECT_EQ(answer.firstLine, "Use ics");
    EXPECT_EQ(FeedCalendarOf(out, calendar), calendar);
    // Feeds' own calendar file comes first; a missing local file is none.
    Write(FeedCalendarFile(out), "BEGIN:VCALENDAR");
    EXPECT_EQ(FeedCalendarOf(out, calendar), FeedCalendarFile(out));
    RemoveFeedOutputs(out);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(FeedCalendarFile(out)));
    EXPECT_EQ(FeedCalendarOf(out, root + "home/none.ics"), "");
    EXPECT_EQ(FeedCalendarOf(out, "http://example.org/cal.ics"), "");
    EXPECT_TRUE(fs::exists(calendar));
}

TEST_F(FeedExchange, AnswersAreReadFromTheFirstLineWithoutItsEnd) {
    struct Case {
        const char* text;
        FeedAnswerKind kind;
        const char* firstLine;
    };
    const Case cases[] = {
        {"Use ics\r\n", FeedAnswerKind::Calendar, "Use ics"},
        {"Use basepath\r\n", FeedAnswerKind::Address, "Use basepath"},
        {"Use basepath", FeedAnswerKind::Address, "Use basepath"},
        {"<html><body>http protocol not specified</body></html>\r\n", FeedAnswerKind::Page,
         "<html><body>http protocol not specified</body></html>"},
        {"<html>\r\nUse ics\r\n", FeedAnswerKind::Page, "<html>"},  // only the first line counts
        {"", FeedAnswerKind::Page, ""},
    };
    const std::string out = NewFeedOutputFile();
    for (const Case& c : cases) {
        Write(out, c.text);
        const FeedAnswer answer = ReadFeedAnswer(out);
        EXPECT_EQ(answer.kind, c.kind) << c.text;
        EXPECT_EQ(answer.firstLine, c.firstLine) << c.text;
    }
    fs::remove(out);
    fs::create_directories(out);
    EXPECT_EQ(ReadFeedAnswer(out).kind, FeedAnswerKind::Missing);
}

// The real program, started detached as the gadgets start it; the test
// waits for its answer as the gadget's poll does.
TEST_F(FeedExchange, TheRealFeedsAnswers) {
    const std::string feeds = std::string(TELVO_TEST_PROGRAM_DIR) + "/feeds";
    if (!fs::exists(feeds)) GTEST_SKIP() << "feeds is not built";
    platform::SetProgramFolder(std::string(TELVO_TEST_PROGRAM_DIR) + "/");
    platform::SetLauncher(nullptr);
    auto waitForAnswer = [](const std::string& out) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        FeedAnswer answer;
        while ((answer = ReadFeedAnswer(out)).kind == FeedAnswerKind::Missing &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return answer;
    };
    struct Case {
        const char* address;
        FeedAnswerKind kind;
        const char* firstLine;
    };
    const Case cases[] = {
        {"ftp://example.org/feed.xml", FeedAnswerKind::Page, "<html><body>http protocol not specified</body></html>"},
        {"file:///etc/passwd", FeedAnswerKind::Page, "<html><body>http protocol not specified</body></html>"},
        // Nothing listens on port 1: the download fails at once.
        {"http://127.0.0.1:1/cal.ics", FeedAnswerKind::Address, "Use basepath"},
    };
    for (const Case& c : cases) {
        const std::string out = NewFeedOutputFile();
        ASSERT_EQ(StartFeedDownload(c.address, "#FFEEDD", out), "");
        const FeedAnswer answer = waitForAnswer(out);
        EXPECT_EQ(answer.kind, c.kind) << c.address;
        EXPECT_EQ(answer.firstLine, c.firstLine) << c.address;
        EXPECT_EQ(FeedCalendarOf(out, c.address), "");
        RemoveFeedOutputs(out);
        // Feeds left nothing else behind, so the output's folder went too.
        EXPECT_FALSE(fs::exists(fs::path(out).parent_path())) << c.address;
    }
}

}  // namespace
}  // namespace telvo
