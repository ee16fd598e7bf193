#include "archive/engine/namecodec.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <tuple>
#include <unordered_set>

#include "archive/engine/arcutil.h"
#include "common/charset.h"
#include "common/text.h"

namespace telvo::arc {

namespace {
// Enough names to tell a code page; an archive of millions of entries need
// not be read twice over.
constexpr size_t kSampleMax = 64 * 1024;

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

struct TIconv {
    iconv_t Cd;
    explicit TIconv(const char* to, const char* from) : Cd(iconv_open(to, from)) {}
    ~TIconv() {
        if (Cd != iconv_t(-1)) iconv_close(Cd);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    bool Ok() const { return Cd != iconv_t(-1); }
    // False when the bytes are not all read (or not all written).
    bool Run(std::string_view in, std::string& out) {
        iconv(Cd, nullptr, nullptr, nullptr, nullptr);
        std::string src(in);
        out.assign(in.size() * 4 + 8, '\0');
        char* s = src.data();
        char* d = out.data();
        size_t left = src.size(), room = out.size();
        if (iconv(Cd, &s, &left, &d, &room) == size_t(-1) || iconv(Cd, nullptr, nullptr, &d, &room) == size_t(-1))
            return false;
        out.resize(out.size() - room);
        return true;
    }
};

// False when the code page does not read every byte.
bool Convert(const std::string& codePage, std::string_view raw, std::string& out) {
    return CodePageToUtf8(raw, codePage, out);
}

// The first code point of well-formed UTF-8 at s[i], i moved past it.
char32_t NextCodePoint(std::string_view s, size_t& i) {
    const unsigned char c = uint8_t(s[i]);
    const size_t n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = n == 0 ? c : n == 1 ? c & 0x1Fu : n == 2 ? c & 0x0Fu : c & 0x07u;
    for (size_t k = 1; k <= n && i + k < s.size(); ++k) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3Fu);
    i += n + 1;
    return cp;
}

// ---- the guess ------------------------------------------------------------
//
// Every candidate code page decodes every learnt name. A code page that
// cannot read a name, or reads one into what no file name holds (control
// characters, box drawing, private-use characters), is out. The others are
// scored by how much each character looks like a name's: common letters of
// the code page's own language count most, letters of another alphabet in
// the middle of a word or symbols count against it. The best score per byte
// of the names wins. Where every name is a DOS one, names are counted
// first: those a page reads as words, without a fault, and of them those
// with letters past ASCII; where CP437 is likely (PreferOem), then those it
// reads as CP437 does.

enum TScript : uint8_t { scNone, scLatin, scCyrillic, scGreek, scOtherLetter, scHalfKana, scWide };
enum class TShape : uint8_t { Single, Sjis, Gbk, Uhc, Other };

struct TCandidate {
    std::string Name;  // "" is CP437, our OEM table
    TShape Shape;
    TScript Home;      // the alphabet of the code page's own language
    uint16_t Hosts;    // the host marks of systems that used it
    bool DosOnly = false;  // tried only where every name is marked as a DOS one
};

const TCandidate kCandidates[] = {
    {"CP932", TShape::Sjis, scWide, TNameDecoder::nfOemHost},
    {"GB18030", TShape::Gbk, scWide, TNameDecoder::nfOemHost | TNameDecoder::nfUnixHost},
    {"CP949", TShape::Uhc, scWide, TNameDecoder::nfOemHost | TNameDecoder::nfUnixHost},
    {"WINDOWS-1251", TShape::Single, scCyrillic, 0},
    {"KOI8-R", TShape::Single, scCyrillic, TNameDecoder::nfUnixHost},
    {"IBM866", TShape::Single, scCyrillic, TNameDecoder::nfOemHost},
    {"WINDOWS-1252", TShape::Single, scLatin, TNameDecoder::nfUnixHost},
    {"", TShape::Single, scLatin, TNameDecoder::nfOemHost},
    // The DOS pages of Western and of Central Europe. They read CP437's
    // accented small letters alike, so they come after it and a tie is
    // CP437's.
    {"IBM850", TShape::Single, scLatin, TNameDecoder::nfOemHost, true},
    {"IBM852", TShape::Single, scLatin, TNameDecoder::nfOemHost, true},
};

// What a character is worth; kBad puts its code page out.
constexpr float kBad = -1e9f;
// A host mark's weight per byte, and that of the detector's answer.
constexpr float kHostPrior = 0.2f, kSjisPrior = 0.5f, kDetectorPrior = 0.5f;
// Bytes of legacy text from which the detector's answer is worth hearing.
constexpr size_t kDetectorMinBytes = 16;

struct TChar {
    char32_t Cp = 0;
    float Score = 0;
    TScript Script = scNone;
    bool Ascii = true, Double = false, Upper = false, Lower = false;
};

bool IsBad(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x2500 && c <= 0x25FF) || (c >= 0xD800 && c <= 0xF8FF) ||
           c >= 0xFFF0;
}

// Letter frequencies of Russian text, as scores: common letters 3, rare 1.5.
float RussianLetter(char32_t lower) {
    // а б в г д е ж з и й к л м н о п р с т у ф х ц ч ш щ ъ ы ь э ю я
    static const float kScores[32] = {3.0f, 1.5f, 2.5f, 1.5f, 2.0f, 3.0f, 1.5f, 1.5f, 2.9f, 1.5f, 2.2f,
                                      2.4f, 2.1f, 2.8f, 3.0f, 2.0f, 2.5f, 2.6f, 2.8f, 1.9f, 1.5f, 1.5f,
                                      1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.6f, 1.5f, 1.5f, 1.5f, 1.7f};
    if (lower >= 0x430 && lower <= 0x44F) return kScores[lower - 0x430];
    if (lower == 0x451) return 2.0f;  // ё
    return 0.75f;                     // Ukrainian, Belarusian, Serbian letters
}

bool IsRussianVowel(char32_t lower) {
    for (char32_t v : {0x430, 0x435, 0x451, 0x438, 0x43E, 0x443, 0x44B, 0x44D, 0x44E, 0x44F})
        if (lower == v) return true;
    return false;
}

// Accented letters Western European names use.
bool IsCommonLatin(char32_t c) {
    static const std::u32string kCommon = U"àáâãäåæçèéêëìíîïñòóôõöøùúûüýÿßÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÑÒÓÔÕÖØÙÚÛÜÝ";
    return kCommon.find(c) != std::u32string::npos;
}

// Capitals of Latin-1 and Latin Extended-A come before their small letters,
// at even code points but in two runs (Ĺ to ň, Ź to ž) at odd ones.
bool IsLatinCapital(char32_t c) {
    if (c < 0x100) return c < 0xDF;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1;
    if (c == 0x138 || c == 0x149 || c == 0x17F) return false;
    return c == 0x178 || c % 2 == 0;
}

// Script and case of a letter; scNone for anything else.
void Classify(TChar& ch) {
    const char32_t c = ch.Cp;
    if (c < 0x80) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            ch.Script = scLatin;
            ch.Upper = c <= 'Z';
            ch.Lower = !ch.Upper;
        }
        return;
    }
    if (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) {
        ch.Script = scLatin;
        ch.Upper = IsLatinCapital(c);
        ch.Lower = !ch.Upper;
    } else if (c >= 0x386 && c <= 0x3FF) {
        ch.Script = scGreek;
        ch.Upper = c <= 0x3AB;
        ch.Lower = !ch.Upper;
    } else if (c >= 0x400 && c <= 0x4FF) {
        ch.Script = scCyrillic;
        ch.Upper = c < 0x430 || (c >= 0x460 && c % 2 == 0);
        ch.Lower = !ch.Upper;
    } else if ((c >= 0x5D0 && c <= 0x5EA) || (c >= 0x620 && c <= 0x64A) || (c >= 0xE01 && c <= 0xE4E)) {
        ch.Script = scOtherLetter;
    } else if (c >= 0xFF61 && c <= 0xFF9F) {
        ch.Script = scHalfKana;
    } else if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) ||
               (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF)) {
        ch.Script = scWide;
    }
}

