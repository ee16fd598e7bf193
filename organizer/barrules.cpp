/*
 * Computes the side bar's colours, skin looks, page arrangement, search and mail addresses, theme
 * files, properties-list indexes, recent-folder list and password checks as plain values, reading
 * and writing settings only through the TCustomIniFile passed in. ReadColors and SaveColors share
 * the [Colors] keys, and the colours they carry feed SkinRule and ComputePalette, both of which
 * judge readability with the local IsDark helper. ThemeText writes the three lines ParseTheme
 * reads back. Apart from each RecentFolders object's own list between Load and Save, the only
 * state kept across calls is the run-wide AnswerAttempts counter from RunAnswerAttempts.
 */
#include "barrules.h"

#include <cmath>

#include "common/inifile.h"
#include "common/text.h"
#include "protect.h"

namespace telvo::bar {

namespace {
constexpr TColor kBlack = 0;
constexpr TColor kGray = RGB(128, 128, 128);
// The fixed frame and background colour that skin indexes 21 and 22 get in SkinRule.
constexpr TColor kSkinBlue = RGB(39, 73, 112);

// Relative luminance (sRGB), 0 for black to 1 for white.
double Luminance(TColor c) {
    auto channel = [](int v) {
        const double x = v / 255.0;
        // Each channel is scaled to 0-1, then linearised by the sRGB curve: linear below 0.03928,
        // a 2.4 power above it.
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    // The weights sum to 1, so white gives 1 and black 0; mid grey RGB(128, 128, 128) gives about
    // 0.216.
    return 0.2126 * channel(GetRValue(c)) + 0.7152 * channel(GetGValue(c)) + 0.0722 * channel(GetBValue(c));
}

// Nearer black than white: white text reads better on it than black.
bool IsDark(TColor c) {
    const double l = Luminance(c);
    // Compares the contrast against white (1.05 over l+0.05) with the contrast against black
    // (l+0.05 over 0.05); they are equal near l = 0.179. For kGray, l ≈ 0.216 gives 3.95 against
    // 5.32, so grey is not dark and takes black text.
    return (1.05 / (l + 0.05)) > ((l + 0.05) / 0.05);
}
}  // namespace

// ---- colours and skins -------------------------------------------------

BarColors ReadColors(const TCustomIniFile& ini) {
    // Starts from the BarColors presets, so keys after a bad value keep them.
    BarColors c;
    struct Key {
        const char* name;
        TColor def;
        TColor* into;
    };
    // Each entry names a key, the default used when the key is missing, and the field it fills;
    // the order of this list is the order in which a bad value stops the reading.
    for (const Key& k : {Key{"FrmBackColor", RGB(22, 71, 80), &c.frame}, Key{"BackGround", kWhite, &c.background},
                         Key{"FontColor", kBlack, &c.font}}) {
        // The default is the preset as a decimal string, so a missing key parses back to its own
        // preset.
        const std::string text = Trim(ini.ReadString("Colors", k.name, std::to_string(k.def)));
        const auto value = StrToIntOpt(text);
        // Only 0 to 0xFFFFFF is taken; a negative, larger or non-numeric value leaves this field
        // and every later one at its preset.
        if (!value || *value < 0 || *value > 0xFFFFFF) break;
        *k.into = static_cast<TColor>(*value);
    }
    // Only the exact text "1" after trimming marks the colours as the user's own; a missing key
    // reads as false.
    c.own = Trim(ini.ReadString("Colors", "OwnColors", "0")) == "1";
    return c;
}

// Writes the four keys ReadColors reads, colours as decimal numbers, so a save then a read gives
// equal colours when each lies within 0 to 0xFFFFFF.
void SaveColors(TCustomIniFile& ini, const BarColors& c) {
    ini.WriteString("Colors", "BackGround", std::to_string(c.background));
    ini.WriteString("Colors", "FontColor", std::to_string(c.font));
    ini.WriteString("Colors", "FrmBackColor", std::to_string(c.frame));
    ini.WriteString("Colors", "OwnColors", c.own ? "1" : "0");
}

// An index outside 0 to kSkinCount-1 becomes kDefaultSkin; -1 and 25 both give 6.
int ValidSkinIndex(int index) { return index >= 0 && index < kSkinCount ? index : kDefaultSkin; }

int ReadSkinIndex(const TCustomIniFile& ini) {
    const long long v = ini.ReadInteger("Skins", "CurrentSkin", kDefaultSkin);
    // Range-checked before the cast to int, by the same rule as ValidSkinIndex.
    return v >= 0 && v < kSkinCount ? static_cast<int>(v) : kDefaultSkin;
}

void WriteSkinIndex(TCustomIniFile& ini, int index) {
    // Validated on the way out too, so the file never gets an index ReadSkinIndex would reject.
    ini.WriteInteger("Skins", "CurrentSkin", ValidSkinIndex(index));
}

// Starts from the current colours. Own colours return early without looking at the skin; otherwise
// the skin's header and content set frame and background, and the strip and footer come from the
// skin's border or fall back to black and grey.
SkinLook SkinRule(int index, const std::optional<SkinElements>& skin, const BarColors& current) {
    SkinLook look;
    look.colors = current;
    // With the user's own colours the index and skin are ignored and the colours pass through
    // unchanged.
    if (current.own) {
        // The strip runs from the header colour towards white, as a skin's
        // from its border; the footer stays on the body's side of light.
        look.stripEnd = current.frame;
        look.stripStart = GradientColor(current.frame, kWhite, 10, 6);
        // The strip font is judged on a different GradientColor step (3 rather than 6) of the same
        // two colours, not on either end of the strip.
        look.stripFont = IsDark(GradientColor(current.frame, kWhite, 10, 3)) ? kWhite : kBlack;
        // On a dark background the footer blends the frame towards the background rather than
        // white; on a light one it equals the strip start.
        look.footer = IsDark(current.background) ? GradientColor(current.frame, current.background, 10, 6)
                                                 : look.stripStart;
        look.footerFont = IsDark(look.footer) ? kWhite : kBlack;
        return look;
    }
    if (skin) {
        // Skin colours replace frame and background, and the font is reset to black before the
        // index-specific overrides below.
        look.colors.frame = skin->header;
        look.colors.background = skin->content;
        look.colors.font = kBlack;
        // Indexes 21 and 22 get kSkinBlue frame and background with white text; 22, 23 and 24 set
        // windowFontWhite; 23 and 24 keep the skin's frame and background but turn the font white.
        switch (index) {
            case 21:
                look.colors.frame = look.colors.background = kSkinBlue;
                look.colors.font = kWhite;
                break;
            case 22:
                look.windowFontWhite = true;
                look.colors.frame = look.colors.background = kSkinBlue;
                look.colors.font = kWhite;
                break;
            case 23:
            case 24:
                look.windowFontWhite = true;
                look.colors.font = kWhite;
                break;
            default:
                break;
        }
    }
    // Indexes 0, 4 and 11, and a missing skin, get the black-to-grey strip instead of one taken
    // from the skin border.
    if (skin && index != 0 && index != 4 && index != 11) {
        look.stripEnd = skin->border;
        look.stripStart = GradientColor(skin->border, kWhite, 10, 6);
    } else {
        look.stripEnd = kBlack;
        look.stripStart = kGray;
    }
    look.footer = look.stripStart;
    // A black strip end means the fallback strip, which gets white text; a border-based strip gets
    // black text.
    look.stripFont = look.stripEnd != kBlack ? kBlack : kWhite;
    // A dark skin keeps its footer dark: the step from the border goes
    // towards the skin's content colour rather than white. The links take
    // black or white, whichever reads on the footer.
    if (skin && IsDark(skin->content) && look.stripEnd != kBlack)
        look.footer = GradientColor(skin->border, skin->content, 10, 6);
    // Decided last, after the dark-skin override may have changed the footer.
    look.footerFont = IsDark(look.footer) ? kWhite : kBlack;
    return look;
}

// Builds every derived colour from one BarColors after the skin substitution; the later values
// read p.colors, so the substitution must come first.
BarPalette ComputePalette(const BarColors& colors, const std::optional<SkinElements>& skin, bool useGradient) {
    BarPalette p;
    p.colors = colors;
    // Gadgets and dialogs paint with PanelColor: it starts as the bar's
    // background, never as a placeholder colour.
    p.panel = colors.background;
    p.border = colors.frame;
    // The skin's content and border replace background and frame only when the colours are not the
    // user's own; panel and border follow the same choice.
    if (skin && !colors.own) {
        p.panel = skin->content;
        p.border = skin->border;
        p.colors.background = p.panel;
        p.colors.frame = p.border;
    }
    const BarColors& c = p.colors;
    p.headerStart = c.frame;
    // Without a gradient both header ends are the frame colour, giving a flat header.
    p.headerStop = useGradient ? GradientColor(c.frame, kWhite, 10, 6) : c.frame;

    p.contentText = c.font;
    p.headerColor = c.background;
    p.headerText = c.font;
    p.selection = c.frame;
    p.selectionText = c.background;
    p.calendarSelection = c.frame;
    // Calendar selection text is the inverse of the font, not the background.
    p.calendarSelectionText = InvertColor(c.font);
    // Frame equal to background would make the selected text vanish; e.g. frame and background
    // both kSkinBlue give a selection of InvertColor(kSkinBlue) behind kSkinBlue text.
    if (p.selection == p.selectionText) {
        // selectionText already equals the background here, so only the selection colour moves.
        if (c.background != kBlack) {
            p.selectionText = c.background;
            p.selection = InvertColor(c.background);
        } else {
            // Frame and background both black: list and calendar selections become grey with white
            // text.
            p.selectionText = kWhite;
            p.selection = kGray;
            p.calendarSelection = kGray;
            p.calendarSelectionText = kWhite;
        }
    }
    p.content = c.background;
    // Decimal channels separated by spaces; RGB(22, 71, 80) gives "22 71 80".
    p.frameRgbText = std::to_string(GetRValue(c.frame)) + " " + std::to_string(GetGValue(c.frame)) + " " +
                     std::to_string(GetBValue(c.frame));
    p.hintBorder = GradientColor(c.background, kBlack, 10, 6);
    p.tabUnselected = GradientColor(c.frame, kWhite, 10, 6);
    p.tabSelectedText = c.frame == kBlack ? kGray : InvertColor(c.font);
    p.tabFlat = GradientColor(c.frame, kBlack, 10, 6);
    return p;
}

// ---- pages ----------------------------------------------------------------

std::string DeletePageRefusal(int activePage) {
    // Page 0 is tested before negative indexes; any index from 1 up returns empty, with no upper
    // bound checked here.
    if (activePage == 0) return "You cannot delete the 1st page. Please select another page to delete";
    if (activePage < 0) return "There is no page selected. Please select a page to delete";
    return {};
}

std::optional<std::string> PageNameAnswer(const std::string& answer) {
    // Only the emptiness test uses the trimmed text; blanks around a real name stay in the
    // returned name.
    if (Trim(answer).empty()) return std::nullopt;
    return answer;
}

// Starts from every group's current height, then changes the visible groups or, when none is
// visible, the last group.
std::vector<int> ArrangeHeights(const std::vector<ArrangeGroup>& groups, int pageHeight, int barHeight) {
    std::vector<int> heights;
    for (const auto& g : groups) heights.push_back(g.height);
    if (groups.empty() || pageHeight <= 0) return heights;
    // Sums in long long so that many tall groups cannot overflow int; only visible groups count,
    // and last ends as the highest visible index.
    long long sum = 0;
    int visible = 0, last = -1;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (!groups[i].visible) continue;
        sum += groups[i].height;
        ++visible;
        last = static_cast<int>(i);
    }
    auto clamp = [](long long v) { return static_cast<int>(v < 0 ? 0 : v); };
    // When the visible groups already fill the page each gets an equal share of barHeight, e.g. 3
    // visible with barHeight 300 get 100 each; hidden groups keep their heights.
    if (visible > 0 && sum >= pageHeight) {
        for (size_t i = 0; i < groups.size(); ++i)
            if (groups[i].visible) heights[i] = clamp(barHeight / visible);
    } else if (visible > 0) {
        // Otherwise the last visible group takes the page height less the other visible heights
        // and 3 per visible group: heights 100 and 200 on a page of 500 give the second 500 - 100
        // - 6 = 394.
        heights[last] = clamp(pageHeight - (sum - groups[last].height) - 3LL * visible);
    } else {
        // With nothing visible sum is 0, so the last group gets pageHeight less 3 per group,
        // clamped at 0.
        heights.back() = clamp(pageHeight - sum - 3LL * static_cast<long long>(groups.size()));
    }
    return heights;
}

bool DayChanged(TDateTime now, TDateTime& currentDay) {
    // Compares whole days only: floor drops the time fraction, so 10.9 and 10.1 are the same day,
    // and currentDay is rewritten only on a change, without its time.
    const TDateTime day = std::floor(now);
    if (day == std::floor(currentDay)) return false;
    currentDay = day;
    return true;
}

// ---- web search and footer ---------------------------------------------

std::string EngineUrlProblem(const std::string& url) {
    // The length counts bytes, so a UTF-8 address can fail before reaching 100 characters.
    if (url.size() > kMaxEngineUrl) return "A search engine address may hold at most 100 characters.";
    if (!StartsText("http://", url) && !StartsText("https://", url)) return kCannotOpenEngine;
    return {};
}

// Keeps letters, digits, '-', '_', '.' and '~', and writes every other byte as %XX in upper-case
// hex: a space gives "%20", UTF-8 "é" gives "%C3%A9".
std::string PercentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble first; the unsigned char keeps bytes above 127 from indexing hex with a
            // negative value.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> SearchAddress(const std::string& url, const std::string& keywords) {
    // An address EngineUrlProblem rejects is never opened, whatever the keywords.
    if (!EngineUrlProblem(url).empty()) return std::nullopt;
    const std::string lower = LowerCase(url);
    // The search runs on a lower-case copy so that "%S" matches too; the splice uses the original
    // url, keeping its case elsewhere.
    const size_t at = lower.find("%s");
    // Without a placeholder the engine address opens as it is, and the keywords are dropped.
    if (at == std::string::npos) return url;
    return url.substr(0, at) + PercentEncode(keywords) + url.substr(at + 2);
}

