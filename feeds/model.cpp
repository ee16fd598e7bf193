#include "model.h"

#include <random>

#include "common/text.h"
#include "xmldoc.h"

namespace telvo::feeds {

namespace {

constexpr const char* kLanguageCodes[kLanguageCount] = {
    "af", "sq", "eu", "be", "bg", "ca", "zh-cn", "zh-tw", "hr", "cs", "da", "nl", "nl-be", 
    "nl-nl", "en", "en-au", "en-bz", "en-ca", "en-ie", "en-jm", "en-nz", "en-ph", "en-za", 
    "en-tt", "en-gb", "en-us", "en-zw", "et", "fo", "fi", "fr", "fr-be", "fr-ca", "fr-fr", 
    "fr-lu", "fr-mc", "fr-ch", "gl", "gd", "de", "de-at", "de-de", "de-li", "de-lu", "de-ch", 
    "el", "haw", "hu", "is", "in", "ga", "it", "it-it", "it-ch", "ja", "ko", "mk", "no", 
    "pl", "pt", "pt-br", "pt-pt", "ro", "ro-mo", "ro-rp", "ru", "ru-mo", "ru-ru", "sr", "sk", 
    "sl", "es", "es-ar", "es-bo", "es-cl", "es-co", "es-cr", "es-do", "es-ec", "es-sv", 
    "es-gt", "es-hn", "es-mx", "es-ni", "es-pa", "es-py", "es-pe", "es-pr", "es-es", "es-uy", 
    "es-ve", "sv", "sv-fi", "sv-se", "tr", "uk"};

bool BlankText(const std::string& s) {
    for (unsigned char c : s)
        if (c > ' ') return false;
    return true;
}

std::string OrPlaceholder(const std::string& value, const char* placeholder) {
    return BlankText(value) ? std::string(placeholder) : value;
}

int DefaultInt(std::string_view s) {
    std::optional<int> v = ParseDecimal(s);
    return v ? *v : 0;
}

bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int MonthFromName(std::string_view s) {
    static const char* const kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
    if (s.size() < 3) return 0;
    std::string head = LowerCase(s.substr(0, 3));
    for (int i = 0; i < 12; ++i)
        if (head == kMonths[i]) return i + 1;
    return 0;
}

bool IsDayName(std::string_view s) {
    static const char* const kDays[7] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    if (s.size() < 3) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    std::string head = LowerCase(s.substr(0, 3));
    for (const char* d : kDays)
        if (head == d) return true;
    return false;
}

}  // namespace

std::string_view LanguageCode(Languages lang) {
    if (lang < 0 || lang >= kLanguageCount) return {};
    return kLanguageCodes[lang];
}

Languages LanguageFromCode(std::string_view code) {
    for (int i = 0; i < kLanguageCount; ++i)
        if (code == kLanguageCodes[i]) return static_cast<Languages>(i);
    return langX;
}

void FlaggedText::Set(std::string text) {
    if (text == value_) return;
    value_ = std::move(text);
    has_ = !value_.empty();
}

// ---- dates ---------------------------------------------------------------

RFC822DateTime::RFC822DateTime() : dateTime_(telvo::Now()) {}

void RFC822DateTime::SetDateTime(TDateTime value) {
    if (value == dateTime_) return;
    dateTime_ = value;
    isSet_ = true;
}

void RFC822DateTime::SetTimeZone(const std::string& zone) {
    if (zone == timeZone_) return;
    timeZone_ = zone;
    isSet_ = true;
}

std::string RFC822DateTime::AsRFC822Text() const {
    return FormatDateTime("ddd, dd mmm yyyy hh:nn:ss", dateTime_) + " " + timeZone_;
}

void RFC822DateTime::ParseW3CDate(std::string_view text) {
    std::string_view rest = text;
    // The part up to sep, removed with it; the whole rest when sep is missing.
    auto take = [&rest](char sep) {
        size_t pos = rest.find(sep);
        std::string_view part = rest.substr(0, pos);
        rest = pos == std::string_view::npos ? std::string_view() : rest.substr(pos + 1);
        return DefaultInt(part);
    };
    int year = take('-');
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!rest.empty()) month = take('-');
    if (!rest.empty()) day = take('T');
    if (!rest.empty()) hour = take(':');
    if (!rest.empty()) minute = take(':');
    if (!rest.empty()) {
        second = DefaultInt(rest.substr(0, 2));
        rest = rest.size() > 2 ? rest.substr(2) : std::string_view();
        if (!rest.empty()) SetTimeZone(std::string(rest));
    }
    TDateTime date, time;
    if (TryEncodeDate(year, month, day, date) && TryEncodeTime(hour, minute, second, 0, time))
        SetDateTime(date + time);
    else
        SetDateTime(telvo::Now());
}

