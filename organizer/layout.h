#pragma once
// The side bar's pages and gadgets between runs: "telvoLayout.ini" in the
// user folder. The model is read once at start and written once at the end;
// the windows build their pages from it and hand it back.
//
//   LayoutLoad got = LoadLayoutFile(path);      // a failed read keeps ".bak"
//   ... build pages from got.layout ...
//   SaveLayoutFile(path, layout);
//
// Every gadget kind is registered with its keys. A kind whose window is not
// built in this program yet is a placeholder: it keeps the keys it was read
// with and writes them back unchanged, so a layout survives a run of a
// program that cannot show it.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace telvo {

enum class GadgetKind { Calendar, Events, Tasks, EMail, Applications, RssFeed, IcsFeed, Keys, Notes, Templates, Other };

struct GadgetKindInfo {
    GadgetKind kind;
    const char* caption;  // the caption is the kind, compared exactly
    bool fixed;           // a Home panel: only on page 0
    bool folder;          // Applications, Keys, Notes, Templates
    bool feed;            // RSS Feed, ICS Feed
};
const std::vector<GadgetKindInfo>& GadgetKinds();
GadgetKind KindOfCaption(const std::string& caption);
const GadgetKindInfo* KindInfo(GadgetKind kind);

inline constexpr const char* kRefreshModes[] = {
    "Only download at startup", "Only download after above delay", "Download at startup and after each delay",
    "Only download when refresh button is pressed"};
inline constexpr const char* kDefaultRefreshHow = "Download at startup and after each delay";

struct FloatRect {
    int top = 0, left = 0, height = 0, width = 0;
    bool operator==(const FloatRect&) const = default;
};

struct LayoutGadget {
    std::string caption;
    int height = 200;
    bool visible = true;
    bool floating = false;
    FloatRect floatRect;
    // A fixed Home panel floating in a host: its container is empty.
    bool emptyContainer = false;
    // Folder gadgets.
    std::string path, basePath;
    int viewStyle = 0;
    // Feeds.
    std::string rssTitle, refreshHow = kDefaultRefreshHow, userName, password;  // password in clear
    int refreshTime = 30;
    bool openLinksInTelvo = false;
    // Any other window: its component name after "Path (Not known)".
    std::string componentName;
    // A placeholder's keys as read, written back as they were.
    std::optional<std::vector<std::pair<std::string, std::string>>> keptEntries;
};

struct LayoutPage {
    std::string caption;
    std::vector<LayoutGadget> gadgets;
};

struct Layout {
    int maxVisibleGroups = 1;
    bool showCalendar = true, showEvents = true, showTasks = true, showEmail = true;
    std::vector<LayoutPage> pages;
};

// Whether the program shows a kind itself; the rest are placeholders.
bool KindBuilt(GadgetKind kind);

// The layout a fresh profile has: Home with its four fixed panels.
Layout DefaultLayout();

// Parses layout text. A fixed kind outside page 0 is dropped; gadgets 0-3
// of page 0 are the fixed panels whatever their keys.
Layout ParseLayout(const std::string& text);
// CR LF text in the file's order.
std::string LayoutText(const Layout& layout);

struct LayoutLoad {
    Layout layout;
    bool fromFile = false;
    std::string error;  // why the file could not be read; it is kept as ".bak"
};
inline constexpr const char* kLayoutFile = "telvoLayout.ini";
LayoutLoad LoadLayoutFile(const std::string& path);
// Written to a new file renamed over the old one.
void SaveLayoutFile(const std::string& path, const Layout& layout);

// A gadget of a kind as the manager adds it (panel height 150; feeds with
// 60 minutes and the default refresh mode).
LayoutGadget NewGadget(const std::string& caption);

// View styles as stored: 0-3; any other number reads as 1 (small icons).
int StoredViewStyle(long long value);

}  // namespace telvo
