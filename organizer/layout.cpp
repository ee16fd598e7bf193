/*
 * Reads and writes the side bar layout as INI text. Parse builds a Layout on top of DefaultLayout
 * from a "Layout" section, one "GroupN" section per page and one "GroupNSubM" section per gadget,
 * and LayoutText writes those sections back in that order. Reader, Writer and KeptWithChanges are
 * local helpers, and GadgetKeys holds a gadget kind's own keys in their stored order.
 * LoadLayoutFile wraps Parse with the file read, a UTF-8 check and a ".bak" copy when the text
 * cannot be used, while SaveLayoutFile writes LayoutText through the platform's private-file
 * writer. On both paths the first four gadgets of page 0 are treated as the fixed Home panels.
 */
#include "layout.h"

#include <filesystem>

#include "common/inifile.h"
#include "common/text.h"
#include "platform/folders.h"
#include "utils.h"

namespace telvo {

namespace {

// Upper bound for the file's page count and for each page's gadget count; Parse rejects larger or
// negative counts before it loops over sections.
constexpr long long kMaxCount = 1000;  // pages or gadgets a sound file can hold

// Indexed in step with kHomePanelCaptions, so panel 0 to 3 takes its entry when it has no
// component name of its own.
const char* kComponentNames[4] = {"dgCalendarControl", "dgEventsControl", "dgTasksControl", "dgEmailControl"};

// Keys every gadget section has; the rest are its kind's.
bool CommonKey(const std::string& key) {
    // Compared without regard to case; Parse uses this to keep these keys out of a gadget's
    // GadgetKeys, because LayoutText writes them itself.
    for (const char* k : {"Caption", "Height", "Visible", "Floating", "FloatTop", "FloatLeft", "FloatHeight", "FloatWidth"})
        if (SameText(key, k)) return true;
    return false;
}

// One line of the file: no line break may leak into a value.
std::string OneLine(const std::string& s) {
    // Each CR or LF becomes one space, so "a\r\nb" turns into "a  b" with two spaces.
    std::string out = s;
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// Collects the file's text: every line passes through OneLine and ends with CR LF, and numbers are
// written in decimal by std::to_string.
class Writer {
public:
    void Line(const std::string& s = {}) { text_ += OneLine(s) + "\r\n"; }
    void Key(const std::string& k, const std::string& v) { Line(k + "=" + v); }
    void Key(const std::string& k, long long v) { Key(k, std::to_string(v)); }
    // Writes Floating=1 and the four rectangle keys in a fixed order; a docked gadget's caller
    // writes "Floating=0" itself.
    void Float(const LayoutGadget& g) {
        Key("Floating", 1);
        Key("FloatTop", g.floatRect.top);
        Key("FloatLeft", g.floatRect.left);
        Key("FloatHeight", g.floatRect.height);
        Key("FloatWidth", g.floatRect.width);
    }
    std::string text_;
};

// Lookups by section and key in a parsed IniDocument, with the default for a missing entry. Str
// returns the value untrimmed, Int trims it and falls back to def when it is not a number, and
// Flag is true only for a trimmed "1", so a stored "True" reads false even when def is true.
struct Reader {
    const IniDocument& doc;
    std::string Str(const std::string& s, const std::string& k, const std::string& def = {}) const {
        const IniDocument::Entry* e = doc.FindEntry(s, k);
        return e ? e->value : def;
    }
    long long Int(const std::string& s, const std::string& k, long long def) const {
        const IniDocument::Entry* e = doc.FindEntry(s, k);
        if (!e) return def;
        auto v = StrToIntOpt(Trim(e->value));
        return v ? *v : def;
    }
    bool Flag(const std::string& s, const std::string& k, bool def) const {
        const IniDocument::Entry* e = doc.FindEntry(s, k);
        if (!e) return def;
        return Trim(e->value) == "1";
    }
};

// Clamps a stored number to plus or minus one million before narrowing, so a stored height of
// 5000000 becomes 1000000 instead of overflowing int.
int ToInt(long long v) {
    if (v > 1000000) return 1000000;
    if (v < -1000000) return -1000000;
    return static_cast<int>(v);
}

using KeptEntries = std::vector<std::pair<std::string, std::string>>;

// A kept section as read, except the keys where the gadget changed since:
// its height (the user resized it) and its floating state (floated at its
// stored place, docked, moved).
KeptEntries KeptWithChanges(const LayoutGadget& g) {
    // Works on a copy, leaving the gadget's stored section as read; find matches trimmed keys
    // without regard to case, and set replaces the first match or appends the key.
    KeptEntries kept = *g.keptEntries;
    auto find = [&kept](const char* key) -> std::string* {
        for (auto& [k, v] : kept)
            if (SameText(Trim(k), key)) return &v;
        return nullptr;
    };
    auto number = [&find](const char* key, int def) {
        const std::string* v = find(key);
        const auto n = v ? StrToIntOpt(Trim(*v)) : std::nullopt;
        return n ? ToInt(*n) : def;
    };
    auto set = [&kept, &find](const char* key, const std::string& value) {
        if (std::string* v = find(key))
            *v = value;
        else
            kept.emplace_back(key, value);
    };
    // A missing or non-numeric Height counts as 200, the parser's default, so a gadget that is
    // still 200 high adds no Height line to a section that had none.
    if (number("Height", 200) != g.height) set("Height", std::to_string(g.height));
    const std::string* floating = find("Floating");
    const bool wasFloating = floating && Trim(*floating) == "1";
    const FloatRect wasRect{number("FloatTop", 0), number("FloatLeft", 0), number("FloatHeight", 0),
                            number("FloatWidth", 0)};
    // Returns the section unchanged when the floating state matches and, if the gadget floats, the
    // rectangle matches too; a docked gadget's old float keys never force a rewrite.
    if (wasFloating == g.floating && (!g.floating || wasRect == g.floatRect)) return kept;
    set("Floating", g.floating ? "1" : "0");
    if (g.floating) {
        set("FloatTop", std::to_string(g.floatRect.top));
        set("FloatLeft", std::to_string(g.floatRect.left));
        set("FloatHeight", std::to_string(g.floatRect.height));
        set("FloatWidth", std::to_string(g.floatRect.width));
    }
    return kept;
}

// Pages and gadgets are numbered from 0: gadget 2 of page 1 is "Group1Sub2". Parse and LayoutText
// both rely on these names.
std::string PageSection(size_t n) { return "Group" + std::to_string(n); }
std::string GadgetSection(size_t n, size_t m) { return "Group" + std::to_string(n) + "Sub" + std::to_string(m); }

// Builds fixed panel 0 to 3; only panel 3 starts hidden, which matches showEmail=false in
// DefaultLayout.
LayoutGadget FixedPanel(int panel) {
    LayoutGadget g;
    g.caption = kHomePanelCaptions[panel];
    g.componentName = kComponentNames[panel];
    g.visible = panel != 3;
    return g;
}

}  // namespace

// Linear search without regard to case. With duplicate keys, Get returns the first value and Set
// changes only that entry, keeping the key's stored spelling.
bool GadgetKeys::Has(const std::string& key) const {
    for (const auto& [k, v] : entries_)
        if (SameText(k, key)) return true;
    return false;
}

std::string GadgetKeys::Get(const std::string& key, const std::string& def) const {
    for (const auto& [k, v] : entries_)
        if (SameText(k, key)) return v;
    return def;
}

// An absent key gives def without parsing; a present key whose trimmed value is not a number gives
// def as well.
long long GadgetKeys::Int(const std::string& key, long long def) const {
    if (!Has(key)) return def;
    const auto v = StrToIntOpt(Trim(Get(key)));
    return v ? *v : def;
}

// An absent key reads as an empty string, so as false.
bool GadgetKeys::Flag(const std::string& key) const { return Trim(Get(key)) == "1"; }

void GadgetKeys::Set(const std::string& key, const std::string& value) {
    for (auto& [k, v] : entries_)
        if (SameText(k, key)) {
            v = value;
            return;
        }
    entries_.emplace_back(key, value);
}

bool IsHomePanel(const std::string& caption) {
    for (const char* c : kHomePanelCaptions)
        if (caption == c) return true;
    return false;
}

// Example: 2 stays 2, while 7 or -1 becomes 1.
int StoredViewStyle(long long value) { return value >= 0 && value <= 3 ? static_cast<int>(value) : 1; }

// One page, "Home", holding the four fixed panels in kHomePanelCaptions order, with Email switched
// off and its panel hidden.
Layout DefaultLayout() {
    Layout l;
    LayoutPage home;
    home.caption = "Home";
    for (int panel = 0; panel < 4; ++panel) home.gadgets.push_back(FixedPanel(panel));
    l.pages.push_back(std::move(home));
    l.showEmail = false;
    return l;
}

namespace {

Layout Parse(const std::string& text, std::string* error) {
    const IniDocument doc = IniDocument::Parse(text);
    const Reader r{doc};
    // Starting from the default means an empty, count-zero or rejected file still yields Home with
    // its panels; later pages from the file are appended after it.
    Layout l = DefaultLayout();
    const long long pages = r.Int("Layout", "GroupCount", 0);
    if (pages < 0 || pages > kMaxCount) {
        if (error) *error = "the page count " + std::to_string(pages) + " is out of range";
        return l;
    }
    // A zero page count ends here, so the Layout section's other keys are ignored and showEmail
    // keeps the default false.
    if (pages == 0) return l;
    l.maxVisibleGroups = ToInt(r.Int("Layout", "MaxVisibleGroups", 1));
    l.showCalendar = r.Int("Layout", "btnShowCalendar", 1) == 1;
    l.showEvents = r.Int("Layout", "btnShowEvents", 1) == 1;
    l.showTasks = r.Int("Layout", "btnShowTasks", 1) == 1;
    l.showEmail = r.Int("Layout", "btnShowEmail", 1) == 1;
    // A looser test than the show flags above: a stored 2 hides the panel (not equal to 1) but
    // still lets its stored height be read (not 0).
    const bool heightFor[4] = {r.Int("Layout", "btnShowCalendar", 1) != 0, r.Int("Layout", "btnShowEvents", 1) != 0,
                               r.Int("Layout", "btnShowTasks", 1) != 0, r.Int("Layout", "btnShowEmail", 1) != 0};
    LayoutPage& home = l.pages[0];
    home.gadgets[0].visible = l.showCalendar;
    home.gadgets[1].visible = l.showEvents;
    home.gadgets[2].visible = l.showTasks;

    // Page 0 reuses the default Home page and later pages are appended in section order.
    for (long long n = 0; n < pages; ++n) {
        const std::string ps = PageSection(n);
        const long long count = r.Int(ps, "GroupCount", 0);
        if (count < 0 || count > kMaxCount) {
            if (error) *error = "the gadget count of page " + std::to_string(n) + " is out of range";
            return l;  // the pages read so far stay
        }
        if (n > 0) {
            LayoutPage page;
            page.caption = r.Str(ps, "Caption");
            l.pages.push_back(std::move(page));
        }
        LayoutPage& page = l.pages.back();
        for (long long m = 0; m < count; ++m) {
            const std::string gs = GadgetSection(n, m);
            const std::string caption = r.Str(gs, "Caption");
            // Only the height of the first four gadgets of page 0 is read, and only when that
            // panel's flag is nonzero; their other keys are ignored.
            if (n == 0 && m < 4) {
                // The fixed panels; they always start docked.
                if (heightFor[m]) page.gadgets[m].height = ToInt(r.Int(gs, "Height", 200));
                continue;
            }
            // A gadget outside those positions whose caption exactly equals a Home panel caption
            // is dropped entirely.
            if (IsHomePanel(caption)) continue;  // only on Home
            LayoutGadget g;
            g.caption = caption;
            g.height = ToInt(r.Int(gs, "Height", 200));
            g.floating = r.Flag(gs, "Floating", false);
            g.floatRect = {ToInt(r.Int(gs, "FloatTop", 0)), ToInt(r.Int(gs, "FloatLeft", 0)),
                           ToInt(r.Int(gs, "FloatHeight", 0)), ToInt(r.Int(gs, "FloatWidth", 0))};
            // Each non-blank line is kept in file order, and a line without a key is stored as its
            // raw text under an empty key so it is written back unchanged. keptEntries is set even
            // when the section is missing, as an empty list.
            std::vector<std::pair<std::string, std::string>> kept;
            if (const IniDocument::Section* s = doc.FindSection(gs))
                for (const auto& e : s->entries) {
                    if (e.key.empty() && Trim(e.raw).empty()) continue;
                    kept.emplace_back(e.key, e.key.empty() ? e.raw : e.value);
                    // Only keys outside CommonKey go into g.keys, and among duplicates the first
                    // one wins, which matches GadgetKeys' lookup rule.
                    if (!e.key.empty() && !CommonKey(e.key) && !g.keys.Has(e.key)) g.keys.Set(e.key, e.value);
                }
            g.keptEntries = std::move(kept);
            page.gadgets.push_back(std::move(g));
        }
    }
    return l;
}

}  // namespace

Layout ParseLayout(const std::string& text) { return Parse(text, nullptr); }

std::string LayoutText(const Layout& l) {
    Writer w;
    // Written as the Layout section, then every page section, then every gadget section, each one
    // followed by a blank line.
    w.Line("[Layout]");
    w.Key("GroupCount", static_cast<long long>(l.pages.size()));
    w.Key("MaxVisibleGroups", l.maxVisibleGroups);
    w.Key("btnShowCalendar", l.showCalendar ? 1 : 0);
    w.Key("btnShowEvents", l.showEvents ? 1 : 0);
    w.Key("btnShowTasks", l.showTasks ? 1 : 0);
    w.Key("btnShowEmail", l.showEmail ? 1 : 0);
    w.Line();
    for (size_t n = 0; n < l.pages.size(); ++n) {
        w.Line("[" + PageSection(n) + "]");
        w.Key("Caption", l.pages[n].caption);
        w.Key("GroupCount", static_cast<long long>(l.pages[n].gadgets.size()));
        w.Line();
    }
    for (size_t n = 0; n < l.pages.size(); ++n) {
        for (size_t m = 0; m < l.pages[n].gadgets.size(); ++m) {
            const LayoutGadget& g = l.pages[n].gadgets[m];
            w.Line("[" + GadgetSection(n, m) + "]");
            // Stored lines are written through KeptWithChanges, so only height and floating place
            // come from the model; caption, visibility and kind keys are not taken from it.
            if (g.keptEntries) {
                for (const auto& [k, v] : KeptWithChanges(g)) w.Line(k.empty() ? v : k + "=" + v);
                w.Line();
                continue;
            }
            w.Key("Caption", g.caption);
            const bool home = n == 0 && m < 4;
            // A Home panel in an empty container is written as floating and visible; only panels 0
            // to 2 also get a height and a rectangle, so the EMail panel's section holds just
            // Caption, Floating and Visible.
            if (home && g.emptyContainer) {
                w.Key("Floating", 1);
                w.Key("Visible", "True");
                if (m < 3) {
                    w.Key("Height", g.height);
                    w.Key("FloatTop", g.floatRect.top);
                    w.Key("FloatLeft", g.floatRect.left);
                    w.Key("FloatHeight", g.floatRect.height);
                    w.Key("FloatWidth", g.floatRect.width);
                }
                w.Line();
                continue;
            }
            w.Key("Height", g.height);
            if (home) {
                // A docked Home panel gets no Floating key, only this line naming its component.
                w.Line("Path (Not known)" + (g.componentName.empty() ? std::string(kComponentNames[m]) : g.componentName));
            } else {
                for (const auto& [k, v] : g.keys.Entries()) w.Key(k, v);
                if (g.floating) w.Float(g); else w.Key("Floating", 0);
            }
            w.Key("Visible", g.visible ? "True" : "False");
            w.Line();
        }
    }
    return w.text_;
}

// out starts as the default layout with fromFile false, so every early return still hands back a
// usable layout.
LayoutLoad LoadLayoutFile(const std::string& path) {
    LayoutLoad out;
    out.layout = DefaultLayout();
    std::string text;
    try {
        // A false result returns the default with no error and no ".bak".
        if (!ReadSettingsFile(path, text)) return out;
    } catch (const EUnreadableFile& e) {
        // unreadable tells the caller not to save over the file; no backup is tried because the
        // file could not be read.
        out.error = e.what();
        out.unreadable = true;
        return out;
    }
    std::string error;
    try {
        // After a parse error, out.layout holds what Parse built before it stopped; after an
        // exception it stays the default.
        if (!IsValidUtf8(text)) error = "the file is not text";
        else out.layout = Parse(text, &error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!error.empty()) {
        // The end of the run rewrites the file: keep what the user had.
        std::error_code ec;
        // overwrite_existing replaces a ".bak" left by an earlier failure; a copy error is ignored
        // through ec, and the parse error is still reported.
        std::filesystem::copy_file(path, path + ".bak", std::filesystem::copy_options::overwrite_existing, ec);
        out.error = error;
        return out;
    }
    // Set only when the text was valid UTF-8 and parsed without error.
    out.fromFile = true;
    return out;
}

void SaveLayoutFile(const std::string& path, const Layout& layout) {
    // It holds the feed logins' passwords.
    platform::WritePrivateFile(path, LayoutText(layout));
}

}  // namespace telvo
