#pragma once
// The feed and calendar-feed gadgets without a window. A gadget downloads
// nothing itself: it starts the Feeds program (by argv) with the address,
// its background colour and an output file in the private temporary
// folder, polls for that file and shows what Feeds answered: its page, a
// calendar, or a page of ours with the address as a link.
//
//   FeedController feed(env, FeedKind::Rss, programFolder, outputFile);
//   feed.SetSettings(FeedSettings::Read(keys, true));
//   feed.Started();           // by its refresh mode
//   ... the window's timers call feed.PollTick() and feed.ReloadTick() ...
//
// The controller keeps the two timers' state and tells the environment
// when either changes; the window maps them on Qt timers, tests on a fake
// clock. Everything runs on the window thread.

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "edgecontrol.h"
#include "layout.h"
#include "utils.h"

namespace telvo::gadgets {

enum class RefreshMode { AtStartup, AfterDelay, StartupAndDelay, OnlyButton };
// The mode a "RefreshHow" text names; any other text downloads only on the
// button.
RefreshMode RefreshModeOf(const std::string& refreshHow);

// The layout keys of a feed gadget. The password is held in clear and
// stored protected; a stored value that is not protected text is an older
// plain password, taken as it is.
struct FeedSettings {
    std::string address, title, refreshHow = kDefaultRefreshHow, userName, password;
    int refreshTime = 30;  // minutes; 0: no reload
    bool openLinksInTelvo = false;
    static FeedSettings Read(const GadgetKeys& keys, bool withLogin);
    // "RSSTitle", "BasePath", "RefreshHow", the login keys when asked,
    // "RefreshTime", "bOpenLinksInTelvo".
    void Write(GadgetKeys& keys, bool withLogin) const;
    // A user name that is neither empty nor "anonymous".
    bool HasLogin() const;
};
// What the manager gives a new feed gadget: 60 minutes, the default mode.
GadgetKeys NewFeedKeys();

// "#RRGGBB", upper-case hexadecimal digits.
std::string ColorToHtml(TColor color);
// Whether an address is one of the web: http or https, any case.
bool IsWebAddress(const std::string& address);
// Whether an address names a scheme ("ftp://...", "file:///...").
bool HasScheme(const std::string& address);
// The login address of a statistics site; the user name and password are
// percent-encoded.
std::string LoginAddress(const std::string& address, const std::string& userName, const std::string& password,
                         bool mobile);
// Everything but unreserved characters as %XX.
std::string PercentEncode(const std::string& text);
// Whether a clicked link may go to the browser: http, https or mailto;
// never file: or anything else.
bool MayOpenLink(const std::string& url);

// Where a link the user follows on a feed page goes.
enum class LinkRoute { Gadget, Desktop, Refused };
// With openInGadget every web address stays in the gadget; without it only
// the feed's own address does (a trailing "/" on the link alone still
// matches), and the rest go to the desktop browser. Mail goes to the
// desktop, anything that is not a web or mail address nowhere: a feed's
// links come from outside.
LinkRoute RouteLink(const std::string& feedAddress, bool openInGadget, const std::string& target);
// "temp" + a number below 777777 + ".htm" in the folder, drawn again while
// such a file exists.
std::string DrawOutputFile(const std::string& folder, std::mt19937& rng,
                           const std::function<bool(const std::string&)>& exists);
// The calendar Feeds saves beside its output.
std::string CalendarFileOf(const std::string& outputFile);

enum class FeedKind { Rss, Ics };

class FeedEnvironment {
public:
    virtual ~FeedEnvironment() = default;
    // Starts the Feeds program with these arguments; false when it could not.
    virtual bool StartFeeds(const std::vector<std::string>& args) = 0;
    virtual bool Exists(const std::string& path) const = 0;
    // False when an existing file could not be removed.
    virtual bool Remove(const std::string& path) = 0;
    // What tells one file at the path from the next one written there;
    // empty when there is none.
    virtual std::string Stamp(const std::string& path) const = 0;
    // The file's first line without its line end; none when it cannot be read.
    virtual std::optional<std::string> FirstLine(const std::string& path) const = 0;
    virtual bool WriteText(const std::string& path, const std::string& text) = 0;
    // The gadget's background colour.
    virtual TColor Background() const = 0;
    // Feeds' page.
    virtual void ShowPage(const std::string& file) = 0;
    // A page of ours: the address as a link and "Open in browser", which
    // opens openAddress.
    virtual void ShowLinkPage(const std::string& address, const std::string& openAddress) = 0;
    // Feeds found no feed there: the address itself as a page.
    virtual void ShowAddress(const std::string& address) = 0;
    // The calendar page; false when the file does not read as a calendar.
    virtual bool ShowCalendar(const std::string& file) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    // The download button's picture: 12 at rest, 4 to 11 while polling.
    virtual void Animate(int image) = 0;
    virtual void PollTimerChanged() = 0;
    virtual void ReloadTimerChanged() = 0;
    // The session is ending: nothing more is fetched or shown.
    virtual bool Ending() const = 0;
};

class FeedController {
public:
    static constexpr int kPollInterval = 500;
    static constexpr int kMaxPolls = 50;
    static constexpr int kRestImage = 12;

    FeedController(FeedEnvironment& env, FeedKind kind, std::string programFolder, std::string outputFile);

    const FeedSettings& Settings() const { return settings_; }
    // Takes new settings; the reload timer stops and takes the new interval.
    void SetSettings(const FeedSettings& settings);
    const std::string& OutputFile() const { return output_; }

    // After the layout made the gadget: a download or the reload timer as
    // the refresh mode says.
    void Started();
    // The download button, and every automatic download. Once the session
    // ends, none starts and no answer shows: a first page starts the web
    // engine, which would hold the end for seconds.
    void Download();
    void PollTick();
    void ReloadTick();
    // The gadget goes: its outputs go with it.
    void Close();

    const TimerState& PollTimer() const { return poll_; }
    const TimerState& ReloadTimer() const { return reload_; }
    int PollCount() const { return pollCount_; }
    bool Polling() const { return poll_.enabled; }

    // The address "Open in browser" opens: the login address when there
    // is a login, else none.
    std::optional<std::string> BrowserAddress() const;
    // The address shown when Feeds answers with no feed: the login address
    // of the small-screen site when there is a login, else the address.
    std::string PageAddress() const;
    // Where a link followed on the page goes, by the open-links choice.
    LinkRoute RouteLink(const std::string& target) const;
    // The page shown in place of one that failed to load: "NavError.htm"
    // of the program folder for the feed gadget; none for the calendar
    // feed (the browser's own), nor when that page itself failed.
    std::optional<std::string> ErrorPage(const std::string& failedAddress) const;

private:
    void ArmReload();
    void SetPoll(bool on);
    void Finish();
    // The file is there, and is not the old one the download could not
    // delete.
    bool Fresh(const std::string& path) const;

    FeedEnvironment& env_;
    FeedKind kind_;
    std::string programFolder_, output_;
    FeedSettings settings_;
    // Old answers that would not go, by path: their stamps.
    std::map<std::string, std::string> stale_;
    TimerState poll_{false, kPollInterval};
    TimerState reload_;
    int pollCount_ = 0;
    int image_ = kRestImage;
};

}  // namespace telvo::gadgets