void RFC822DateTime::ParseRFC822Date(std::string_view text) {
    std::optional<TDateTime> v = ParseInternetDate(text);
    SetDateTime(v ? *v : 0.0);
}

std::optional<TDateTime> ParseInternetDate(std::string_view text) {
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '-' ||
                                   text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
            ++i;
        size_t start = i;
        while (i < text.size() && !(text[i] == ' ' || text[i] == ',' || text[i] == '-' ||
                                    text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
            ++i;
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
    size_t t = 0;
    if (t < tokens.size() && IsDayName(tokens[t])) ++t;
    if (tokens.size() < t + 3) return std::nullopt;
    int day = 0, month = 0;
    if (IsDigits(tokens[t]) && (month = MonthFromName(tokens[t + 1])) != 0) {
        day = DefaultInt(tokens[t]);
    } else if ((month = MonthFromName(tokens[t])) != 0 && IsDigits(tokens[t + 1])) {
        day = DefaultInt(tokens[t + 1]);
    } else {
        return std::nullopt;
    }
    std::string_view yearText = tokens[t + 2];
    if (!IsDigits(yearText) || yearText.size() > 4) return std::nullopt;
    int year = DefaultInt(yearText);
    if (yearText.size() <= 2) year += year < 80 ? 2000 : 1900;
    t += 3;
    int hour = 0, minute = 0, second = 0;
    if (t < tokens.size() && tokens[t].find(':') != std::string_view::npos) {
        std::vector<std::string> parts = SplitString(tokens[t], ':');
        if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
        for (const std::string& p : parts)
            if (!IsDigits(p)) return std::nullopt;
        hour = DefaultInt(parts[0]);
        minute = DefaultInt(parts[1]);
        if (parts.size() == 3) second = DefaultInt(parts[2]);
        ++t;
        if (t < tokens.size()) {
            std::string ampm = UpperCase(tokens[t]);
            if (ampm == "PM" && hour < 12) hour += 12;
            else if (ampm == "AM" && hour == 12) hour = 0;
        }
    }
    TDateTime date, time;
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time))
        return std::nullopt;
    return date + time;
}

// ---- channel and image ---------------------------------------------------

std::string RSSChannelReq::Title() const { return OrPlaceholder(title_, "Title Required"); }
std::string RSSChannelReq::Link() const { return OrPlaceholder(link_, "Link Required"); }
std::string RSSChannelReq::Desc() const { return OrPlaceholder(desc_, "Description Required"); }

std::string RSSImageReq::URL() const { return OrPlaceholder(url_, "URL Required"); }
std::string RSSImageReq::Title() const { return OrPlaceholder(title_, "Title Required"); }
std::string RSSImageReq::Link() const { return OrPlaceholder(link_, "Link Required"); }

void RSSImageOpt::SetWidth(int v) {
    if (v == width_) return;
    width_ = v < 0 ? 0 : (v > 144 ? 144 : v);
    hasWidth_ = true;
}

void RSSImageOpt::SetHeight(int v) {
    if (v == height_) return;
    height_ = v < 0 ? 0 : (v > 400 ? 400 : v);
    hasHeight_ = true;
}

