#include "feedgadget.h"

#include <cctype>

#include "common/text.h"
#include "protect.h"

namespace telvo::gadgets {

RefreshMode RefreshModeOf(const std::string& refreshHow) {
    if (refreshHow == kRefreshModes[0]) return RefreshMode::AtStartup;
    if (refreshHow == kRefreshModes[1]) return RefreshMode::AfterDelay;
    if (refreshHow == kRefreshModes[2]) return RefreshMode::StartupAndDelay;
    return RefreshMode::OnlyButton;
}

FeedSettings FeedSettings::Read(const GadgetKeys& keys, bool withLogin) {
    FeedSettings s;
    s.address = keys.Get("BasePath");
    if (Trim(s.address).empty()) s.address = keys.Get("Path");
    s.title = keys.Get("RSSTitle");
    s.refreshHow = keys.Get("RefreshHow", kDefaultRefreshHow);
    const long long minutes = keys.Int("RefreshTime", 30);
    s.refreshTime = minutes < 0 ? 0 : minutes > 10000 ? 10000 : static_cast<int>(minutes);
    s.openLinksInTelvo = keys.Flag("bOpenLinksInTelvo");
    if (withLogin) {
        s.userName = keys.Get("TelvoUsername");
        s.password = UnprotectText(keys.Get("TelvoPassword"));
    }
    return s;
}

void FeedSettings::Write(GadgetKeys& keys, bool withLogin) const {
    keys.Set("RSSTitle", title);
    keys.Set("BasePath", address);
    keys.Set("RefreshHow", refreshHow);
    if (withLogin) {
        keys.Set("TelvoUsername", userName);
        // A password protected text cannot hold is kept as it was read
        // rather than cut short.
        keys.Set("TelvoPassword", ProtectedTextProblem(password).empty() ? ProtectText(password) : password);
    }
    keys.Set("RefreshTime", refreshTime);
    keys.Set("bOpenLinksInTelvo", openLinksInTelvo ? 1 : 0);
}

bool FeedSettings::HasLogin() const {
    const std::string user = Trim(userName);
    return !user.empty() && user != "anonymous";
}

GadgetKeys NewFeedKeys() {
    GadgetKeys keys;
    keys.Set("RefreshHow", kDefaultRefreshHow);
    keys.Set("RefreshTime", 60);
    return keys;
}

std::string ColorToHtml(TColor color) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "#";
    for (int part : {GetRValue(color), GetGValue(color), GetBValue(color)}) {
        out += hex[(part >> 4) & 15];
        out += hex[part & 15];
    }
    return out;
}