std::string NewEmailAddress(bool addSignature, const std::string& signature) {
    std::string body;
    if (addSignature) {
        body = "%0A%0A%0A%0A";
        // Line breaks as %0A; everything else encoded too, so an '&' or '#'
        // in the signature cannot cut the address short.
        std::string text = StringReplaceAll(signature, "\r\n", "\n");
        const auto lines = SplitString(text, '\n');
        for (size_t i = 0; i < lines.size(); ++i) {
            // Breaks go between the split lines, not after the last one.
            if (i) body += "%0A";
            body += PercentEncode(lines[i]);
        }
    }
    return "mailto:?body=" + body;
}

std::string RecommendAddress() {
    // Each text piece is encoded on its own, while the '&', '=' and %0A separators stay literal
    // and keep their meaning in the mailto address.
    return "mailto:?subject=" + PercentEncode("Have a look at Telvo") + "&body=" +
           PercentEncode("Hi,") + "%0A%0A" +
           PercentEncode("I use Telvo, a side bar for my calendar, tasks, notes and folders.") + "%0A" +
           PercentEncode("You may like it too.");
}

std::string ContactUsAddress(const std::string& supportAddress) {
    // The support address goes in unencoded; subject and body are left empty.
    return "mailto:" + supportAddress + "?subject=&body=";
}

