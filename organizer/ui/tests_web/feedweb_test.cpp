// The feed gadgets' web browser on real pages: Feeds' page from the real
// Feeds program, a site of a loopback HTTP server, where each followed link
// goes by the open-links choice, and the error page of a failed load.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QPushButton>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineHistory>
#include <QWebEngineView>

#include "../tests/bar_env.h"
#include "../tests/feedserver.h"
#include "organizer/ui/dialogs.h"
#include "organizer/ui/gadgets/feed.h"
#include "organizer/ui/gadgets/webview.h"
#include "organizer/ui/program.h"
#include "organizer/ui/telvobar.h"
#include "platform/ui/navbar.h"

namespace telvo::ui {
namespace {

namespace fs = std::filesystem;
using namespace gadgets;

// Chromium's start and loads take their time on a busy machine; each wait
// ends as soon as what it waits for happens.
constexpr int kWait = 120000;

class FeedWeb : public test::BarProfile {
protected:
    static void SetUpTestSuite() {
        // No GPU on test machines, and no sandbox: it needs user namespaces
        // that containers and root do not give. The programs keep it.
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    void SetUp() override {
        BarProfile::SetUp();
        fs::create_directories(root + "tmp");
        setenv("TMPDIR", (root + "tmp").c_str(), 1);
        options.splash = false;
        options.bar.timers = false;  // the test drives the ticks
        program = std::make_unique<TelvoProgram>(options);
        ASSERT_TRUE(program->Start());
        TelvoBar& bar = *program->Bar();
        bar.Manager()->NewPage("Work");
        bar.Pages()->setActiveGroup(1);
    }
    void TearDown() override {
        program.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BarProfile::TearDown();
    }
    FeedGadget* Add(const char* kind) {
        TelvoBar& bar = *program->Bar();
        EXPECT_TRUE(bar.AddGadget(kind));
        return dynamic_cast<FeedGadget*>(bar.GadgetAt(1, bar.PageBar(1)->groupCount() - 1));
    }
    std::vector<platform::RecordingLauncher::Call> Opened() const {
        std::vector<platform::RecordingLauncher::Call> out;
        for (const auto& c : launcher->calls)
            if (c.kind == "open") out.push_back(c);
        return out;
    }
    // Sets the address and the open-links choice and downloads, running the
    // Feeds program the gadget asked for to its end; then the answer shows
    // and its load ends.
    bool Fetch(FeedGadget* feed, const std::string& address, bool openLinks) {
        FeedSettings s = feed->Controller().Settings();
        s.address = address;
        s.openLinksInTelvo = openLinks;
        feed->Controller().SetSettings(s);
        launcher->calls.clear();
        feed->Controller().Download();
        if (launcher->calls.size() != 1 || launcher->calls[0].kind != "start") return false;
        if (platform::DesktopLauncher().RunAndWait(launcher->calls[0].target, launcher->calls[0].args) != 0)
            return false;
        launcher->calls.clear();
        feed->Controller().PollTick();
        if (!View(feed) || !LoadEnds(View(feed), [] {})) return false;
        QWidget* window = View(feed)->window();
        window->resize(400, 900);
        window->show();
        return QTest::qWaitForWindowExposed(window, kWait);
    }
    // The web engine's view behind the gadget's web view.
    static QWebEngineView* View(FeedGadget* feed) {
        return feed->WebView() ? qobject_cast<QWebEngineView*>(feed->WebView()->Widget()) : nullptr;
    }
    // Runs `start` and waits for a load to end well (one it replaced may
    // end first, stopped).
    static bool LoadEnds(QWebEngineView* web, const std::function<void()>& start) {
        QSignalSpy finished(web, &QWebEngineView::loadFinished);
        start();
        return QTest::qWaitFor(
            [&] {
                for (const QList<QVariant>& f : finished)
                    if (f.at(0).toBool()) return true;
                return false;
            },
            kWait);
    }
    static QVariant Evaluate(QWebEngineView* web, const QString& script) {
        QVariant result;
        bool done = false;
        web->page()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kWait));
        return result;
    }
    static QString Text(QWebEngineView* web) {
        QString text;
        bool done = false;
        web->page()->toPlainText([&](const QString& t) {
            text = t;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kWait));
        return text;
    }
    // A click of the mouse on the first element the selector finds, as a
    // user's: pages treat script clicks as no one's (no history entry to go
    // back to, no mail program, no address for the browser).
    static void Click(QWebEngineView* web, const char* selector) {
        QPoint at;
        bool done = false;
        web->page()->runJavaScript(QString("(function(){var e=document.querySelector('%1');e.scrollIntoView();"
                                           "var r=e.getBoundingClientRect();return [r.left+4,r.top+r.height/2];})()")
                                       .arg(selector),
                                   [&](const QVariant& v) {
                                       const QVariantList xy = v.toList();
                                       if (xy.size() == 2) at = QPoint(xy[0].toInt(), xy[1].toInt());
                                       done = true;
                                   });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWait));
        QWidget* target = web->focusProxy() ? web->focusProxy() : web;
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
    }
    std::string PageUrl(const char* path) const { return server.Url(path); }

    ProgramOptions options;
    std::unique_ptr<TelvoProgram> program;
    test::Server server;
};

