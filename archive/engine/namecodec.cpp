#include "archive/engine/namecodec.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <cerrno>
#include <memory>

#include "archive/engine/arcutil.h"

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

// The detector names the standard a code page follows; archives were written
// by Windows and DOS programs, whose code pages extend those standards.
// Guesses among the Latin code pages are left to OEM: a few accented letters
// say too little to tell them apart, and unmarked names are OEM by custom.
std::string CodePageOf(const char* detected) {
    static const char* const kTrusted[] = {
        "SHIFT_JIS", "EUC-JP",   "EUC-KR",     "UHC",        "GB2312",      "GB18030",
        "HZ-GB-2312", "BIG5",    "EUC-TW",     "IBM866",     "IBM855",      "KOI8-R",
        "WINDOWS-1251", "ISO-8859-5", "MAC-CYRILLIC", "ISO-8859-7", "WINDOWS-1253",
        "ISO-8859-8", "WINDOWS-1255", "TIS-620", "ISO-8859-11"};
    const std::string d = detected ? detected : "";
    bool trusted = false;
    for (const char* t : kTrusted) trusted = trusted || d == t;
    if (!trusted) return {};
    if (d == "SHIFT_JIS") return "CP932";
    if (d == "EUC-KR" || d == "UHC") return "CP949";
    if (d == "GB2312" || d == "GB18030" || d == "HZ-GB-2312") return "GB18030";
    if (d == "BIG5") return "CP950";
    return d;
}

// False when the code page does not read every byte.
bool Convert(const std::string& codePage, std::string_view raw, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", codePage.c_str());
    if (cd == iconv_t(-1)) return false;
    std::unique_ptr<void, int (*)(iconv_t)> close(cd, iconv_close);
    std::string in(raw);
    out.assign(in.size() * 4 + 8, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t left = in.size(), room = out.size();
    if (iconv(cd, &src, &left, &dst, &room) == size_t(-1) ||
        iconv(cd, nullptr, nullptr, &dst, &room) == size_t(-1))
        return false;
    out.resize(out.size() - room);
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

uint16_t ZipNameMarks(std::string_view raw, uint16_t zipFlags) {
    if (!(zipFlags & TNameDecoder::nfUtf8)) return 0;
    return IsUtf8(raw) ? TNameDecoder::nfUtf8 : TNameDecoder::nfBytes;
}

void TNameDecoder::Learn(std::string_view raw, uint16_t flags) {
    if ((flags & nfBytes) || FSample.size() >= kSampleMax || IsAscii(raw) || ((flags & nfUtf8) && IsUtf8(raw))) return;
    FSample.append(raw.substr(0, kSampleMax - FSample.size()));
    FSample += '\n';
}

void TNameDecoder::Settle() {
    FSettled = true;
    FCodePage.clear();
    if (FSample.empty()) return;
    if (IsUtf8(FSample)) {
        FCodePage = "UTF-8";
        return;
    }
    uchardet_t detector = uchardet_new();
    if (!detector) return;
    if (uchardet_handle_data(detector, FSample.data(), FSample.size()) == 0) {
        uchardet_data_end(detector);
        FCodePage = CodePageOf(uchardet_get_charset(detector));
    }
    uchardet_delete(detector);
    FSample.clear();
}

void TNameDecoder::Reset() {
    FSample.clear();
    FCodePage.clear();
    FSettled = false;
}

std::string TNameDecoder::Decode(std::string_view raw, uint16_t flags, bool translate) const {
    std::string text;
    if (flags & nfBytes) text = raw;
    else if (flags & nfUtf8) {
        if (IsUtf8(raw)) text = raw;
        else if (FCodePage.empty() || FCodePage == "UTF-8" || !Convert(FCodePage, raw, text))
            text = EscapeNonUtf8(raw);
    } else if (!translate || IsAscii(raw)) text = raw;
    else if (FCodePage == "UTF-8" && IsUtf8(raw)) text = raw;
    else if (FCodePage.empty() || FCodePage == "UTF-8" || !Convert(FCodePage, raw, text))
        text = Cp437ToUtf8(raw);
    return ToUnixSlashes(std::move(text));
}

}  // namespace telvo::arc
