#pragma once
// The side bar's rules that need no window: its colours and skins, page
// commands, web search, footer addresses, themes, the properties lists, the
// recently used Telvo folders and the password checks. The windows in ui/
// only show what these compute.

#include <optional>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "utils.h"

namespace telvo {

class TCustomIniFile;

namespace bar {

// ---- colours and skins -------------------------------------------------

struct BarColors {
    TColor frame = RGB(139, 197, 197);
    TColor background = kWhite;
    TColor font = 0;
    // Chosen by the user (a theme or the appearance dialog): a skin's
    // colours do not replace them until a skin is chosen again.
    bool own = false;
    bool operator==(const BarColors&) const = default;
};

// [Colors] of "telvo.ini": FrmBackColor, BackGround, FontColor in that
// order, decimal; a value that is no number stops the reading there and the
// rest keep their presets. "OwnColors" 1 marks the user's own.
BarColors ReadColors(const TCustomIniFile& ini);
void SaveColors(TCustomIniFile& ini, const BarColors& colors);

inline constexpr int kSkinCount = 25;
inline constexpr int kDefaultSkin = 6;
// [Skins] "CurrentSkin"; anything outside 0-24 reads as the default.
int ReadSkinIndex(const TCustomIniFile& ini);
void WriteSkinIndex(TCustomIniFile& ini, int index);
int ValidSkinIndex(int index);

struct SkinElements {
    TColor content = kWhite;  // "ContentColor"
    TColor border = 0;        // "ContainerBorderColor"
    TColor header = 0;        // "HeaderBackgroundColor"
};

// What choosing a skin does to the bar's colours, the window font, the
// mail strip and the footer. The user's own colours stay, and the strip and
// footer follow their header colour.
struct SkinLook {
    BarColors colors;
    bool windowFontWhite = false;
    TColor stripStart = 0, stripEnd = 0, stripFont = 0;
    TColor footer = 0, footerFont = 0;
};
SkinLook SkinRule(int index, const std::optional<SkinElements>& skin, const BarColors& current);

// Everything the colour application gives the bar, its gadgets and
// dialogs. A skin's content and border colours replace the background and
// frame, unless the colours are the user's own.
struct BarPalette {
    BarColors colors;  // after the skin's content and border colours
    TColor panel = 0;  // PanelColor
    TColor border = 0; // BorderColor
    TColor headerStart = 0, headerStop = 0;
    TColor contentText = 0, headerColor = 0, headerText = 0;
    TColor selection = 0, selectionText = 0, calendarSelection = 0, calendarSelectionText = 0;
    TColor content = 0;
    TColor hintBorder = 0;
    TColor tabUnselected = 0, tabSelectedText = 0, tabFlat = 0;
    std::string frameRgbText;  // "R G B"
};
BarPalette ComputePalette(const BarColors& colors, const std::optional<SkinElements>& skin,
                          bool useGradient);

// ---- pages ----------------------------------------------------------------

// The refusal of "Delete page" for the active page index, or empty when the
// page may go (after the confirmation).
std::string DeletePageRefusal(int activePage);
inline constexpr const char* kDeletePageQuestion =
    "Are you sure you want to delete this page?.\rNote that applications are not deleted from the disk";
// A page name typed into an input box: nullopt when it trims to nothing,
// else the text as typed.
std::optional<std::string> PageNameAnswer(const std::string& answer);

struct ArrangeGroup {
    bool visible = true;
    int height = 0;
};
// "Arrange applications vertically": the groups' new panel heights on a
// page of height pageHeight whose gadget bar is barHeight high. An empty
// page or one without height keeps its heights.
std::vector<int> ArrangeHeights(const std::vector<ArrangeGroup>& groups, int pageHeight, int barHeight);

// Whether the clock's time has reached another day; currentDay follows.
bool DayChanged(TDateTime now, TDateTime& currentDay);

// ---- web search and footer ---------------------------------------------

inline constexpr size_t kMaxEngineUrl = 100;
inline constexpr const char* kCannotOpenEngine = "This search engine address cannot be opened";
// Why an engine address cannot be kept: not http or https, or longer than
// the table's 100 bytes. Empty when it can.
std::string EngineUrlProblem(const std::string& url);
std::string PercentEncode(const std::string& text);
// The address to open for keywords: the first "%s" (any letter case)
// replaced by the encoded keywords. nullopt when the engine address may not
// be opened.
std::optional<std::string> SearchAddress(const std::string& url, const std::string& keywords);

// "New email": "mailto:?body=", with the signature after four line breaks.
std::string NewEmailAddress(bool addSignature, const std::string& signature);
std::string RecommendAddress();
std::string ContactUsAddress(const std::string& supportAddress);
inline constexpr const char* kSupportAddress = "support@kellworth.example";
struct FooterLink {
    const char* caption;
    const char* address;
};
const std::vector<FooterLink>& FooterLinks();

// ---- themes and appearance ---------------------------------------------

struct ThemeColors {
    TColor body = 0, font = 0, header = 0;
    bool operator==(const ThemeColors&) const = default;
};
// A theme file's colours: "basic.thm" (the whole name, any case) is grey,
// black, black; else exactly three numeric lines; nullopt otherwise.
std::optional<ThemeColors> ParseTheme(const std::string& fileName, const std::string& text);
std::string ThemeText(const ThemeColors& theme);
// A line read as a floating-point number and rounded to a colour.
std::optional<TColor> SplitColor(const std::string& text);
// Transparency position 0-9: window opacity (1 at 0).
double TransparencyOpacity(int position);
int TransparencyAlpha(int position);

// ---- properties lists --------------------------------------------------

// "12:00 AM", "12:30 AM" ... "11:30 PM".
const std::vector<std::string>& HalfHourTexts();
const std::vector<std::string>& WeekDayNames();
const std::vector<std::string>& TimeScaleTexts();
// The calendar's week as the properties hold it, each value an index of
// its list above. A value its list does not hold (a new settings file holds
// none) is the calendar's own: weeks from Monday, work from 8:00 AM to
// 5:00 PM, 30-minute rows. So are a work time that ends where it starts or
// before, and every list at its first entry (what earlier versions stored
// for values never chosen).
struct CalendarWeekChoice {
    int firstDay = 1;          // WeekDayNames
    int start = 16, end = 34;  // HalfHourTexts
    int timeScale = 1;         // TimeScaleTexts
    bool operator==(const CalendarWeekChoice&) const = default;
};
CalendarWeekChoice ReadCalendarWeek(const std::string& firstDay, const std::string& start,
                                    const std::string& end, const std::string& timeScale);
// The minutes of a time-scale choice.
int TimeScaleMinutes(int index);
inline constexpr int kDelayPositions = 21;
inline int OpenDelayAt(int position) { return position * 100; }
inline int CloseDelayAt(int position) { return position * 500; }
int OpenDelayPosition(int ms);
int CloseDelayPosition(int ms);

// ---- recently used Telvo folders ---------------------------------------

class RecentFolders {
public:
    static constexpr int kMax = 10;
    static constexpr const char* kSection = "TelvoOpened";