const std::vector<FooterLink>& FooterLinks() {
    // Built on the first call; the returned reference stays valid for the rest of the run.
    static const std::vector<FooterLink> links{{"Kellworth home", "https://www.kellworth.example/"},
                                               {"Vosslander", "https://www.vosslander.example/"},
                                               {"Brindlewick", "https://www.brindlewick.example/"}};
    return links;
}

// ---- themes ----------------------------------------------------------------

std::optional<TColor> SplitColor(const std::string& text) {
    // Parsed as a floating-point number after trimming, so "255.0" and " 255 " both read; NaN and
    // infinities are rejected.
    const auto v = StrToFloatOpt(Trim(text));
    if (!v || !std::isfinite(*v)) return std::nullopt;
    // nearbyint uses the current rounding mode, by default to nearest with ties to even, so 2.5
    // gives 2.
    const double r = std::nearbyint(*v);
    if (r < 0 || r > 4294967295.0) return std::nullopt;
    // Only values that fit 32 bits pass, and only their low 24 bits are kept: 16777216 (0x1000000)
    // gives 0.
    return static_cast<TColor>(static_cast<uint32_t>(r) & 0xFFFFFF);
}

std::optional<ThemeColors> ParseTheme(const std::string& fileName, const std::string& text) {
    // Matched on the file name alone, whatever the folder; the text is not read.
    if (LowerCase(ExtractFileName(fileName)) == "basic.thm") return ThemeColors{RGB(127, 127, 127), 0, 0};
    std::string t = StringReplaceAll(text, "\r\n", "\n");
    auto lines = SplitString(t, '\n');
    // One trailing empty line, as a final line break leaves, is dropped, so a file written by
    // ThemeText counts three lines.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.size() != 3) return std::nullopt;
    ThemeColors theme;
    // Line order is body, font, header, the order ThemeText writes.
    TColor* into[3] = {&theme.body, &theme.font, &theme.header};
    for (int i = 0; i < 3; ++i) {
        auto c = SplitColor(lines[i]);
        // One bad line rejects the whole theme; no partial colours are returned.
        if (!c) return std::nullopt;
        *into[i] = *c;
    }
    return theme;
}