char32_t LowerOf(char32_t c) {
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

// A single character's worth by what it is, whatever made it.
float CharScore(const TChar& ch, TScript home) {
    const char32_t c = ch.Cp;
    if (IsBad(c)) return kBad;
    switch (ch.Script) {
        case scCyrillic:
            return home == scCyrillic ? RussianLetter(LowerOf(c)) : 0.5f;
        case scLatin:
            return IsCommonLatin(c) ? 2.5f : 1.0f;
        case scGreek:
        case scOtherLetter:
            return ch.Script == home ? 2.5f : 0.5f;
        case scHalfKana:
            return 2.0f;
        case scWide:
            // Kana, ideographs and Hangul of a code page read whole: two bytes.
            return (c >= 0x3400 && c <= 0x4DBF) || c >= 0x20000 ? 0.5f : 5.0f;
        default:
            break;
    }
    if (c == 0xA0 || c == 0x3000) return -3.0f;
    return -2.0f;  // symbols and punctuation
}

// The most common Hangul syllables: Korean names are made of them, while
// Chinese text read as Korean gives the rest of the syllable table.
bool IsCommonHangul(char32_t c) {
    static const std::unordered_set<char32_t> kCommon = [] {
        const std::u32string s =
            U"이의다는에가하고을를로지기사서리대자도일정시아인어국나수부적장보있해전제게상주스들성라으것원비구소한년"
            U"과와내만면동중문생그미여경위마우연오조신회관학무방세화드물요르실간공개히모분유식음니되거발안진계결행단"
            U"업법영선통강명금민체설호교된불점차터심외말현파날야용치입데작바반재품력청집알초표직산백노본태운병복새폴"
            U"더림료악목록람프램트컴퓨저임족친랑글번역름편획늘째두네";
        return std::unordered_set<char32_t>(s.begin(), s.end());
    }();
    return kCommon.count(c) > 0;
}

// A double-byte character's worth by where its code page puts it: the
// everyday rows (JIS level 1, GB2312 level 1, KS X 1001 Hangul) count most,
// extension rows little, box drawing and user-defined rows put it out.
float DoubleScore(TShape shape, uint8_t lead, uint8_t trail, char32_t cp) {
    const unsigned code = unsigned(lead) << 8 | trail;
    if (IsBad(cp)) return kBad;
    switch (shape) {
        case TShape::Sjis:
            if (code == 0x815B) return 5.0f;  // the long-vowel mark of katakana words
            if (lead == 0x81) return 1.0f;
            if (lead == 0x82) return trail >= 0x9F ? 5.0f : 2.0f;  // hiragana; full-width letters
            if (lead == 0x83) return trail <= 0x96 ? 5.0f : 1.0f;  // katakana; Greek
            if (lead == 0x84) return trail >= 0x9F ? kBad : 1.0f;  // box drawing; Cyrillic
            if (lead == 0x87) return 1.0f;
            if (code >= 0x889F && code <= 0x9872) return 5.0f;
            if ((code >= 0x989F && code <= 0x9FFC) || (code >= 0xE040 && code <= 0xEAA4)) return 2.0f;
            return 0.5f;
        case TShape::Gbk:
            if (trail < 0xA1) return 0.5f;  // GBK's extension rows
            if (lead == 0xA9) return kBad;
            if (lead == 0xA3) return 2.0f;
            if (lead >= 0xA1 && lead <= 0xA8) return 1.0f;
            if (lead >= 0xB0 && lead <= 0xD7) return 5.0f;
            if (lead >= 0xD8 && lead <= 0xF7) return 2.0f;
            return kBad;
        case TShape::Uhc:
            if (trail < 0xA1) return 0.5f;  // the extension's syllables
            if (lead >= 0xB0 && lead <= 0xC8) return IsCommonHangul(cp) ? 6.5f : 5.0f;
            if (lead >= 0xCA && lead <= 0xFD) return 1.5f;  // Hanja
            if (lead == 0xA6) return kBad;
            if (lead == 0xA3) return 2.0f;
            if (lead >= 0xA1 && lead <= 0xAC) return 1.0f;
            return kBad;
        default:
            return kBad;
    }
}

bool IsLead(TShape shape, uint8_t c) {
    switch (shape) {
        case TShape::Sjis: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        case TShape::Gbk:
        case TShape::Uhc: return c >= 0x81 && c <= 0xFE;
        default: return false;
    }
}

class TScorer {
public:
    explicit TScorer(const TCandidate& c) : FCand(c), FCd("UTF-8", c.Name.empty() ? "IBM437" : c.Name.c_str()) {
        if (c.Shape == TShape::Single) {
            std::string out;
            for (int b = 0x80; b < 0x100; ++b) {
                const std::string one(1, char(b));
                if (c.Name.empty()) out = Cp437ToUtf8(one);
                else if (!FCd.Ok() || !FCd.Run(one, out) || out.empty()) continue;
                size_t i = 0;
                FTable[size_t(b - 0x80)] = NextCodePoint(out, i);
            }
        }
    }

    // The name's characters; false when the code page cannot read it.
    bool Read(std::string_view raw, std::vector<TChar>& chars, size_t& legacyBytes) {
        chars.clear();
        if (FCand.Shape == TShape::Other) {
            std::string out;
            if (!FCd.Ok() || !FCd.Run(raw, out)) return false;
            for (size_t i = 0; i < out.size();) chars.push_back(Char(NextCodePoint(out, i)));
            for (unsigned char c : raw) legacyBytes += c >= 0x80;
            return true;
        }
        for (size_t i = 0; i < raw.size();) {
            const uint8_t c = uint8_t(raw[i]);
            if (c < 0x80) {
                chars.push_back(Char(c));
                ++i;
                continue;
            }
            if (FCand.Shape == TShape::Single) {
                if (FTable[c - 0x80] == 0) return false;
                chars.push_back(Char(FTable[c - 0x80]));
                ++legacyBytes;
                ++i;
                continue;
            }
            const size_t n = IsLead(FCand.Shape, c) && i + 1 < raw.size() ? 2 : 1;
            const char32_t cp = Pair(raw.substr(i, n));
            if (cp == kUnreadable) return false;
            TChar ch = Char(cp);
            ch.Ascii = false;
            if (n == 2) {
                ch.Double = true;
                ch.Score = DoubleScore(FCand.Shape, c, uint8_t(raw[i + 1]), ch.Cp);
            } else if (ch.Script != scHalfKana) {
                ch.Score = kBad;  // a lone byte of a double-byte code page
            }
            chars.push_back(ch);
            legacyBytes += n;
            i += n;
        }
        return true;
    }

private:
    static constexpr char32_t kUnreadable = 0xFFFFFFFF, kUnknown = 0xFFFFFFFE;

    // The code point of one or two bytes of a double-byte code page; names
    // repeat their characters, so each is converted once.
    char32_t Pair(std::string_view bytes) {
        if (FPairs.empty()) FPairs.assign(0x10000, kUnknown);
        const size_t key = bytes.size() == 2 ? size_t(uint8_t(bytes[0])) << 8 | uint8_t(bytes[1]) : uint8_t(bytes[0]);
        char32_t& cp = FPairs[key];
        if (cp == kUnknown) {
            std::string out;
            size_t k = 0;
            cp = FCd.Ok() && FCd.Run(bytes, out) && !out.empty() ? NextCodePoint(out, k) : kUnreadable;
            if (cp != kUnreadable && k != out.size()) cp = kUnreadable;
        }
        return cp;
    }

    TChar Char(char32_t cp) const {
        TChar ch;
        ch.Cp = cp;
        ch.Ascii = cp < 0x80;
        Classify(ch);
        if (!ch.Ascii) ch.Score = CharScore(ch, FCand.Home);
        return ch;
    }

    const TCandidate& FCand;
    TIconv FCd;
    std::array<char32_t, 128> FTable{};
    std::vector<char32_t> FPairs;
};

bool AsciiLetter(const TChar* c) { return c && c->Ascii && c->Script == scLatin; }
bool Alphabetic(TScript s) { return s == scLatin || s == scCyrillic || s == scGreek || s == scOtherLetter; }

// The name's score: its characters' and what their neighbours say of them.
float NameScore(const std::vector<TChar>& chars) {
    float total = 0;
    for (size_t k = 0; k < chars.size(); ++k) {
        const TChar& ch = chars[k];
        if (ch.Score == kBad) return kBad;
        total += ch.Score;
        const TChar* prev = k > 0 ? &chars[k - 1] : nullptr;
        const TChar* next = k + 1 < chars.size() ? &chars[k + 1] : nullptr;
        // An ideograph inside a Latin word is a misread pair of letters.
        if (ch.Double && AsciiLetter(prev) && AsciiLetter(next)) total -= 6.0f;
        else if (ch.Double && (AsciiLetter(prev) || AsciiLetter(next))) total -= 2.0f;
        if (ch.Script == scHalfKana && (AsciiLetter(prev) || AsciiLetter(next))) total -= 1.5f;
        if (!prev || (ch.Ascii && prev->Ascii)) continue;
        // Two alphabets in one word, or a capital after a small letter.
        if (Alphabetic(ch.Script) && Alphabetic(prev->Script) && ch.Script != prev->Script) total -= 3.0f;
        if ((ch.Script == scHalfKana && prev->Script == scWide) || (ch.Script == scWide && prev->Script == scHalfKana))
            total -= 2.0f;
        if (Alphabetic(ch.Script) && ch.Script == prev->Script && ch.Upper && prev->Lower) total -= 2.0f;
    }
    // Words: Russian words have vowels; Western words have no run of three
    // accented letters.
    size_t start = 0;
    for (size_t k = 0; k <= chars.size(); ++k) {
        if (k < chars.size() && Alphabetic(chars[k].Script)) continue;
        size_t cyrillic = 0, vowels = 0, run = 0;
        for (size_t w = start; w < k; ++w) {
            const TChar& ch = chars[w];
            if (ch.Script == scCyrillic) {
                ++cyrillic;
                vowels += IsRussianVowel(LowerOf(ch.Cp));
            }
            run = ch.Script == scLatin && !ch.Ascii ? run + 1 : 0;
            if (run >= 3) total -= 2.0f;
        }
        if (cyrillic >= 4 && cyrillic == k - start && vowels * 4 < cyrillic) total -= 2.0f;
        start = k + 1;
    }
    return total;
}

// Whether the name reads as people name files: words of one alphabet each,
// no symbol stuck to a letter, no capital after a small letter, Russian
// words with their vowels, a double-byte page's letters from its everyday
// rows. A Latin word of two letters or more holds a letter of ASCII: one of
// accented letters only is what another page's capitals give read as Latin.
bool ReadsAsWords(const std::vector<TChar>& chars) {
    for (size_t k = 0; k < chars.size(); ++k) {
        const TChar& ch = chars[k];
        if (ch.Ascii || ch.Script != scNone) continue;
        if ((k > 0 && Alphabetic(chars[k - 1].Script)) || (k + 1 < chars.size() && Alphabetic(chars[k + 1].Script)))
            return false;
    }
    for (size_t start = 0; start < chars.size();) {
        if (chars[start].Script == scNone) {
            ++start;
            continue;
        }
        const TScript script = chars[start].Script;
        size_t end = start, ascii = 0, vowels = 0;
        for (; end < chars.size() && chars[end].Script != scNone; ++end) {
            const TChar& ch = chars[end];
            if (ch.Script != script) return false;
            if (end > start && !(ch.Ascii && chars[end - 1].Ascii) && ch.Upper && chars[end - 1].Lower) return false;
            if (ch.Script == scWide && ch.Score < 2.0f) return false;
            ascii += ch.Ascii;
            vowels += script == scCyrillic && IsRussianVowel(LowerOf(ch.Cp));
        }
        const size_t letters = end - start;
        if (script == scLatin && ascii == 0 && letters >= 2) return false;
        if (script == scCyrillic && letters >= 4 && vowels * 4 < letters) return false;
        start = end;
    }
    return true;
}
}  // namespace

