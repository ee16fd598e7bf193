#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testenv.h"
#include "common/text.h"
#include "feedsrun.h"
#include "platform/hooks.h"
#include "platform/tests/process_watch.h"

extern char** environ;

namespace telvo::feeds {
namespace {

using testing::DataFile;
using testing::ReadAll;

namespace fs = std::filesystem;

std::string DataDir() { return testing::TestData(); }

// The loopback server of tests/data/server.py, serving tests/data.
class LoopbackServer {
public:
    explicit LoopbackServer(const std::string& cert = {}, const std::string& key = {}) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        std::string script = DataDir() + "/server.py";
        std::string root = DataDir();
        std::string certArg = cert, keyArg = key;
        char* argv[] = {const_cast<char*>("python3"), script.data(), root.data(),
                        cert.empty() ? nullptr : certArg.data(), keyArg.data(), nullptr};
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        stdin_ = toChild[1];
        FILE* out = fdopen(fromChild[0], "r");
        if (out && fscanf(out, "%d", &port_) != 1) port_ = 0;
        if (out) fclose(out);
    }
    ~LoopbackServer() {
        if (stdin_ >= 0) close(stdin_);
        if (pid_ > 0) {
            int status;
            waitpid(pid_, &status, 0);
        }
    }
    int Port() const { return port_; }
    std::string Url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

class FeedsProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new LoopbackServer; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_GT(server_->Port(), 0) << "the loopback server did not start";
        char templ[] = "/tmp/feeds-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        out_ = dir_ + "/out.htm";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the library's whole run with short limits.
    std::string Run(const std::vector<std::string>& args, HttpOptions http = {}) {
        FeedsRun run(http);
        run.FormCreate(args);
        return ReadAll(out_);
    }
    std::string RunUrl(const std::string& url, HttpOptions http = {}) {
        return Run({"-url:" + url, "-color:#FFEEDD", "-outfile:" + out_}, http);
    }
    // Runs the real program as the organizer starts it.
    // Its temporary files go below tmpdir when one is given.
    int RunProgram(const std::vector<std::string>& args, const std::string& tmpdir = {}) {
        const pid_t pid = StartProgram(args, tmpdir);
        if (pid < 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t StartProgram(const std::vector<std::string>& args, const std::string& tmpdir = {}) {
        std::string exe = testing::ProgramDir() + "/feeds";
        std::vector<std::string> envCopy;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("TMPDIR=", 0) != 0) envCopy.push_back(*e);
        if (!tmpdir.empty()) envCopy.push_back("TMPDIR=" + tmpdir);
        std::vector<char*> envp;
        for (std::string& e : envCopy) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv{exe.data()};
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid;
        if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
        return pid;
    }

    static LoopbackServer* server_;
    std::string dir_, out_;
};

LoopbackServer* FeedsProgram::server_ = nullptr;

TEST_F(FeedsProgram, WritesTheGoldenPageOfEachFormat) {
    for (const char* name : {"golden-rss", "golden-rdf", "golden-atom", "golden-itunes"}) {
        ASSERT_EQ(RunProgram({"-url:" + server_->Url(std::string("/") + name + ".xml"), "-color:#FFEEDD",
                              "-outfile:" + out_}),
                  0);
        EXPECT_EQ(ReadAll(out_), ReadAll(DataDir() + "/" + name + ".htm")) << name;
    }
    // Nothing but the answer is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The end of the session during a download that hangs: the program ends
// with 0 without an answer and leaves no temporary file.
TEST_F(FeedsProgram, EndOfSessionStopsTheDownload) {
    using namespace std::chrono_literals;
    const std::string tmp = dir_ + "/tmp";
    fs::create_directories(tmp);
    const pid_t pid = StartProgram({"-url:" + server_->Url("/hang.xml"), "-color:#FFEEDD", "-outfile:" + out_}, tmp);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(telvo::testing::WaitSignalCaught(pid, SIGTERM, 60s));
    ::kill(pid, SIGTERM);
    const int status = telvo::testing::WaitExitStatus(pid, 120s);
    if (status == -1) {
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(out_));
    for (const auto& entry : fs::recursive_directory_iterator(tmp))
        EXPECT_TRUE(entry.is_directory()) << "left behind: " << entry.path();
}

TEST_F(FeedsProgram, ArgumentsInAnyOrderAndReplacedByLaterOnes) {
    std::string expected = ReadAll(DataDir() + "/golden-rss.htm");
    EXPECT_EQ(Run({"-outfile:" + out_, "ignored", "-color:#FFEEDD", "-url:" + server_->Url("/golden-rss.xml")}),
              expected);
    EXPECT_EQ(Run({"-url:" + server_->Url("/missing.xml"), "-color:#FFEEDD", "-outfile:" + out_,
                   "-url:" + server_->Url("/golden-rss.xml")}),
              expected);
}

TEST_F(FeedsProgram, MessagePages) {
    const std::string notSpecified = "<html><body>*Parameters not specified</body></html>\r\n";
    const std::string notHttp = "<html><body>http protocol not specified</body></html>\r\n";
    EXPECT_EQ(Run({"-URL:" + server_->Url("/golden-rss.xml"), "-color:#FFEEDD", "-outfile:" + out_}), notSpecified);
    EXPECT_EQ(Run({"-url:" + server_->Url("/golden-rss.xml"), "-color:", "-outfile:" + out_}), notSpecified);
    EXPECT_EQ(Run({"-color:#FFEEDD", "-outfile:" + out_}), notSpecified);
    EXPECT_EQ(RunUrl("ftp://127.0.0.1/news.xml"), notHttp);
    EXPECT_EQ(RunUrl("/home/user/calendar.ics"), notHttp);
    // Without an output file nothing can be answered.
    fs::remove(out_);
    EXPECT_EQ(RunProgram({"-url:http://127.0.0.1/", "-color:#FFEEDD"}), 2);
    EXPECT_FALSE(fs::exists(out_));
}

TEST_F(FeedsProgram, FailuresAnswerUseBasepath) {
    HttpOptions quick;
    quick.readTimeoutMs = 1000;
    quick.maxBodyBytes = 1u << 20;
    const std::pair<const char*, std::string> cases[] = {
        {"404", server_->Url("/no-such-feed.xml")},
        {"html page", server_->Url("/page.html")},
        {"no declaration", server_->Url("/no-declaration.xml")},
        {"unknown root", server_->Url("/xhtml.xml")},
        {"reader error", server_->Url("/bad-item.xml")},
        {"malformed", server_->Url("/malformed.xml")},
        {"empty body", server_->Url("/empty.xml")},
        {"never answers", server_->Url("/hang.xml")},
        {"stops sending", server_->Url("/drip.xml")},
        {"too many redirects", server_->Url("/redirect/11/golden-rss.xml")},
        {"redirect to ftp", server_->Url("/to-ftp")},
        {"nobody listening", "http://127.0.0.1:1/feed.xml"},
        {"https without a trusted certificate", "https://127.0.0.1:" + std::to_string(server_->Port()) + "/x.xml"},
        {"not a scheme", "httpx://127.0.0.1/"},
    };
    for (const auto& [name, url] : cases) {
        fs::remove(out_);
        EXPECT_EQ(RunUrl(url, quick), "Use basepath\r\n") << name;
    }
}

// A body past the limit is no feed: a message page, never "Use basepath"
// that would have the organizer load it whole; nothing is saved beside.
TEST_F(FeedsProgram, ABodyTooLargeForAFeedIsRefusedWithAMessage) {
    HttpOptions small;
    small.maxBodyBytes = 1u << 20;
    const std::string refused = "<html><body>This feed is larger than 1 MB and is not shown.</body></html>\r\n";
    const std::pair<const char*, std::string> cases[] = {
        {"length not announced", server_->Url("/endless.xml")},
        {"length announced", server_->Url("/announced-50mb.xml")},
        {"calendar address", server_->Url("/endless.xml?as=.ics")},
        {"compressed, 200 MB decoded", server_->Url("/gzip-200mb.xml")},
        {"compressed calendar", server_->Url("/gzip-200mb.xml?as=.ics")},
    };
    for (const auto& [name, url] : cases) {
        fs::remove(out_);
        EXPECT_EQ(RunUrl(url, small), refused) << name;
        EXPECT_FALSE(fs::exists(dir_ + "/out.ics")) << name;
    }
    // The program as the organizer starts it, with its own limit.
    for (const char* path : {"/announced-50mb.xml", "/gzip-200mb.xml"}) {
        fs::remove(out_);
        ASSERT_EQ(RunProgram({"-url:" + server_->Url(path), "-color:#FFEEDD", "-outfile:" + out_}), 0) << path;
        EXPECT_EQ(ReadAll(out_), "<html><body>This feed is larger than 20 MB and is not shown.</body></html>\r\n")
            << path;
    }
}

// Feeds and calendars of 14 MB are no reason to refuse: shown whole.
TEST_F(FeedsProgram, FeedsAndCalendarsBelowTheLimitAreShownWhole) {
    ASSERT_EQ(RunProgram({"-url:" + server_->Url("/feed-14mb.xml"), "-color:#FFEEDD", "-outfile:" + out_}), 0);
    const std::string page = ReadAll(out_);
    EXPECT_NE(page.find("<a class=\"def\" href=\"http://big.example/last\">The last story</a>"), std::string::npos)
        << page.substr(0, 200);
    ASSERT_EQ(RunProgram({"-url:" + server_->Url("/calendar-14mb.ics"), "-color:#FFEEDD", "-outfile:" + out_}), 0);
    EXPECT_EQ(ReadAll(out_), "Use ics\r\n");
    const std::string calendar = ReadAll(dir_ + "/out.ics");
    EXPECT_GT(calendar.size(), 14000000u);
    EXPECT_NE(calendar.find("SUMMARY:The last event\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"), std::string::npos);
}

// A body compressed though the request asked for no encoding is read as
// what it decodes to.
TEST_F(FeedsProgram, ACompressedBodyIsReadDecoded) {
    EXPECT_EQ(RunUrl(server_->Url("/gzip/golden-rss.xml")), ReadAll(DataDir() + "/golden-rss.htm"));
    EXPECT_EQ(RunUrl(server_->Url("/gzip/calendar.ics")), "Use ics\r\n");
    EXPECT_EQ(ReadAll(dir_ + "/out.ics"), ToCrLfLines(ReadAll(DataDir() + "/calendar.ics")));
}

// A feed's markup brings no script into the page: frames with a document
// of their own, scripts, script links and handlers are gone, its text stays.
TEST_F(FeedsProgram, AFeedsScriptsNeverReachThePage) {
    ASSERT_EQ(RunProgram({"-url:" + server_->Url("/hostile.xml"), "-color:#FFEEDD", "-outfile:" + out_}), 0);
    const std::string page = LowerCase(ReadAll(out_));
    for (const char* part : {"srcdoc", "<script", "javascript:", "onerror", "<iframe", "<object", "<meta", "127.0.0.2"})
        EXPECT_EQ(page.find(part), std::string::npos) << part;
    for (const char* part : {"<p>safe text</p>", "(c) news", ">last story</a>"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
}

TEST_F(FeedsProgram, TheSchemeIsReadInAnyCase) {
    const std::string http = server_->Url("/golden-rss.xml");
    EXPECT_EQ(RunUrl("HTTP" + http.substr(4)), ReadAll(DataDir() + "/golden-rss.htm"));
    EXPECT_EQ(RunUrl("hTtP" + http.substr(4)), ReadAll(DataDir() + "/golden-rss.htm"));
    // https in capitals goes the https way: here to a server without TLS.
    HttpOptions quick;
    quick.readTimeoutMs = 1000;
    fs::remove(out_);
    EXPECT_EQ(RunUrl("HTTPS://127.0.0.1:" + std::to_string(server_->Port()) + "/golden-rss.xml", quick),
              "Use basepath\r\n");
}

TEST_F(FeedsProgram, FollowsRedirects) {
    EXPECT_EQ(RunUrl(server_->Url("/redirect/10/golden-rss.xml")), ReadAll(DataDir() + "/golden-rss.htm"));
}

TEST_F(FeedsProgram, AddressesWithBlanksAreEncoded) {
    EXPECT_EQ(EncodeUrl("http://h/my feed\xC3\xA9.xml?q=a b&x=%41"), "http://h/my%20feed%C3%A9.xml?q=a%20b&x=%41");
    EXPECT_EQ(EncodeUrl("https://b\xC3\xBC" "cher.example?q=\xC3\xBC"), "https://b\xC3\xBC" "cher.example?q=%C3%BC");
    EXPECT_EQ(RunUrl(server_->Url("/with blank.xml")), ReadAll(testing::TestData() + "/golden-rss.htm"));
}

TEST_F(FeedsProgram, SendsTheRequestHeaders) {
    HttpResult r = HttpGet(server_->Url("/headers"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(r.body.find("User-Agent: Mozilla/3.0 (compatible; Indy Library)"), std::string::npos);
    EXPECT_NE(r.body.find("Accept: text/html, */*"), std::string::npos);
    EXPECT_EQ(r.body.find("Accept-Encoding"), std::string::npos);
}

TEST_F(FeedsProgram, CalendarsAreSavedBesideTheOutput) {
    EXPECT_EQ(RunUrl(server_->Url("/calendar.ics")), "Use ics\r\n");
    std::string saved = ReadAll(dir_ + "/out.ics");
    EXPECT_EQ(saved, ToCrLfLines(ReadAll(DataDir() + "/calendar.ics")));
    EXPECT_NE(saved.find("BEGIN:VCALENDAR\r\n"), std::string::npos);
    // The address decides, whatever the content.
    EXPECT_EQ(RunUrl(server_->Url("/golden-rss.xml?as=.ics")), "Use ics\r\n");
    EXPECT_EQ(ReadAll(dir_ + "/out.ics"), ToCrLfLines(ReadAll(DataDir() + "/golden-rss.xml")));
}

TEST_F(FeedsProgram, DownloadedCopiesAreRemoved) {
    std::string tmp = dir_ + "/tmp";
    fs::create_directory(tmp);
    for (const char* file : {"/golden-atom.xml", "/bad-item.xml", "/malformed.xml"})
        EXPECT_EQ(RunProgram({"-url:" + server_->Url(file), "-color:#FFEEDD", "-outfile:" + out_}, tmp), 0);
    EXPECT_EQ(ReadAll(out_), "Use basepath\r\n");
    size_t left = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tmp))
        if (entry.is_regular_file()) ++left;
    EXPECT_EQ(left, 0u);
}

// https with a certificate the system does not trust fails; trusted, it works.
TEST(FeedsHttps, CertificatesAreVerified) {
    char templ[] = "/tmp/feeds-tls-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    std::string dir = templ;
    std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                      "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    {
        LoopbackServer server(cert, key);
        ASSERT_GT(server.Port(), 0);
        std::string url = server.Url("/golden-rss.xml", "https");
        HttpResult untrusted = HttpGet(url);
        EXPECT_FALSE(untrusted.ok);
        EXPECT_NE(untrusted.error, "");
        HttpOptions trusting;
        trusting.caFile = cert;
        HttpResult trusted = HttpGet(url, trusting);
        EXPECT_TRUE(trusted.ok) << trusted.error;
        EXPECT_EQ(trusted.body, ReadAll(testing::TestData() + "/golden-rss.xml"));

        FeedsRun run;
        run.FormCreate({"-url:" + url, "-color:#FFEEDD", "-outfile:" + dir + "/out.htm"});
        EXPECT_EQ(ReadAll(dir + "/out.htm"), "Use basepath\r\n");
        FeedsRun trustingRun(trusting);
        trustingRun.FormCreate({"-url:" + url, "-color:#FFEEDD", "-outfile:" + dir + "/out.htm"});
        EXPECT_EQ(ReadAll(dir + "/out.htm"), ReadAll(testing::TestData() + "/golden-rss.htm"));
    }
    fs::remove_all(dir);
}

TEST_F(FeedsProgram, AnUnwritableOutputIsReported) {
    const std::string outfile = "-outfile:" + dir_ + "/no/such/dir/out.htm";
    EXPECT_EQ(RunProgram({"-url:ftp://x/", "-color:#FFEEDD", outfile}), 1);

    // The run returns the failure and shows nothing itself; the program
    // shows it.
    std::vector<std::string> shown;
    platform::setMessageHook([&](const platform::MessageRequest& m) {
        shown.push_back(m.text);
        return platform::MessageAnswer::Ok;
    });
    FeedsRun run;
    EXPECT_EQ(run.FormCreate({"-url:ftp://x/", "-color:#FFEEDD", outfile}), 1);
    platform::setMessageHook(nullptr);
    EXPECT_TRUE(shown.empty());
    ASSERT_FALSE(run.Error().empty());
    const std::string err = dir_ + "/stderr.txt";
    const std::string command = "'" + testing::ProgramDir() + "/feeds' '-url:ftp://x/' '-color:#FFEEDD' '" + outfile +
                                "' 2>'" + err + "'";
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadAll(err), "Error (Feeds): " + run.Error() + "\n");
}

TEST(FeedsLines, SplitAtEveryLineBreak) {
    EXPECT_EQ(ToCrLfLines("a\nb\r\nc\rd"), "a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(ToCrLfLines("a\r\n"), "a\r\n");
    EXPECT_EQ(ToCrLfLines("a\n\nb"), "a\r\n\r\nb\r\n");
    EXPECT_EQ(ToCrLfLines(""), "");
}

}  // namespace
}  // namespace telvo::feeds