std::string ThemeText(const ThemeColors& theme) {
    // Each colour as a decimal number followed by CRLF, including the last, which ParseTheme drops
    // again.
    return std::to_string(theme.body) + "\r\n" + std::to_string(theme.font) + "\r\n" + std::to_string(theme.header) +
           "\r\n";
}

int TransparencyAlpha(int position) {
    // Position 0, negatives and anything above 9 are fully opaque.
    if (position <= 0 || position > 9) return 255;
    // Each step takes 2.55 from 255, rounded: position 1 gives 252, position 9 gives 255 - 23 =
    // 232.
    return 255 - static_cast<int>(std::lround(position * 255.0 / 100.0));
}

// Same scale as the alpha: position 9 gives 232 / 255, about 0.91.
double TransparencyOpacity(int position) { return TransparencyAlpha(position) / 255.0; }

// ---- properties lists --------------------------------------------------

const std::vector<std::string>& HalfHourTexts() {
    // Built once by the lambda on the first call; a function-local static is initialised only
    // once, even with concurrent callers.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        // Entry i is hour i/2, with :30 on odd i; hours 0 and 12 show as 12, so i = 16 is "8:00
        // AM", 24 is "12:00 PM" and 34 is "5:00 PM".
        for (int i = 0; i < 48; ++i) {
            const int hour = i / 2;
            const int h12 = hour % 12 == 0 ? 12 : hour % 12;
            t.push_back(std::to_string(h12) + (i % 2 ? ":30 " : ":00 ") + (hour < 12 ? "AM" : "PM"));
        }
        return t;
    }();
    return texts;
}