bool IsUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = uint8_t(s[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1Fu; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0Fu; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07u; }
        else return false;
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const unsigned char t = uint8_t(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

std::string EscapeNonUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // The longest well-formed sequence at i, one character at most.
        size_t n = 1;
        while (n <= 4 && i + n <= s.size() && !IsUtf8(s.substr(i, n))) ++n;
        if (n <= 4 && i + n <= s.size()) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        static const char kHex[] = "0123456789ABCDEF";
        const unsigned char c = uint8_t(s[i++]);
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

uint16_t ZipNameMarks(std::string_view raw, uint16_t zipFlags, uint16_t versionMadeBy) {
    if (zipFlags & TNameDecoder::nfUtf8) return IsUtf8(raw) ? TNameDecoder::nfUtf8 : TNameDecoder::nfBytes;
    // Older Unix writers stored names in the locale's code page, whichever
    // it was: those are guessed.
    const bool unixNames = (versionMadeBy >> 8) == (kZipMadeByUnixNames >> 8) &&
                           (versionMadeBy & 0xFF) >= (kZipMadeByUnixNames & 0xFF);
    return unixNames && !IsUtf8(raw) ? TNameDecoder::nfBytes : 0;
}

uint16_t ZipHostMark(uint16_t versionMadeBy) {
    switch (versionMadeBy >> 8) {
        case 0:   // MS-DOS and OS/2 FAT
        case 6:   // OS/2 HPFS
        case 10:  // Windows NTFS
        case 14:  // VFAT
            return TNameDecoder::nfOemHost;
        case 3:   // Unix
            return TNameDecoder::nfUnixHost;
        default:
            return 0;
    }
}

bool EncodeInCodePage(const std::string& codePage, std::string_view utf8, std::string& out) {
    if (!IsUtf8(utf8)) return false;
    if (codePage.empty()) {
        out = Utf8ToCp437(utf8);
        return Cp437ToUtf8(out) == utf8;
    }
    TIconv cd(codePage.c_str(), "UTF-8");
    std::string back;
    return cd.Ok() && cd.Run(utf8, out) && Convert(codePage, out, back) && back == utf8;
}

std::string DecodeInCodePage(const std::string& codePage, std::string_view raw) {
    std::string text;
    if (IsAscii(raw) || (codePage == "UTF-8" && IsUtf8(raw))) return std::string(raw);
    if (codePage.empty() || codePage == "UTF-8" || !Convert(codePage, raw, text)) return Cp437ToUtf8(raw);
    return text;
}

void TNameDecoder::Learn(std::string_view raw, uint16_t flags) {
    if ((flags & nfBytes) || FSampleSize >= kSampleMax || IsAscii(raw) || ((flags & nfUtf8) && IsUtf8(raw))) return;
    // Names are taken whole: a cut one may end inside a character.
    if (FSampleSize + raw.size() >= kSampleMax) {
        FSampleSize = kSampleMax;
        return;
    }
    FNames.emplace_back(raw);
    FSampleSize += raw.size() + 1;
    FOemHost += (flags & nfOemHost) != 0;
    FUnixHost += (flags & nfUnixHost) != 0;
    FSjisHost += (flags & nfSjisHost) != 0;
}

void TNameDecoder::Settle() {
    FSettled = true;
    FCodePage.clear();
    if (FNames.empty()) return;
    std::string sample;
    sample.reserve(FSampleSize);
    for (const auto& n : FNames) (sample += n) += '\n';
    if (IsUtf8(sample)) {
        FCodePage = "UTF-8";
        FNames.clear();
        return;
    }
    const std::string detected = DetectCodePage(sample);
    std::vector<TCandidate> candidates(std::begin(kCandidates), std::end(kCandidates));
    if (!detected.empty() && std::none_of(candidates.begin(), candidates.end(),
                                          [&](const TCandidate& c) { return c.Name == detected; })) {
        // A code page the detector found outside the usual ones.
        static const char* const kCyrillic[] = {"IBM855", "ISO-8859-5", "MAC-CYRILLIC"};
        static const char* const kSingle[] = {"ISO-8859-7", "WINDOWS-1253", "ISO-8859-8", "WINDOWS-1255",
                                              "TIS-620", "ISO-8859-11"};
        TCandidate extra{detected, TShape::Other, scWide, 0};
        for (const char* c : kCyrillic)
            if (detected == c) extra = {detected, TShape::Single, scCyrillic, 0};
        for (const char* c : kSingle)
            if (detected == c) extra = {detected, TShape::Single, scOtherLetter, 0};
        if (detected.find("8859-7") != std::string::npos || detected == "WINDOWS-1253") extra.Home = scGreek;
        candidates.push_back(extra);
    }
    const size_t learnt = FNames.size();
    const bool dosNames = FOemHost == learnt;
    struct TReading {
        const TCandidate* Cand;
        float Score = 0;
        size_t Clean = 0;  // names with nothing against them
        size_t Words = 0;  // of those, names with letters past ASCII
        size_t AsOem = 0;  // names read as CP437 reads them
    };
    std::vector<TChar> chars;
    const auto text = [&] {
        std::u32string t;
        for (const TChar& c : chars) t += c.Cp;
        return t;
    };
    std::vector<std::u32string> oemText;
    const bool byWords = FPreferOem || dosNames;
    if (FPreferOem) {
        size_t bytes = 0;
        const TCandidate oemPage{"", TShape::Single, scLatin, nfOemHost};
        TScorer scorer(oemPage);
        for (const auto& n : FNames) oemText.push_back(scorer.Read(n, chars, bytes) ? text() : U"");
    }
    std::vector<TReading> readings;
    for (const TCandidate& cand : candidates) {
        if (cand.DosOnly && !dosNames) continue;
        TScorer scorer(cand);
        TReading r{&cand};
        size_t bytes = 0;
        bool readable = true;
        for (size_t i = 0; i < FNames.size(); ++i) {
            const float s = scorer.Read(FNames[i], chars, bytes) ? NameScore(chars) : kBad;
            if (s == kBad) {
                readable = false;
                break;
            }
            r.Score += s;
            if (!byWords || !ReadsAsWords(chars)) continue;
            ++r.Clean;
            r.Words += std::any_of(chars.begin(), chars.end(),
                                   [](const TChar& c) { return !c.Ascii && c.Script != scNone; });
            r.AsOem += FPreferOem && text() == oemText[i];
        }
        if (!readable || bytes == 0) continue;
        r.Score /= float(bytes);
        if ((cand.Hosts & nfOemHost) && dosNames) r.Score += kHostPrior;
        if ((cand.Hosts & nfUnixHost) && FUnixHost == learnt) r.Score += kHostPrior;
        if (cand.Name == "CP932" && FSjisHost == learnt) r.Score += kSjisPrior;
        if (cand.Name == detected && bytes >= kDetectorMinBytes) r.Score += kDetectorPrior;
        readings.push_back(r);
    }
    // The reading with the most clean names, of them the most names of
    // words, of them the most read as in CP437, of them the best score (the
    // counts stay 0 where they are not taken); ties go to the code page
    // listed first.
    const TReading* best = nullptr;
    const TReading* oem = nullptr;
    for (const TReading& r : readings) {
        if (r.Cand->Name.empty()) oem = &r;
        if (!best || std::tie(r.Clean, r.Words, r.AsOem) > std::tie(best->Clean, best->Words, best->AsOem) ||
            (std::tie(r.Clean, r.Words, r.AsOem) == std::tie(best->Clean, best->Words, best->AsOem) &&
             r.Score > best->Score))
            best = &r;
    }
    if (byWords && best && best->Clean > 0) {
        // Where CP437 is likely it stays while it reads some name as a word
        // and no page reads more names without a fault: other pages read
        // its names of words as words too, and its names of symbols better.
        if (!FPreferOem || !oem || oem->Clean < best->Clean || oem->Words == 0) FCodePage = best->Cand->Name;
    } else {
        if (best && best->Score > 0) FCodePage = best->Cand->Name;
        // Scores of one reading summed in another order may differ in the last bits.
        if (FPreferOem && oem && oem->Score > 0 && oem->Score >= best->Score - 1e-4f) FCodePage.clear();
    }
    FNames.clear();
}

void TNameDecoder::Reset() {
    FNames.clear();
    FSampleSize = 0;
    FOemHost = FUnixHost = FSjisHost = 0;
    FCodePage.clear();
    FSettled = false;
    FPreferOem = false;
}

std::string TNameDecoder::Decode(std::string_view raw, uint16_t flags, bool translate) const {
    std::string text;
    if (flags & nfBytes) text = raw;
    else if (flags & nfUtf8) {
        if (IsUtf8(raw)) text = raw;
        else if (FCodePage.empty() || FCodePage == "UTF-8" || !Convert(FCodePage, raw, text))
            text = EscapeNonUtf8(raw);
    } else if (!translate) text = raw;
    else text = DecodeInCodePage(FCodePage, raw);
    return ToUnixSlashes(std::move(text));
}

}  // namespace telvo::arc