TEST_F(FeedWeb, FeedsPageShowsAndItsLinksGoToTheDesktopBrowser) {
    ASSERT_GT(server.Port(), 0) << "the loopback server did not start";
    FeedGadget* feed = Add("RSS Feed");
    ASSERT_TRUE(Fetch(feed, server.Url("/news.xml"), false));
    EXPECT_EQ(feed->Shown(), "page");
    QWebEngineView* web = View(feed);
    EXPECT_EQ(web->url(), QUrl::fromLocalFile(QString::fromStdString(feed->Controller().OutputFile())));
    EXPECT_TRUE(web->isVisibleTo(feed));
    EXPECT_NE(Text(web).indexOf("Second story"), -1);
    // Feeds' page may not read other local files.
    bool read = true, answered = false;
    web->page()->runJavaScript(
        "(function(){var r=new XMLHttpRequest();try{r.open('GET','file:///etc/hostname',false);r.send();"
        "return r.responseText.length>0;}catch(e){return false;}})()",
        [&](const QVariant& v) {
            read = v.toBool();
            answered = true;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, kWait));
    EXPECT_FALSE(read);
    Click(web, "a[href=\"http://news.example/2\"]");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Opened().empty(); }, kWait));
    EXPECT_EQ(Opened()[0].target, "http://news.example/2");
    EXPECT_EQ(web->url(), QUrl::fromLocalFile(QString::fromStdString(feed->Controller().OutputFile())));
}

// Feeds finds no feed at a site: the gadget shows the site, and each link
// goes where the open-links choice says.
TEST_F(FeedWeb, ASiteShowsAndLinksGoByTheOpenLinksChoice) {
    ASSERT_GT(server.Port(), 0);
    FeedGadget* feed = Add("RSS Feed");

    // Off: another page of the site goes to the desktop browser; the
    // feed's own address, mail and nothing else stay or go as ruled.
    ASSERT_TRUE(Fetch(feed, PageUrl("/page.htm"), false));
    ASSERT_EQ(feed->Shown(), "address");
    QWebEngineView* web = View(feed);
    EXPECT_EQ(web->url().toString().toStdString(), PageUrl("/page.htm"));
    EXPECT_NE(Text(web).indexOf("A page that is no feed"), -1);
    EXPECT_FALSE(feed->OpenButton()->isVisibleTo(feed));
    for (const char* id : {"#story", "#window", "#mail"}) Click(web, id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Opened().size() == 3; }, kWait));
    std::vector<std::string> opened;
    for (const auto& c : Opened()) opened.push_back(c.target);
    std::sort(opened.begin(), opened.end());  // a new window's link arrives in its own time
    EXPECT_EQ(opened, (std::vector<std::string>{PageUrl("/story.htm"), PageUrl("/story.htm"),
                                                "mailto:editor@news.example"}));
    EXPECT_EQ(web->url().toString().toStdString(), PageUrl("/page.htm"));
    EXPECT_TRUE(LoadEnds(web, [&] { Click(web, "#self"); }));  // the feed's own address stays
    EXPECT_EQ(Opened().size(), 3u);

    // On: the story opens in the gadget, a new window's link too; a local
    // file nowhere.
    launcher->calls.clear();
    ASSERT_TRUE(Fetch(feed, PageUrl("/page.htm"), true));
    EXPECT_TRUE(LoadEnds(web, [&] { Click(web, "#story"); }));
    EXPECT_EQ(web->url().toString().toStdString(), PageUrl("/story.htm"));
    EXPECT_NE(Text(web).indexOf("The story itself"), -1);
    EXPECT_TRUE(LoadEnds(web, [&] { feed->ToolAction("Back")->trigger(); }));
    EXPECT_EQ(web->url().toString().toStdString(), PageUrl("/page.htm"));
    EXPECT_TRUE(LoadEnds(web, [&] { Click(web, "#window"); }));
    EXPECT_EQ(web->url().toString().toStdString(), PageUrl("/story.htm"));
    // A local file is never followed: the next link is, and the page
    // stays where it was before it.
    EXPECT_TRUE(LoadEnds(web, [&] { web->back(); }));
    EXPECT_TRUE(LoadEnds(web, [&] {
        Click(web, "#file");
        Click(web, "#story");
    }));
    EXPECT_EQ(web->url().toString().toStdString(), PageUrl("/story.htm"));
    EXPECT_TRUE(Opened().empty());
}

