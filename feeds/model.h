#pragma once
// The in-memory form of one feed, whatever its format: one channel, its
// optional parts and podcast extras, and the items in document order. The
// readers set values only through the setters below, whose rules (clamps,
// presence flags, placeholders) are part of what the page and the writers
// rely on. Texts are UTF-8.

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"

namespace telvo::feeds {

// A failure the readers report: a required part missing, or an unknown root.
class FeedException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class XMLType { xtRDF, xtRSS, xtAtom, xtiTunes };
enum class ContentType { ctText, ctHTML, ctXHTML };

enum Languages : int {
    langAF, langSQ, langEU, langBE, langBG, langCA, langZH_CN, langZH_TW, langHR, langCS, 
    langDA, langNL, langNL_BE, langNL_NL, langEN, langEN_AU, langEN_BZ, langEN_CA, langEN_IE, 
    langEN_JM, langEN_NZ, langEN_PH, langEN_ZA, langEN_TT, langEN_GB, langEN_US, langEN_ZW, 
    langET, langFO, langFI, langFR, langFR_BE, langFR_CA, langFR_FR, langFR_LU, langFR_MC, 
    langFR_CH, langGL, langGD, langDE, langDE_AT, langDE_DE, langDE_LI, langDE_LU, langDE_CH, 
    langEL, langHAW, langHU, langIS, langIN, langGA, langIT, langIT_IT, langIT_CH, langJA, 
    langKO, langMK, langNO, langPL, langPT, langPT_BR, langPT_PT, langRO, langRO_MO, 
    langRO_RP, langRU, langRU_MO, langRU_RU, langSR, langSK, langSL, langES, langES_AR, 
    langES_BO, langES_CL, langES_CO, langES_CR, langES_DO, langES_EC, langES_SV, langES_GT, 
    langES_HN, langES_MX, langES_NI, langES_PA, langES_PY, langES_PE, langES_PR, langES_ES, 
    langES_UY, langES_VE, langSV, langSV_FI, langSV_SE, langTR, langUK,
    langX
};
inline constexpr int kLanguageCount = 96;
// The code of a language (index 0..95); empty for langX.
std::string_view LanguageCode(Languages lang);
// Exact, case-sensitive match; langX when no code matches.
Languages LanguageFromCode(std::string_view code);

inline constexpr const char* kRequiredFieldMissing = "Required Field Missing. Field: ";
inline constexpr const char* kUnknownFormat = "unkown format: ";
inline constexpr const char* kFeedParserVersion = "2.0";

// A text with a presence flag: setting an equal text changes nothing,
// otherwise the flag tells whether the new text is non-empty.
class FlaggedText {
public:
    FlaggedText() = default;
    // A default value that is not flagged as present.
    explicit FlaggedText(std::string initial) : value_(std::move(initial)) {}
    const std::string& Value() const { return value_; }
    bool Has() const { return has_; }
    void Set(std::string text);

private:
    std::string value_;
    bool has_ = false;
};

class RFC822DateTime {
public:
    RFC822DateTime();  // now, zone "GMT", not set
    TDateTime DateTime() const { return dateTime_; }
    void SetDateTime(TDateTime value);
    const std::string& TimeZone() const { return timeZone_; }
    void SetTimeZone(const std::string& zone);
    bool IsSet() const { return isSet_; }

    // "ddd, dd mmm yyyy hh:nn:ss" and the zone.
    std::string AsRFC822Text() const;
    // yyyy-mm-ddThh:nn:ss and a zone; impossible dates store the current time.
    void ParseW3CDate(std::string_view text);
    // Internet date; unreadable text stores the zero date. The zone is kept.
    void ParseRFC822Date(std::string_view text);

private:
    TDateTime dateTime_;
    std::string timeZone_ = "GMT";
    bool isSet_ = false;
};

// Reads an internet (RFC 822) date: optional day name, day and month in
// either order, the year (two digits: below 80 is 20xx), h:m:s with an
// optional AM/PM. The zone is not applied. Nothing for unreadable text.
std::optional<TDateTime> ParseInternetDate(std::string_view text);

class RSSChannelReq {
public:
    std::string Title() const;  // "Title Required" when blank
    std::string Link() const;   // "Link Required"
    std::string Desc() const;   // "Description Required"
    void SetTitle(std::string v) { title_ = std::move(v); }
    void SetLink(std::string v) { link_ = std::move(v); }
    void SetDesc(std::string v) { desc_ = std::move(v); }

private:
    std::string title_, link_, desc_;
};

class RSSImageReq {
public:
    std::string URL() const;    // "URL Required"
    std::string Title() const;  // "Title Required"
    std::string Link() const;   // "Link Required"
    void SetURL(std::string v) { url_ = std::move(v); }
    void SetTitle(std::string v) { title_ = std::move(v); }
    void SetLink(std::string v) { link_ = std::move(v); }

private:
    std::string url_, title_, link_;
};

class RSSImageOpt {
public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetWidth(int v);   // clamped to 0..144
    void SetHeight(int v);  // clamped to 0..400
    bool HasWidth() const { return hasWidth_; }
    bool HasHeight() const { return hasHeight_; }
    const std::string& Description() const { return description_; }
    void SetDescription(std::string v);
    bool HasDescription() const { return hasDescription_; }

private:
    int width_ = 0, height_ = 0;
    std::string description_;
    bool hasWidth_ = false, hasHeight_ = false, hasDescription_ = false;
};

struct RSSImage {
    bool Include = false;
    RSSImageReq Required;
    RSSImageOpt Optional;
};

class RSSCloud {
public:
    std::string Domain, Path, RegisterProcedure, Protocol;
    bool Include = false;
    int Port() const { return port_; }
    void SetPort(int v) { port_ = v < 2 ? 1 : v; }

private:
    int port_ = 0;
};

struct RSSTextInput {
    std::string Title, Description, TextInputName, Link;
    bool Include = false;
};

class Category {
public:
    std::string Title;  // the category text
    const std::string& Domain() const { return domain_; }
    void SetDomain(std::string v);
    bool HasDomain() const { return hasDomain_; }

private:
    std::string domain_;
    bool hasDomain_ = false;
};
using RSSChannelCategory = Category;
using RSSItemCategory = Category;

// h01..h23 at index 0..22, then h00 at index 23.
struct RSSChannelSkipHours {
    std::array<bool, 24> Hours{};
    bool& Hour(int h) { return Hours[h == 0 ? 23 : h - 1]; }
    bool Hour(int h) const { return Hours[h == 0 ? 23 : h - 1]; }
};

// Monday..Sunday.
struct RSSChannelSkipDays {
    std::array<bool, 7> Days{};
};

class RSSChannelOpt {
public:
    RSSChannelOpt();
    Languages Language = langEN;
    std::string XLang;
    FlaggedText Copyright, ManagingEditor, WebMaster, Generator, Rating;
    RFC822DateTime PubDate, LastBuildDate;
    std::vector<Category> Categories;
    std::string Docs;
    RSSCloud Cloud;
    RSSImage Image;
    RSSTextInput TextInput;
    RSSChannelSkipHours SkipHours;
    RSSChannelSkipDays SkipDays;