void RSSImageOpt::SetDescription(std::string v) {
    if (v == description_) return;
    description_ = std::move(v);
    hasDescription_ = !description_.empty();
}

void Category::SetDomain(std::string v) {
    domain_ = std::move(v);
    hasDomain_ = true;
}

RSSChannelOpt::RSSChannelOpt()
    : Generator(std::string("FeedParser ") + kFeedParserVersion),
      Docs("https://www.rssboard.org/rss-specification") {}

void RSSChannelOpt::SetTTL(int v) {
    if (v == ttl_) return;
    ttl_ = v <= 0 ? 0 : v;
    hasTTL_ = true;
}

// ---- keywords and podcast extras ----------------------------------------

void SplitKeywords(std::string_view text, iTunesKeywords& keywords) {
    std::string rest = Trim(text);
    if (rest.empty()) return;
    size_t pos;
    while ((pos = rest.find(' ')) != std::string::npos) {
        keywords.push_back(rest.substr(0, pos));
        rest.erase(0, pos + 1);
    }
    keywords.push_back(rest);
}

void JoinKeywords(const iTunesKeywords& keywords, std::string& text) {
    for (size_t i = 0; i < keywords.size(); ++i) {
        if (i > 0) text += ' ';
        text += keywords[i];
    }
}

std::string JoinKeywordsLeading(const iTunesKeywords& keywords) {
    std::string text;
    for (const std::string& k : keywords) text += ' ' + k;
    return text;
}

std::string CutSummary(std::string text) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == 4000) {
            text.resize(i);
            break;
        }
        ++chars;
    }
    return text;
}

std::string iTunesChannelExtra::KeyWordsText() const {
    std::string text;
    JoinKeywords(KeyWords, text);
    return text;
}

std::string iTunesItemExtra::KeyWordsText() const {
    std::string text;
    JoinKeywords(KeyWords, text);
    return text;
}

std::string iTunesDuration::Duration() const {
    std::string s = std::to_string(Hour) + ":" + std::to_string(Minute) + ":";
    if (Second <= 9) s += '0';
    return s + std::to_string(Second);
}

void iTunesDuration::SetDuration(std::string_view text) {
    size_t first = text.find(':');
    size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos)
        throw ConversionError("'" + std::string(text) + "' is not a valid duration");
    auto number = [](std::string_view part) {
        std::optional<int> v = ParseDecimal(part);
        if (!v) throw ConversionError("'" + std::string(part) + "' is not a valid integer value");
        return *v;
    };
    int h = number(text.substr(0, first));
    int m = number(text.substr(first + 1, second - first - 1));
    int s = number(text.substr(second + 1));
    Hour = h;
    Minute = m;
    Second = s;
}

// ---- items ---------------------------------------------------------------

std::string NewGuidText() {
    static std::mt19937_64 rng{std::random_device{}()};
    uint64_t hi = rng(), lo = rng();
    // Version 4, variant 1.
    hi = (hi & ~0xF000ULL) | 0x4000ULL;
    lo = (lo & ~(0xC000ULL << 48)) | (0x8000ULL << 48);
    static const char* const kHex = "0123456789ABCDEF";
    std::string s = "{";
    auto put = [&](uint64_t v, int shift, int digits) {
        for (int d = digits - 1; d >= 0; --d) s += kHex[(v >> (shift + 4 * d)) & 0xF];
    };
    put(hi, 32, 8);
    s += '-';
    put(hi, 16, 4);
    s += '-';
    put(hi, 0, 4);
    s += '-';
    put(lo, 48, 4);
    s += '-';
    put(lo, 0, 12);
    s += '}';
    return s;
}

RSSItemGUID::RSSItemGUID() : GUID(NewGuidText()) {}

RSSItem& RSSItems::Add() {
    items_.push_back(std::make_unique<RSSItem>());
    return *items_.back();
}

}  // namespace telvo::feeds