const std::vector<std::string>& WeekDayNames() {
    static const std::vector<std::string> names{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                "Thursday", "Friday", "Saturday"};
    return names;
}

const std::vector<std::string>& TimeScaleTexts() {
    static const std::vector<std::string> texts{"60 Minutes", "30 Minutes", "15 Minutes",
                                                "10 Minutes", "6 Minutes",  "5 Minutes"};
    return texts;
}

namespace {
int IndexIn(const std::vector<std::string>& list, const std::string& value, int otherwise) {
    // Compares the trimmed value with each entry by SameText and returns the first index that
    // matches, or otherwise when none does, as for empty text.
    const std::string v = Trim(value);
    for (size_t i = 0; i < list.size(); ++i)
        if (SameText(list[i], v)) return static_cast<int>(i);
    return otherwise;
}
}  // namespace

CalendarWeekChoice ReadCalendarWeek(const std::string& firstDay, const std::string& start,
                                    const std::string& end, const std::string& timeScale) {
    // A default-constructed choice holds the calendar's own values and supplies each list's
    // fallback.
    const CalendarWeekChoice own;
    // Each value falls back on its own, so one unknown text leaves the others as read.
    CalendarWeekChoice w{IndexIn(WeekDayNames(), firstDay, own.firstDay), IndexIn(HalfHourTexts(), start, own.start),
                         IndexIn(HalfHourTexts(), end, own.end), IndexIn(TimeScaleTexts(), timeScale, own.timeScale)};
    // Every list at its first entry is what OK stored over a new settings
    // file while the dialog showed those entries for the missing values:
    // nobody chose it, and the calendar kept its own.
    if (w == CalendarWeekChoice{0, 0, 0, 0}) return own;
    // A work time that ends where or before it starts is none; an end at
    // 12:00 AM after a later start is the midnight that ends the day.
    if ((w.end == 0 && w.start > 0 ? 48 : w.end) <= w.start) w.start = own.start, w.end = own.end;
    // E.g. start 40 (8:00 PM) with end 0 counts as 48 and is kept; start 20 with end 10, or equal
    // start and end, resets both to 16 and 34 while day and scale stay as read.
    return w;
}

int TimeScaleMinutes(int index) {
    static constexpr int minutes[] = {60, 30, 15, 10, 6, 5};
    // Indexes follow TimeScaleTexts; any other index gives 30, the minutes of the default index 1.
    return index >= 0 && index < 6 ? minutes[index] : 30;
}