    void Load(const TCustomIniFile& ini);  // "TheID0".."TheID9"
    void Save(TCustomIniFile& ini) const;
    const std::vector<std::string>& Items() const { return items_; }
    // Puts the folder first (moving it when listed); the oldest falls off.
    void Use(const std::string& folder);
    // Adds the folder at the end unless listed; true when it is listed after.
    bool Add(const std::string& folder);
    void Remove(int index);
    int IndexOf(const std::string& folder) const;

private:
    std::vector<std::string> items_;
};

// ---- passwords ---------------------------------------------------------

// Why a new password (or security answer) cannot be kept, or empty.
std::string NewPasswordProblem(const std::string& password);
// The access prompt: the typed text, trimmed, equals the password exactly.
bool PromptAccepts(const std::string& typed, const std::string& expected);
// The lost-password question: trimmed and in lower case; an empty stored
// answer matches nothing.
bool AnswerMatches(const std::string& storedAnswer, const std::string& typed);

// Wrong answers to the security question, counted over the whole run so
// that reopening the dialog gives no further tries.
class AnswerAttempts {
public:
    static constexpr int kAllowed = 3;
    // Records a wrong answer; true when the tries are used up.
    bool Wrong() { return ++wrong_ >= kAllowed; }
    bool Exhausted() const { return wrong_ >= kAllowed; }
    int WrongAnswers() const { return wrong_; }

private:
    int wrong_ = 0;
};
AnswerAttempts& RunAnswerAttempts();

// "Change Master Password" OK: the message that keeps the dialog open, or
// empty when the new password is taken.
std::string ChangePasswordProblem(const std::string& held, const std::string& current,
                                  const std::string& newPassword, const std::string& repeat);

}  // namespace bar
}  // namespace telvo
