#include "feedgadget.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "protect.h"

namespace telvo::gadgets {
namespace {

// Files, the Feeds program and the two timers on a fake clock.
class FakeFeedWindow : public FeedEnvironment {
public:
    std::map<std::string, std::string> files;
    std::set<std::string> stuck;  // files that cannot be removed
    std::vector<std::vector<std::string>> starts;
    bool startOk = true;
    std::set<std::string> calendars;  // files that read as calendars
    std::vector<std::string> shown, messages;
    std::vector<int> images;
    long long now = 0, pollDue = -1, reloadDue = -1;
    bool ending = false;  // the session's end has come
    FeedController* ctl = nullptr;

    bool StartFeeds(const std::vector<std::string>& args) override {
        starts.push_back(args);
        return startOk;
    }
    bool Exists(const std::string& p) const override { return files.count(p) > 0; }
    bool Remove(const std::string& p) override {
        if (stuck.count(p)) return false;
        files.erase(p);
        return true;
    }
    std::string Stamp(const std::string& p) const override {
        const auto it = files.find(p);
        return it == files.end() ? std::string() : it->second;
    }
    std::optional<std::string> FirstLine(const std::string& p) const override {
        const auto it = files.find(p);
        if (it == files.end()) return std::nullopt;
        return it->second.substr(0, it->second.find_first_of("\r\n"));
    }
    bool WriteText(const std::string& p, const std::string& t) override {
        files[p] = t;
        return true;
    }
    TColor Background() const override { return RGB(0x12, 0xAB, 0xEF); }
    void ShowPage(const std::string& f) override { shown.push_back("page " + f); }
    void ShowLinkPage(const std::string& a, const std::string& open) override {
        shown.push_back("link " + a + (open == a ? "" : " opens " + open));
    }
    void ShowAddress(const std::string& a) override { shown.push_back("address " + a); }
    bool ShowCalendar(const std::string& f) override {
        if (!calendars.count(f)) return false;
        shown.push_back("calendar " + f);
        return true;
    }
    void ShowMessage(const std::string& t) override { messages.push_back(t); }
    void Animate(int image) override { images.push_back(image); }
    void PollTimerChanged() override { pollDue = ctl->PollTimer().enabled ? now + ctl->PollTimer().interval : -1; }
    void ReloadTimerChanged() override {
        reloadDue = ctl->ReloadTimer().enabled ? now + ctl->ReloadTimer().interval : -1;
    }
    bool Ending() const override { return ending; }
    // Runs the clock on; fires what falls due.
    void Advance(long long ms) {
        const long long end = now + ms;
        for (;;) {
            long long next = -1;
            if (pollDue >= 0 && pollDue <= end) next = pollDue;
            if (reloadDue >= 0 && reloadDue <= end && (next < 0 || reloadDue < next)) next = reloadDue;
            if (next < 0) break;
            now = next;
            if (next == pollDue) {
                pollDue = -1;
                ctl->PollTick();
            } else {
                reloadDue = -1;
                ctl->ReloadTick();
            }
        }
        now = end;
    }
};

constexpr const char* kOut = "/tmp/telvo-1/temp42.htm";
constexpr const char* kIcs = "/tmp/telvo-1/temp42.ics";

struct Feed {
    FakeFeedWindow env;
    FeedController ctl;
    explicit Feed(FeedKind kind = FeedKind::Rss, const std::string& address = "https://n.example/rss",
                  const char* how = kDefaultRefreshHow, int minutes = 30)
        : ctl(env, kind, "/opt/telvo", kOut) {
        env.ctl = &ctl;
        FeedSettings s;
        s.address = address;
        s.refreshHow = how;
        s.refreshTime = minutes;
        ctl.SetSettings(s);
    }
};

TEST(FeedGadget, SettingsReadAndWriteTheirKeys) {
    GadgetKeys keys;
    keys.Set("Path", "/opt/browser");
    keys.Set("RSSTitle", "News");
    keys.Set("BasePath", "https://n.example/rss");
    keys.Set("RefreshHow", "Only download at startup");
    keys.Set("TelvoUsername", "me");
    keys.Set("TelvoPassword", "plain");
    keys.Set("RefreshTime", 15);
    keys.Set("bOpenLinksInTelvo", 1);
    FeedSettings s = FeedSettings::Read(keys, true);
    EXPECT_EQ(s.address, "https://n.example/rss");
    EXPECT_EQ(s.password, "plain");  // an older plain value is read
    EXPECT_EQ(s.refreshTime, 15);
    EXPECT_TRUE(s.openLinksInTelvo);
    GadgetKeys out;
    s.Write(out, true);
    // The next save protects it.
    EXPECT_EQ(out.Get("TelvoPassword"), ProtectText("plain"));
    EXPECT_EQ(FeedSettings::Read(out, true).password, "plain");
    const std::vector<std::string> order{"RSSTitle",      "BasePath",    "RefreshHow",       "TelvoUsername",
                                         "TelvoPassword", "RefreshTime", "bOpenLinksInTelvo"};
    ASSERT_EQ(out.Entries().size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(out.Entries()[i].first, order[i]);
    GadgetKeys ics;
    s.Write(ics, false);
    EXPECT_FALSE(ics.Has("TelvoUsername"));
    EXPECT_FALSE(ics.Has("TelvoPassword"));
    EXPECT_EQ(FeedSettings::Read(ics, false).userName, "");
    // Without BasePath the path is the address; defaults.
    GadgetKeys bare;
    bare.Set("Path", "/home/u/cal.ics");
    s = FeedSettings::Read(bare, true);
    EXPECT_EQ(s.address, "/home/u/cal.ics");
    EXPECT_EQ(s.refreshTime, 30);
    EXPECT_EQ(s.refreshHow, kDefaultRefreshHow);
    EXPECT_EQ(NewFeedKeys().Int("RefreshTime", 0), 60);
    // A password protected text cannot hold is kept rather than cut.
    s.password = std::string(30, 'p');
    GadgetKeys longPw;
    s.Write(longPw, true);
    EXPECT_EQ(FeedSettings::Read(longPw, true).password, s.password);
}

TEST(FeedGadget, RefreshModesOnTheClock) {
    struct Case {
        const char* how;
        int startDownloads;  // at start
        int afterHour;       // by one hour later (30-minute delay)
    };
    const Case cases[] = {
        {"Only download at startup", 1, 1},
        {"Only download after above delay", 0, 2},
        {"Download at startup and after each delay", 1, 3},
        {"Only download when refresh button is pressed", 0, 0},
        {"anything else", 0, 0},
    };
    for (const Case& c : cases) {
        Feed f(FeedKind::Rss, "https://n.example/rss", c.how);
        f.ctl.Started();
        EXPECT_EQ(static_cast<int>(f.env.starts.size()), c.startDownloads) << c.how;
        // Each download is answered at its first poll.
        for (long long t = 0; t < 3601000; t += 500) {
            if (f.ctl.Polling()) f.env.files[kOut] = "<html>\r\n";
            f.env.Advance(500);
        }
        EXPECT_EQ(static_cast<int>(f.env.starts.size()), c.afterHour) << c.how;
    }
    // The button downloads in every mode.
    Feed button(FeedKind::Rss, "https://n.example/rss", "Only download when refresh button is pressed");
    button.ctl.Download();
    EXPECT_EQ(button.env.starts.size(), 1u);
}

// From the session's end on, a gadget starts no download and shows no
// answer, not even one already written: showing it starts the web engine.
TEST(FeedGadget, OnceTheSessionEndsNothingIsFetchedOrShown) {
    Feed f;
    f.ctl.Started();
    ASSERT_EQ(f.env.starts.size(), 1u);
    f.env.files[kOut] = "<html>\r\n";
    f.env.ending = true;
    f.env.Advance(500);
    EXPECT_TRUE(f.env.shown.empty());
    EXPECT_FALSE(f.ctl.Polling());
    f.ctl.ReloadTick();
    f.ctl.Download();
    f.env.Advance(24LL * 3600 * 1000);
    EXPECT_EQ(f.env.starts.size(), 1u);
    EXPECT_TRUE(f.env.shown.empty());

    Feed late;
    late.env.ending = true;
    late.ctl.Started();
    EXPECT_TRUE(late.env.starts.empty());
    EXPECT_FALSE(late.ctl.Polling());
}

TEST(FeedGadget, ZeroMinutesMeansNoReload) {
    Feed f(FeedKind::Rss, "https://n.example/rss", kDefaultRefreshHow, 0);
    f.ctl.Started();
    f.env.files[kOut] = "<html>\r\n";
    f.env.Advance(500);
    EXPECT_EQ(f.env.shown.size(), 1u);
    EXPECT_FALSE(f.ctl.ReloadTimer().enabled);
    f.env.Advance(24LL * 3600 * 1000);
    EXPECT_EQ(f.env.starts.size(), 1u);
}

TEST(FeedGadget, TheFiftyFirstPollEndsAndNothingStaleIsShown) {
    Feed f;
    f.env.files[kOut] = "old page";  // from before: removed before Feeds starts
    f.ctl.Download();
    ASSERT_EQ(f.env.starts.size(), 1u);
    EXPECT_FALSE(f.env.files.count(kOut));
    const std::vector<std::string> args{"-url:https://n.example/rss", "-color:#12ABEF", std::string("-outfile:") + kOut};
    EXPECT_EQ(f.env.starts[0], args);
    f.env.Advance(50 * 500);
    EXPECT_TRUE(f.ctl.Polling());  // 50 polls without the file
    EXPECT_EQ(f.ctl.PollCount(), 50);
    f.env.Advance(500);  // the 51st
    EXPECT_FALSE(f.ctl.Polling());
    EXPECT_TRUE(f.env.shown.empty());
    EXPECT_EQ(f.env.images.back(), FeedController::kRestImage);
    // The animation cycles 4..11 while polling.
    EXPECT_EQ(f.env.images[0], 4);
    EXPECT_EQ(f.env.images[8], 4);  // after 5..11
    // A download that ended by the limit does not re-arm the reload.
    EXPECT_FALSE(f.ctl.ReloadTimer().enabled);
}

// An old answer that will not go is said and the download goes on; the old
// file is never taken for the new answer, only what Feeds writes over it.
TEST(FeedGadget, AnOldOutputThatCannotBeDeletedIsSaidAndWaitedPast) {
    {
        Feed f;
        f.env.files[kOut] = "old page";
        f.env.stuck.insert(kOut);
        f.ctl.Download();
        EXPECT_EQ(f.env.messages, std::vector<std::string>{std::string("Cannot delete ") + kOut});
        EXPECT_EQ(f.env.starts.size(), 1u);
        ASSERT_TRUE(f.ctl.Polling());
        f.env.Advance(3 * 500);
        EXPECT_TRUE(f.env.shown.empty());  // the old page is not the answer
        f.env.files[kOut] = "new page";
        f.env.Advance(500);
        EXPECT_EQ(f.env.shown, std::vector<std::string>{std::string("page ") + kOut});
        EXPECT_FALSE(f.ctl.Polling());
    }
    {
        // Feeds never replaces it: the polls end and the gadget keeps what it showed.
        Feed f;
        f.env.files[kOut] = "old page";
        f.env.stuck.insert(kOut);
        f.ctl.Download();
        f.env.Advance(51 * 500);
        EXPECT_FALSE(f.ctl.Polling());
        EXPECT_TRUE(f.env.shown.empty());
        // The next download says it again.
        f.ctl.Download();
        EXPECT_EQ(f.env.messages.size(), 2u);
        EXPECT_TRUE(f.ctl.Polling());
    }
    {
        // An old calendar beside it: Feeds' new answer points at a calendar
        // it could not write, so the old one is not shown either.
        Feed g;
        g.env.files[kIcs] = "old calendar";
        g.env.stuck.insert(kIcs);
        g.env.calendars.insert(kIcs);
        g.ctl.Download();
        EXPECT_EQ(g.env.messages, std::vector<std::string>{std::string("Cannot delete ") + kIcs});
        EXPECT_EQ(g.env.starts.size(), 1u);
        g.env.files[kOut] = "Use ics";
        g.env.Advance(500);
        EXPECT_EQ(g.env.shown, std::vector<std::string>{"link https://n.example/rss"});
        // Written over by the next answer, it shows.
        g.ctl.Download();
        g.env.files[kIcs] = "new calendar";
        g.env.files[kOut] = "Use ics";
        g.env.Advance(500);
        EXPECT_EQ(g.env.shown.back(), std::string("calendar ") + kIcs);
    }
}

TEST(FeedGadget, DownloadsThatCannotStart) {
    // No address, no start.
    Feed none(FeedKind::Rss, "  ");
    none.ctl.Download();
    EXPECT_EQ(none.env.messages, std::vector<std::string>{"There is no feed selected"});
    // A program that does not start is said, not polled for.
    Feed broken;
    broken.env.startOk = false;
    broken.ctl.Download();
    EXPECT_FALSE(broken.ctl.Polling());
    EXPECT_EQ(broken.env.messages.size(), 1u);
}

TEST(FeedGadget, AnswersByTheirFirstLine) {
    {
        Feed f;
        f.ctl.Download();
        f.env.files[kOut] = "<html><body>feed</body></html>\r\nUse ics\r\n";  // only the first line counts
        f.env.Advance(500);
        EXPECT_EQ(f.env.shown, std::vector<std::string>{std::string("page ") + kOut});
        EXPECT_TRUE(f.ctl.ReloadTimer().enabled);
    }
    {
        Feed f;
        f.ctl.Download();
        f.env.files[kOut] = "Use basepath\r\n";
        f.env.Advance(500);
        EXPECT_EQ(f.env.shown, std::vector<std::string>{"address https://n.example/rss"});
    }
    {
        // With a login the page is the small-screen site's login, and
        // "Open in browser" the full site's; "anonymous" is no login.
        Feed f;
        FeedSettings s = f.ctl.Settings();
        s.userName = "me";
        s.password = "p&w d";
        f.ctl.SetSettings(s);
        f.ctl.Download();
        f.env.files[kOut] = "Use basepath\r\n";
        f.env.Advance(500);
        const std::string login = "https://n.example/rss/verifyUser.asp?UserName=me&Password=p%26w%20d"
                                  "&selLoginType=BrindlewickLiveUser&bMobile=";
        EXPECT_EQ(f.env.shown, std::vector<std::string>{"address " + login + "1"});
        EXPECT_EQ(f.ctl.BrowserAddress(), login + "0");
        s.userName = "anonymous";
        f.ctl.SetSettings(s);
        EXPECT_FALSE(f.ctl.BrowserAddress().has_value());
        EXPECT_EQ(f.ctl.PageAddress(), "https://n.example/rss");
    }
    {
        // The calendar feed has no login.
        Feed f(FeedKind::Ics, "https://c.example/cal");
        FeedSettings s = f.ctl.Settings();
        s.userName = "me";
        f.ctl.SetSettings(s);
        f.ctl.Download();
        f.env.files[kOut] = "Use basepath\r\n";
        f.env.Advance(500);
        EXPECT_EQ(f.env.shown, std::vector<std::string>{"address https://c.example/cal"});
    }
    {
        Feed f(FeedKind::Rss, "https://c.example/a.ics");
        f.ctl.Download();
        f.env.files[kIcs] = "BEGIN:VCALENDAR";
        f.env.calendars.insert(kIcs);
        f.env.files[kOut] = "Use ics";
        f.env.Advance(500);
        EXPECT_EQ(f.env.shown, std::vector<std::string>{std::string("calendar ") + kIcs});
    }
    {
        // A sibling that does not read as a calendar shows the link page.
        Feed f(FeedKind::Ics, "https://c.example/a.ics");
        f.ctl.Download();
        f.env.files[kIcs] = "<html>not a calendar";
        f.env.files[kOut] = "Use ics\r\n";
        f.env.Advance(500);
        EXPECT_EQ(f.env.shown, std::vector<std::string>{"link https://c.example/a.ics"});
    }
}

TEST(FeedGadget, AddressesAreRoutedByScheme) {
    {
        // http in any case goes to Feeds.
        Feed f(FeedKind::Rss, "HTTP://N.example/rss");
        f.ctl.Download();
        EXPECT_EQ(f.env.starts.size(), 1u);
    }
    {
        // Another scheme goes to Feeds too, which answers with its message page.
        Feed f(FeedKind::Rss, "ftp://files.example/news.xml");
        f.ctl.Download();
        EXPECT_EQ(f.env.starts.size(), 1u);
    }
    {
        // A local calendar: no download; the answer is the gadget's own.
        Feed f(FeedKind::Rss, "/home/u/cal.ics");
        f.env.files["/home/u/cal.ics"] = "BEGIN:VCALENDAR";
        f.env.calendars.insert("/home/u/cal.ics");
        f.ctl.Download();
        EXPECT_TRUE(f.env.starts.empty());
        EXPECT_EQ(f.env.files[kOut], "Use ics\r\n");
        f.env.Advance(500);
        EXPECT_EQ(f.env.shown, std::vector<std::string>{"calendar /home/u/cal.ics"});
    }
    {
        // The calendar-feed gadget always asks Feeds.
        Feed f(FeedKind::Ics, "/home/u/cal.ics");
        f.ctl.Download();
        EXPECT_EQ(f.env.starts.size(), 1u);
    }
}

TEST(FeedGadget, TheReloadWaitsForARunningDownloadAndCloseTakesBothOutputs) {
    Feed f(FeedKind::Rss, "https://n.example/rss", "Only download after above delay", 1);
    f.ctl.Started();
    EXPECT_TRUE(f.env.starts.empty());
    f.env.Advance(60000);
    ASSERT_EQ(f.env.starts.size(), 1u);
    f.ctl.ReloadTick();  // while polling: nothing
    EXPECT_EQ(f.env.starts.size(), 1u);
    f.env.files[kOut] = "<html>";
    f.env.files[kIcs] = "cal";
    f.env.Advance(500);
    EXPECT_TRUE(f.ctl.ReloadTimer().enabled);  // re-armed by the answer
    f.ctl.Close();
    EXPECT_TRUE(f.env.files.empty());
    EXPECT_FALSE(f.ctl.ReloadTimer().enabled);
}

// Where a followed link goes, by the open-links choice.
TEST(FeedGadget, LinksGoWhereTheOpenLinksChoiceSays) {
    constexpr auto G = LinkRoute::Gadget, D = LinkRoute::Desktop, R = LinkRoute::Refused;
    struct Case {
        const char* feed;
        const char* link;
        LinkRoute off, on;  // open links in the gadget: off, on
    };
    const Case cases[] = {
        {"http://n.example/news", "http://n.example/story/2", D, G},
        {"http://n.example/news", "https://other.example/", D, G},  // secure links alike
        {"http://n.example/news", "http://n.example/news", G, G},   // the feed's own page stays
        {"http://n.example/news", "http://n.example/news/", G, G},  // with a "/" only on the link
        {"http://n.example/news/", "http://n.example/news", D, G},
        {"http://n.example/news", "mailto:ed@n.example", D, D},
        {"http://n.example/news", "file:///etc/passwd", R, R},
        {"http://n.example/news", "javascript:alert(1)", R, R},
        {"http://n.example/news", "ftp://n.example/f", R, R},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RouteLink(c.feed, false, c.link), c.off) << c.feed << " " << c.link;
        EXPECT_EQ(RouteLink(c.feed, true, c.link), c.on) << c.feed << " " << c.link;
    }
    Feed f(FeedKind::Rss, "https://n.example/rss");
    EXPECT_EQ(f.ctl.RouteLink("https://n.example/a"), D);
    FeedSettings s = f.ctl.Settings();
    s.openLinksInTelvo = true;
    f.ctl.SetSettings(s);
    EXPECT_EQ(f.ctl.RouteLink("https://n.example/a"), G);
}

// A page that fails to load shows the program folder's error page in the
// feed gadget; the calendar feed leaves the browser's own.
TEST(FeedGadget, AFailedLoadShowsTheErrorPageOnce) {
    Feed rss;
    EXPECT_EQ(rss.ctl.ErrorPage("https://n.example/rss"), "/opt/telvo/NavError.htm");
    // The error page itself missing: no endless loop.
    EXPECT_EQ(rss.ctl.ErrorPage("/opt/telvo/NavError.htm"), std::nullopt);
    EXPECT_EQ(rss.ctl.ErrorPage("file:///opt/telvo/NavError.htm"), std::nullopt);
    Feed ics(FeedKind::Ics);
    EXPECT_EQ(ics.ctl.ErrorPage("https://n.example/rss"), std::nullopt);
}

TEST(FeedGadget, SmallRules) {
    EXPECT_EQ(ColorToHtml(RGB(255, 0, 16)), "#FF0010");
    EXPECT_TRUE(IsWebAddress("https://x.org"));
    EXPECT_TRUE(IsWebAddress("  HttP://x.org"));
    EXPECT_FALSE(IsWebAddress("ftp://x.org"));
    EXPECT_FALSE(IsWebAddress("/home/http/cal.ics"));  // "http" inside a path is no address
    EXPECT_TRUE(HasScheme("file:///x"));
    EXPECT_FALSE(HasScheme("/home/u/x://y"));
    struct Link {
        const char* url;
        bool opens;
    };
    const Link links[] = {{"http://x.org/a", true},       {"HTTPS://x.org", true},         {"mailto:a@b.org", true},
                          {"file:///etc/passwd", false},  {"javascript:alert(1)", false},  {"ftp://x.org", false},
                          {"relative/page.htm", false},    {"http://", false},              {"", false}};
    for (const Link& l : links) EXPECT_EQ(MayOpenLink(l.url), l.opens) << l.url;
    EXPECT_EQ(PercentEncode("a b/c?d=é"), "a%20b%2Fc%3Fd%3D%C3%A9");
    EXPECT_EQ(CalendarFileOf("/t/temp1.htm"), "/t/temp1.ics");
    std::mt19937 rng(1);
    std::set<std::string> taken;
    for (int i = 0; i < 3; ++i) {
        const std::string p = DrawOutputFile("/t", rng, [&](const std::string& x) { return taken.count(x) > 0; });
        EXPECT_EQ(p.rfind("/t/temp", 0), 0u);
        EXPECT_EQ(p.substr(p.size() - 4), ".htm");
        EXPECT_LT(std::stoi(p.substr(7, p.size() - 11)), 777777);
        EXPECT_TRUE(taken.insert(p).second);
    }
}

}  // namespace
}  // namespace telvo::gadgets