namespace {

// The scheme before "://", lower case; empty when there is none.
std::string SchemeOf(const std::string& address) {
    const std::string a = Trim(address);
    const size_t sep = a.find("://");
    if (sep == std::string::npos || sep < 2) return {};
    for (size_t i = 0; i < sep; ++i) {
        const unsigned char c = static_cast<unsigned char>(a[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return LowerCase(a.substr(0, sep));
}

}  // namespace

bool IsWebAddress(const std::string& address) {
    const std::string scheme = SchemeOf(address);
    return scheme == "http" || scheme == "https";
}

bool HasScheme(const std::string& address) { return !SchemeOf(address).empty(); }

std::string PercentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string LoginAddress(const std::string& address, const std::string& userName, const std::string& password,
                         bool mobile) {
    return address + "/verifyUser.asp?UserName=" + PercentEncode(userName) + "&Password=" + PercentEncode(password) +
           "&selLoginType=BrindlewickLiveUser&bMobile=" + (mobile ? "1" : "0");
}

bool MayOpenLink(const std::string& url) {
    const std::string u = Trim(url);
    if (IsWebAddress(u)) return u.size() > SchemeOf(u).size() + 3;
    return u.size() > 7 && SameText(u.substr(0, 7), "mailto:");
}

LinkRoute RouteLink(const std::string& feedAddress, bool openInGadget, const std::string& target) {
    const std::string t = Trim(target);
    if (!MayOpenLink(t)) return LinkRoute::Refused;
    if (!IsWebAddress(t)) return LinkRoute::Desktop;
    if (openInGadget) return LinkRoute::Gadget;
    std::string base = Trim(feedAddress);
    if (!t.empty() && t.back() == '/' && (base.empty() || base.back() != '/')) base += '/';
    return t == base ? LinkRoute::Gadget : LinkRoute::Desktop;
}

std::string DrawOutputFile(const std::string& folder, std::mt19937& rng,
                           const std::function<bool(const std::string&)>& exists) {
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::uniform_int_distribution<int> number(0, 777776);
    std::string path;
    for (int tries = 0; tries < 100000; ++tries) {
        path = base + "temp" + std::to_string(number(rng)) + ".htm";
        if (!exists(path)) break;
    }
    return path;
}

std::string CalendarFileOf(const std::string& outputFile) {
    const size_t slash = outputFile.find_last_of('/');
    const size_t dot = outputFile.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return outputFile + ".ics";
    return outputFile.substr(0, dot) + ".ics";
}

// ---- the controller ---------------------------------------------------------

FeedController::FeedController(FeedEnvironment& env, FeedKind kind, std::string programFolder, std::string outputFile)
    : env_(env), kind_(kind), programFolder_(std::move(programFolder)), output_(std::move(outputFile)) {
    if (!programFolder_.empty() && programFolder_.back() != '/') programFolder_ += '/';
    reload_ = {false, settings_.refreshTime * 60000};
}

void FeedController::SetSettings(const FeedSettings& settings) {
    settings_ = settings;
    reload_ = {false, settings_.refreshTime * 60000};
    env_.ReloadTimerChanged();
}

void FeedController::ArmReload() {
    reload_.enabled = reload_.interval > 0;  // 0 minutes: no reload
    env_.ReloadTimerChanged();
}

void FeedController::SetPoll(bool on) {
    poll_ = {on, kPollInterval};
    env_.PollTimerChanged();
}

void FeedController::Started() {
    switch (RefreshModeOf(settings_.refreshHow)) {
        case RefreshMode::AtStartup:
        case RefreshMode::StartupAndDelay: Download(); break;
        case RefreshMode::AfterDelay: ArmReload(); break;
        case RefreshMode::OnlyButton: break;
    }
}

void FeedController::Download() {
    if (env_.Ending()) return;
    // A page left from before is never taken for the new answer: one that
    // will not go is said, and waited past until Feeds replaces it.
    stale_.clear();
    for (const std::string& old : {output_, CalendarFileOf(output_)})
        if (env_.Exists(old) && !env_.Remove(old)) {
            env_.ShowMessage("Cannot delete " + old);
            stale_[old] = env_.Stamp(old);
        }
    const std::string address = Trim(settings_.address);
    if (address.empty()) {
        env_.ShowMessage("There is no feed selected");
        return;
    }
    if (kind_ == FeedKind::Rss && !HasScheme(address)) {
        // A local calendar: no download, the answer is ours.
        if (!env_.WriteText(output_, "Use ics\r\n")) {
            env_.ShowMessage("Cannot write " + output_);
            return;
        }
    } else {
        const std::vector<std::string> args{"-url:" + address, "-color:" + ColorToHtml(env_.Background()),
                                            "-outfile:" + output_};
        if (!env_.StartFeeds(args)) {
            env_.ShowMessage("The feed reader " + programFolder_ + "feeds could not be started.");
            return;
        }
    }
    image_ = 4;
    env_.Animate(image_);
    pollCount_ = 0;
    SetPoll(true);
}

bool FeedController::Fresh(const std::string& path) const {
    if (!env_.Exists(path)) return false;
    const auto old = stale_.find(path);
    return old == stale_.end() || env_.Stamp(path) != old->second;
}

void FeedController::PollTick() {
    SetPoll(false);
    if (env_.Ending()) return;
    if (!Fresh(output_)) {
        if (pollCount_ >= kMaxPolls) {
            // Nothing came: what the gadget showed stays.
            pollCount_ = 0;
            image_ = kRestImage;
            env_.Animate(image_);
            return;
        }
        image_ = image_ >= 11 || image_ < 4 ? 4 : image_ + 1;
        env_.Animate(image_);
        ++pollCount_;
        SetPoll(true);
        return;
    }
    const std::string line = env_.FirstLine(output_).value_or("");
    const std::string address = Trim(settings_.address);
    const std::string open = BrowserAddress().value_or(address);
    if (line.find("Use ics") != std::string::npos) {
        std::string calendar = CalendarFileOf(output_);
        if (!Fresh(calendar) && kind_ == FeedKind::Rss && !HasScheme(address)) calendar = address;
        if (!(Fresh(calendar) && env_.ShowCalendar(calendar))) env_.ShowLinkPage(address, open);
    } else if (line.find("Use basepath") != std::string::npos) {
        env_.ShowAddress(PageAddress());
    } else {
        env_.ShowPage(output_);
    }
    Finish();
}

void FeedController::Finish() {
    const RefreshMode mode = RefreshModeOf(settings_.refreshHow);
    if (mode == RefreshMode::AfterDelay || mode == RefreshMode::StartupAndDelay) ArmReload();
    pollCount_ = 0;
    image_ = kRestImage;
    env_.Animate(image_);
}

void FeedController::ReloadTick() {
    reload_.enabled = false;
    env_.ReloadTimerChanged();
    if (poll_.enabled) return;  // the running download re-arms it
    const RefreshMode mode = RefreshModeOf(settings_.refreshHow);
    if (mode == RefreshMode::AfterDelay || mode == RefreshMode::StartupAndDelay) Download();
}

void FeedController::Close() {
    if (poll_.enabled) SetPoll(false);
    if (reload_.enabled) {
        reload_.enabled = false;
        env_.ReloadTimerChanged();
    }
    env_.Remove(output_);
    env_.Remove(CalendarFileOf(output_));
}

std::optional<std::string> FeedController::BrowserAddress() const {
    if (!settings_.HasLogin()) return std::nullopt;
    return LoginAddress(Trim(settings_.address), Trim(settings_.userName), settings_.password, false);
}

std::string FeedController::PageAddress() const {
    const std::string address = Trim(settings_.address);
    if (kind_ != FeedKind::Rss || !settings_.HasLogin()) return address;
    return LoginAddress(address, Trim(settings_.userName), settings_.password, true);
}

LinkRoute FeedController::RouteLink(const std::string& target) const {
    return gadgets::RouteLink(settings_.address, settings_.openLinksInTelvo, target);
}

std::optional<std::string> FeedController::ErrorPage(const std::string& failedAddress) const {
    if (kind_ != FeedKind::Rss) return std::nullopt;
    const std::string page = programFolder_ + "NavError.htm";
    if (failedAddress == page || failedAddress == "file://" + page) return std::nullopt;
    return page;
}

}  // namespace telvo::gadgets
