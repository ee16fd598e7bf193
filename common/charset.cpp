/*
 * Guesses the code page of legacy text with uchardet and converts text in a code page to UTF-8
 * with iconv. DetectCodePage feeds the whole sample to a fresh detector and keeps its answer only
 * if CodePageOf finds it in a fixed list, mapping a few answers onto a wider code page (SHIFT_JIS
 * to CP932, BIG5 to CP950); any other answer gives an empty string. CodePageReader owns one iconv
 * descriptor, closed in its destructor only when opening worked, and CodePageToUtf8 opens one for
 * a single conversion.
 */
#include "common/charset.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <cerrno>

namespace telvo {

namespace {

// The detector names the standard a code page follows; the texts were
// written by Windows and DOS programs, whose code pages extend those
// standards. Its Latin answers are left aside.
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

}  // namespace

std::string DetectCodePage(std::string_view sample) {
    std::string detected;
    if (uchardet_t detector = uchardet_new()) {
        if (uchardet_handle_data(detector, sample.data(), sample.size()) == 0) {
            uchardet_data_end(detector);
            detected = CodePageOf(uchardet_get_charset(detector));
        }
        uchardet_delete(detector);
    }
    return detected;
}

CodePageReader::CodePageReader(const std::string& codePage) : cd_(iconv_open("UTF-8", codePage.c_str())) {}

CodePageReader::~CodePageReader() {
    if (Ok()) iconv_close(static_cast<iconv_t>(cd_));
}

bool CodePageReader::Ok() const { return static_cast<iconv_t>(cd_) != iconv_t(-1); }

bool CodePageReader::ToUtf8(std::string_view bytes, std::string& out) {
    if (!Ok()) return false;
    const auto cd = static_cast<iconv_t>(cd_);
    // Resets the shift state so one left by an earlier text does not carry over.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string src(bytes);
    // A first guess of three bytes out per byte in, plus 16: 10 bytes start with 46 bytes of room.
    std::string result(bytes.size() * 3 + 16, '\0');
    char* in = src.data();
    size_t inLeft = src.size(), done = 0;
    // The last round (no input) ends a stateful code page's shift.
    for (bool flushing = false;;) {
        // Recomputed each round because a resize may move the buffer.
        char* to = result.data() + done;
        size_t room = result.size() - done;
        const size_t r = flushing ? iconv(cd, nullptr, nullptr, &to, &room) : iconv(cd, &in, &inLeft, &to, &room);
        const int error = errno;
        done = result.size() - room;
        // Output full: in and inLeft already point past what was converted, so doubling and
        // looping resumes there.
        if (r == size_t(-1) && error == E2BIG) {
            result.resize(result.size() * 2);
            continue;
        }
        // Any other error fails the whole text and leaves out unchanged.
        if (r == size_t(-1)) return false;
        if (flushing) break;
        flushing = true;
    }
    result.resize(done);
    out = std::move(result);
    return true;
}

bool CodePageToUtf8(std::string_view bytes, const std::string& codePage, std::string& out) {
    CodePageReader reader(codePage);
    return reader.ToUtf8(bytes, out);
}

}  // namespace telvo
