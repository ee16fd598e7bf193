#pragma once
// The side bar's pages and gadgets between runs: "telvoLayout.ini" in the
// user folder. The model is read once at start and written once at the end;
// the windows build their pages from it and hand it back.
//
//   LayoutLoad got = LoadLayoutFile(path);      // a failed read keeps ".bak"
//   ... build pages from got.layout ...
//   if (!got.unreadable) SaveLayoutFile(path, layout);
//
// The file knows the keys every gadget has (caption, height, floating
// place, visibility) and the four fixed Home panels. A gadget kind's own
// keys (a folder, a feed address) are the kind's: the file carries them as
// an ordered list that the kind reads and writes. A gadget whose kind the
// program does not show keeps its section as read, so a layout survives a
// run of a program that cannot show it.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace telvo {

// The Home page's fixed panels: gadgets 0 to 3 of page 0.
inline constexpr const char* kHomePanelCaptions[4] = {"Calendar", "Events", "Tasks", "EMail"};
// Whether a caption names a Home panel (compared exactly).
bool IsHomePanel(const std::string& caption);

inline constexpr const char* kRefreshModes[] = {
    "Only download at startup", "Only download after above delay", "Download at startup and after each delay",
    "Only download when refresh button is pressed"};
inline constexpr const char* kDefaultRefreshHow = "Download at startup and after each delay";

struct FloatRect {
    int top = 0, left = 0, height = 0, width = 0;
    bool operator==(const FloatRect&) const = default;
};

// A kind's own keys in the order they are written; keys compare without
// regard to case and the first one wins.
class GadgetKeys {
public:
    using Entry = std::pair<std::string, std::string>;
    bool Has(const std::string& key) const;
    std::string Get(const std::string& key, const std::string& def = {}) const;
    // A number (trimmed), else def.
    long long Int(const std::string& key, long long def) const;
    // Set only when the value reads exactly 1.
    bool Flag(const std::string& key) const;
    // Replaces the value, or appends the key.
    void Set(const std::string& key, const std::string& value);
    void Set(const std::string& key, long long value) { Set(key, std::to_string(value)); }
    void Set(const std::string& key, int value) { Set(key, std::to_string(value)); }
    void Set(const std::string& key, const char* value) { Set(key, std::string(value)); }
    const std::vector<Entry>& Entries() const { return entries_; }
    bool Empty() const { return entries_.empty(); }
    bool operator==(const GadgetKeys&) const = default;

private:
    std::vector<Entry> entries_;
};

struct LayoutGadget {
    std::string caption;
    int height = 200;
    bool visible = true;
    bool floating = false;
    FloatRect floatRect;
    // A fixed Home panel floating in a host: its container is empty.
    bool emptyContainer = false;
    // A Home panel's component name after "Path (Not known)".
    std::string componentName;
    // The kind's own keys, written between "Height" and "Floating".
    GadgetKeys keys;
    // The section as read, lines without "=" included. Set, the section is
    // written back as it was, with only its height and floating keys
    // following the gadget: the bar keeps it for kinds it does not show.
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

// The layout a fresh profile has: Home with its four fixed panels.
Layout DefaultLayout();

// Parses layout text. A Home panel outside page 0 is dropped; gadgets 0-3
// of page 0 are the fixed panels whatever their keys. Every other gadget
// carries its keys and its section as read (keptEntries).
Layout ParseLayout(const std::string& text);
// CR LF text in the file's order.
std::string LayoutText(const Layout& layout);

struct LayoutLoad {
    Layout layout;
    bool fromFile = false;
    std::string error;  // why the file could not be read; it is kept as ".bak"
    // Not read at all (no permission, a read error, no regular file): no
    // ".bak" could be made, and a layout saved over it would lose it.
    bool unreadable = false;
};
inline constexpr const char* kLayoutFile = "telvoLayout.ini";
LayoutLoad LoadLayoutFile(const std::string& path);
// Written to a new file renamed over the old one.
void SaveLayoutFile(const std::string& path, const Layout& layout);

// View styles as stored: 0-3; any other number reads as 1 (small icons).
int StoredViewStyle(long long value);

}  // namespace telvo
