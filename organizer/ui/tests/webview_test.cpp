// The feed gadgets' web view comes in a module of its own, loaded with the
// first feed page: the bar starts without the web engine, Qt Quick or QML
// mapped; the first page loads them and shows (in builds without the web
// view, and where the module cannot be loaded, the text browser shows it).
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <algorithm>
#include <filesystem>
#include <set>

#include "bar_env.h"
#include "mapped.h"
#include "organizer/layout.h"
#include "organizer/ui/gadgets/feed.h"
#include "organizer/ui/gadgets/webview.h"
#include "organizer/ui/program.h"
#include "organizer/ui/telvobar.h"
#include "platform/ui/navbar.h"

namespace telvo::ui {
namespace webview_test {

namespace fs = std::filesystem;
using namespace gadgets;

// Chromium's start takes its time on a busy machine.
constexpr int kWait = 120000;

std::set<std::string> WebLibrariesMapped() { return test::MappedLibraries(0, test::kWebLibraries); }

class WebView : public test::BarProfile {
protected:
    void SetUp() override {
        BarProfile::SetUp();
        // No GPU on test machines, and no sandbox: it needs user namespaces
        // that containers and root do not give.
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
        fs::create_directories(root + "tmp");
        setenv("TMPDIR", (root + "tmp").c_str(), 1);
        ProgramOptions options;
        options.splash = false;
        options.bar.timers = false;
        program = std::make_unique<TelvoProgram>(options);
        ASSERT_TRUE(program->Start());
        program->Bar()->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        program.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        unsetenv("TMPDIR");
        BarProfile::TearDown();
    }
    // A feed gadget on a page of its own, showing a page such as Feeds
    // writes (Feeds is not run: its answer is written here).
    FeedGadget* ShowFeedPage() {
        TelvoBar& bar = *program->Bar();
        bar.Pages()->setActiveGroup(bar.AddPage("Feeds"));
        auto* feed = dynamic_cast<FeedGadget*>(bar.AddGadget("RSS Feed"));
        if (!feed) return nullptr;
        FeedSettings s = feed->Controller().Settings();
        s.address = "https://news.example/rss";
        feed->Controller().SetSettings(s);
        feed->Controller().Download();
        Write(feed->Controller().OutputFile(), "<html><body><h3>Example News</h3><p>A late story</p></body></html>\r\n");
        feed->Controller().PollTick();
        return feed;
    }
    std::unique_ptr<TelvoProgram> program;
};

TEST_F(WebView, TheWebEngineLoadsWithTheFirstFeedPageAndNotBefore) {
    EXPECT_EQ(WebLibrariesMapped(), std::set<std::string>{}) << "mapped by the start-up";
    EXPECT_FALSE(FeedWebModuleLoaded());
    FeedGadget* feed = ShowFeedPage();
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(feed->Shown(), "page");
#if TELVO_TEST_WEB_VIEW
    ASSERT_NE(feed->WebView(), nullptr) << "the web view's module did not load";
    EXPECT_TRUE(FeedWebModuleLoaded());
    QWidget* view = feed->WebView()->Widget();
    EXPECT_TRUE(view->isVisibleTo(feed));
    QSignalSpy finished(view, SIGNAL(loadFinished(bool)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, kWait));
    EXPECT_TRUE(finished.first().at(0).toBool());
    EXPECT_EQ(feed->WebView()->Url(),
              QUrl::fromLocalFile(QString::fromStdString(feed->Controller().OutputFile())));
    const std::set<std::string> mapped = WebLibrariesMapped();
    EXPECT_TRUE(std::any_of(mapped.begin(), mapped.end(),
                            [](const std::string& name) { return name.rfind("libQt6WebEngineCore", 0) == 0; }));
#else
    EXPECT_EQ(feed->WebView(), nullptr);
    EXPECT_NE(feed->Browser()->toPlainText().indexOf("A late story"), -1);
#endif
}

// A program folder without the module (or a module that cannot load): the
// page shows in the text browser.
TEST_F(WebView, WithoutItsModuleAFeedPageShowsAsText) {
    if (FeedWebModuleLoaded()) GTEST_SKIP() << "an earlier test of this process loaded the module";
    fs::remove(programFolder + kFeedWebModule);
    FeedGadget* feed = ShowFeedPage();
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(feed->Shown(), "page");
    EXPECT_EQ(feed->WebView(), nullptr);
    EXPECT_TRUE(feed->Browser()->isVisibleTo(feed));
    EXPECT_NE(feed->Browser()->toPlainText().indexOf("A late story"), -1);
    EXPECT_EQ(WebLibrariesMapped(), std::set<std::string>{});
}

// Whether telvo asks for shared GL contexts before its application exists.
TEST_F(WebView, OnlyASavedLayoutWithAFeedGadgetAsksForSharedContexts) {
    const std::string path = root + "layout/" + kLayoutFile;
    EXPECT_FALSE(LayoutHoldsFeedGadget(path)) << "no layout file";
    struct Case {
        const char* caption;
        bool feed;
    };
    const Case cases[] = {{"Keys", false}, {"RSS Feeds", false}, {"rss feed", false},
                          {"RSS Feed", true}, {"ICS Feed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        Layout layout = DefaultLayout();
        LayoutPage page;
        page.caption = "Work";
        for (const char* caption : {"Notes", c.caption}) {
            LayoutGadget g;
            g.caption = caption;
            page.gadgets.push_back(g);
        }
        layout.pages.push_back(page);
        fs::create_directories(root + "layout");
        SaveLayoutFile(path, layout);
        EXPECT_EQ(LayoutHoldsFeedGadget(path), c.feed);
    }
    Write(path, "\xff\xfe not a layout");
    EXPECT_FALSE(LayoutHoldsFeedGadget(path));
}

}  // namespace webview_test
}  // namespace telvo::ui