namespace {
int Position(int ms, int step) {
    if (ms <= 0) return 0;
    // Rounds to the nearest step, halves up: 250 ms at step 100 gives 3, 1200 ms at step 500 gives
    // 2.
    const int p = (ms + step / 2) / step;
    // Capped at the last position, 20, so every longer delay lands there.
    return p >= kDelayPositions ? kDelayPositions - 1 : p;
}
}  // namespace

// Inverse of OpenDelayAt and CloseDelayAt for multiples of the step: position 4 is 400 ms to open,
// 2000 ms to close.
int OpenDelayPosition(int ms) { return Position(ms, 100); }
int CloseDelayPosition(int ms) { return Position(ms, 500); }

// ---- recently used folders -------------------------------------------------

void RecentFolders::Load(const TCustomIniFile& ini) {
    // Loading replaces the list; only TheID0 to TheID9 are read.
    items_.clear();
    for (int i = 0; i < kMax; ++i) {
        const std::string v = ini.ReadString(kSection, "TheID" + std::to_string(i), "");
        // Empty values and repeats are skipped and later entries move up, so gaps in the numbering
        // close.
        if (!v.empty() && IndexOf(v) < 0) items_.push_back(v);
    }
}

void RecentFolders::Save(TCustomIniFile& ini) const {
    for (int i = 0; i < kMax; ++i) {
        const std::string key = "TheID" + std::to_string(i);
        // Keys beyond the list are deleted, so a shorter list leaves no old entries for the next
        // Load.
        if (i < static_cast<int>(items_.size()))
            ini.WriteString(kSection, key, items_[i]);
        else if (ini.ValueExists(kSection, key))
            ini.DeleteKey(kSection, key);
    }
}

int RecentFolders::IndexOf(const std::string& folder) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == folder) return static_cast<int>(i);
    return -1;
}

void RecentFolders::Use(const std::string& folder) {
    // An empty folder changes nothing.
    if (folder.empty()) return;
    const int at = IndexOf(folder);
    if (at >= 0) items_.erase(items_.begin() + at);
    // Moving an existing entry to the front keeps it unique; a new one can push the list past
    // kMax, and then the last entry is cut.
    items_.insert(items_.begin(), folder);
    if (static_cast<int>(items_.size()) > kMax) items_.resize(kMax);
}

bool RecentFolders::Add(const std::string& folder) {
    if (folder.empty()) return false;
    // A folder already listed stays where it is and still counts as success.
    if (IndexOf(folder) >= 0) return true;
    // When full, the last entry is dropped before appending, so the new folder takes the final
    // place.
    if (static_cast<int>(items_.size()) >= kMax) items_.pop_back();
    items_.push_back(folder);
    return true;
}

void RecentFolders::Remove(int index) {
    // Out-of-range indexes are ignored.
    if (index >= 0 && index < static_cast<int>(items_.size())) items_.erase(items_.begin() + index);
}

// ---- passwords ---------------------------------------------------------

std::string NewPasswordProblem(const std::string& password) {
    // The shared protected-text rules come first, and their message wins over the blank check.
    if (std::string p = ProtectedTextProblem(password); !p.empty()) return p;
    // PromptAccepts trims the typed text, so a password with outer blanks could never be matched
    // at the prompt.
    if (Trim(password) != password)
        return "The password may not begin or end with a blank: the access prompt could not take it.";
    return {};
}

// Only the typed side is trimmed; the comparison is exact and case-sensitive.
bool PromptAccepts(const std::string& typed, const std::string& expected) { return Trim(typed) == expected; }

bool AnswerMatches(const std::string& storedAnswer, const std::string& typed) {
    // Both sides are trimmed and lowered with Utf8Lower, so " Blue " matches "blue".
    const std::string stored = Utf8Lower(Trim(storedAnswer));
    // Without this test an empty typed answer would match an empty stored one.
    if (stored.empty()) return false;
    return stored == Utf8Lower(Trim(typed));
}

AnswerAttempts& RunAnswerAttempts() {
    // A function-local static: one counter for the whole process, created on first use.
    static AnswerAttempts attempts;
    return attempts;
}

std::string ChangePasswordProblem(const std::string& held, const std::string& current,
                                  const std::string& newPassword, const std::string& repeat) {
    // The current password is compared exactly, without trimming, and checked first, so it is
    // reported even when the new ones also differ.
    if (current != held) return "Current password does not match stored password";
    if (newPassword != repeat) return "\"New password\" and \"Re-enter new password\" differ";
    return NewPasswordProblem(newPassword);
}

}  // namespace telvo::bar