    int TTL() const { return ttl_; }
    void SetTTL(int v);  // 0 or less stores 0
    bool HasTTL() const { return hasTTL_; }

private:
    int ttl_ = 60;
    bool hasTTL_ = false;
};

struct iTunesCategory {
    std::string Category, SubCategory;
};
struct iTunesOwner {
    std::string Name, EmailAddress;
};

using iTunesKeywords = std::vector<std::string>;
// Trims, then adds each blank-separated part (blanks in a row give empty
// keywords). The list is not cleared.
void SplitKeywords(std::string_view text, iTunesKeywords& keywords);
// Appends the keywords with one blank between them.
void JoinKeywords(const iTunesKeywords& keywords, std::string& text);
// Each keyword preceded by one blank.
std::string JoinKeywordsLeading(const iTunesKeywords& keywords);

// Keeps at most the first 4000 characters of a UTF-8 text.
std::string CutSummary(std::string text);

class iTunesChannelExtra {
public:
    bool Block = false;
    iTunesCategory Category;
    bool Explict = false;
    iTunesKeywords KeyWords;
    iTunesOwner Owner;
    std::string Subtitle, Author, Image;
    const std::string& Summary() const { return summary_; }
    void SetSummary(std::string v) { summary_ = CutSummary(std::move(v)); }
    std::string ExplicitText() const { return Explict ? "yes" : "no"; }
    std::string KeyWordsText() const;
    void SetKeyWordsText(std::string_view text) { SplitKeywords(text, KeyWords); }

private:
    std::string summary_;
};

class iTunesDuration {
public:
    int Hour = 0, Minute = 0, Second = 0;
    std::string Duration() const;  // "h:m:ss"
    // "h:m:s"; throws ConversionError without two ":" or with a non-number.
    void SetDuration(std::string_view text);
};

class iTunesItemExtra {
public:
    std::string Author;
    iTunesDuration Duration;
    bool Block = false;
    iTunesCategory Category;
    bool Explict = false;
    iTunesKeywords KeyWords;
    std::string Subtitle;
    const std::string& Summary() const { return summary_; }
    void SetSummary(std::string v) { summary_ = CutSummary(std::move(v)); }
    std::string ExplicitText() const { return Explict ? "yes" : "no"; }
    std::string KeyWordsText() const;
    void SetKeyWordsText(std::string_view text) { SplitKeywords(text, KeyWords); }

private:
    std::string summary_;
};

struct RSSChannel {
    RSSChannelReq Required;
    RSSChannelOpt Optional;
    iTunesChannelExtra iTunes;
    std::string AboutURL;
};

struct RSSItemSource {
    std::string Title, URL;
    bool Include = false;
};

struct RSSItemEnclosure {
    std::string URL;
    int Length = 0;
    std::string EnclosureType;
    bool Include = false;
};

struct RSSItemGUID {
    RSSItemGUID();  // a new random identifier in the braced 38-character form
    std::string GUID;
    bool IsPermaLink = false;
    bool Include = false;
};

struct RSSAuthor {
    std::string Name, EMail, URL;
};

class RSSItem {
public:
    FlaggedText Title, Link, Description, Comments;
    RSSAuthor Author;
    bool HasAuthor = false;  // nothing sets it
    std::vector<Category> Categories;
    RSSItemEnclosure Enclosure;
    RSSItemGUID GUID;
    RFC822DateTime PubDate;
    RSSItemSource Source;
    ContentType ContentType_ = ContentType::ctText;
    iTunesItemExtra iTunes;
};

// Items keep document order; references stay valid while items are added.
class RSSItems {
public:
    RSSItem& Add();
    size_t Count() const { return items_.size(); }
    RSSItem& operator[](size_t i) { return *items_[i]; }
    const RSSItem& operator[](size_t i) const { return *items_[i]; }
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<RSSItem>> items_;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" from random bits.
std::string NewGuidText();

}  // namespace telvo::feeds