// Only the user's click or key hands an address to the browser. A feed's
// markup brings no frame or script into Feeds' page; a site's scripts, at
// once and later, open no window and move nothing to the browser.
TEST_F(FeedWeb, OnlyTheUsersClickOrKeyHandsAnAddressToTheBrowser) {
    ASSERT_GT(server.Port(), 0);
    FeedGadget* feed = Add("RSS Feed");
    ASSERT_TRUE(Fetch(feed, PageUrl("/srcdoc.xml"), false));
    EXPECT_EQ(feed->Shown(), "page");
    QWebEngineView* web = View(feed);
    EXPECT_NE(Text(web).indexOf("Today"), -1);
    EXPECT_EQ(Evaluate(web, "document.querySelectorAll('iframe, script, [srcdoc], [onerror]').length").toInt(), 0);

    ASSERT_TRUE(Fetch(feed, PageUrl("/popup.htm"), false));
    ASSERT_EQ(feed->Shown(), "address");
    ASSERT_TRUE(QTest::qWaitFor([&] { return web->title() == "done"; }, kWait)) << web->title().toStdString();
    Evaluate(web, "1");  // one more turn to the page and back
    QCoreApplication::processEvents();
    for (const auto& c : Opened()) ADD_FAILURE() << "opened without a click: " << c.target;
    EXPECT_EQ(web->url().toString().toStdString(), PageUrl("/popup.htm"));
    // The keyboard's way: Return on the focused link.
    Evaluate(web, "document.getElementById('story').focus()");
    QWidget* target = web->focusProxy() ? web->focusProxy() : web;
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Opened().empty(); }, kWait));
    EXPECT_EQ(Opened().back().target, PageUrl("/story.htm"));
}

// A load that fails shows the program folder's error page in the feed
// gadget; the calendar feed keeps the browser's own.
TEST_F(FeedWeb, AFailedLoadShowsTheErrorPage) {
    ASSERT_GT(server.Port(), 0);
    const QUrl errorPage = QUrl::fromLocalFile(QString::fromStdString(programFolder + "NavError.htm"));
    FeedGadget* feed = Add("RSS Feed");
    ASSERT_TRUE(Fetch(feed, PageUrl("/page.htm"), true));
    QWebEngineView* web = View(feed);
    ASSERT_TRUE(QTest::qWaitFor(
        [&, clicked = false]() mutable {
            if (!clicked) Click(web, "#down");
            clicked = true;
            return web->url() == errorPage && !web->page()->isLoading();
        },
        kWait));
    EXPECT_NE(Text(web).indexOf("The page cannot be shown"), -1);

    FeedGadget* ics = Add("ICS Feed");
    ASSERT_TRUE(Fetch(ics, PageUrl("/page.htm"), true));
    QSignalSpy finished(View(ics), &QWebEngineView::loadFinished);
    Click(View(ics), "#down");
    ASSERT_TRUE(finished.wait(kWait));
    EXPECT_FALSE(finished.last().at(0).toBool());
    QCoreApplication::processEvents();
    EXPECT_NE(View(ics)->url(), errorPage);
    EXPECT_EQ(View(ics)->url().toString(), "http://127.0.0.1:1/gone.htm");
}

// An address dropped on the page becomes the feed's and is downloaded;
// with Shift held the feed is downloaded again and keeps its address.
TEST_F(FeedWeb, AnAddressDroppedOnThePageIsTheNewFeed) {
    ASSERT_GT(server.Port(), 0);
    FeedGadget* feed = Add("RSS Feed");
    ASSERT_TRUE(Fetch(feed, PageUrl("/page.htm"), false));
    QWebEngineView* web = View(feed);
    for (const bool shift : {true, false}) {
        QMimeData data;
        data.setText("  https://other.example/rss  ");
        launcher->calls.clear();
        const Qt::KeyboardModifiers keys = shift ? Qt::ShiftModifier : Qt::NoModifier;
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(web, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(web, &drop);
        EXPECT_TRUE(drop.isAccepted());
        ASSERT_EQ(launcher->calls.size(), 1u);
        EXPECT_EQ(launcher->calls[0].kind, "start");
        EXPECT_EQ(feed->Controller().Settings().address, shift ? PageUrl("/page.htm") : "https://other.example/rss");
    }
}

}  // namespace
}  // namespace telvo::ui
