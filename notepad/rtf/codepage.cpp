/*
 * Turns code-page bytes into a QString. Decode reads empty input, Windows-1252 and non-positive
 * code pages itself. Other pages go to Converter, which opens an ICU converter once per code page
 * and keeps it in converters_; the destructor closes them. When a converter cannot be opened or
 * fails on the bytes, the bytes are read as Windows-1252 instead.
 */
#include "notepad/rtf/codepage.h"

#include <unicode/ucnv.h>

#include <string>

namespace telvo::rtf {

namespace {
// 0x80 to 0x9F of Windows-1252; 0 where the code page has no character.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Bytes below 0x80 and from 0xA0 up become the code point of the same value (0xE9 gives U+00E9).
// Only 0x80 to 0x9F go through the table, and its zero entries become U+FFFD.
QString DecodeCp1252(std::string_view bytes) {
    QString out;
    out.reserve(qsizetype(bytes.size()));
    for (unsigned char c : bytes) {
        if (c >= 0x80 && c < 0xA0)
            out.append(QChar(kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : char16_t(0xFFFD)));
        else
            out.append(QChar(char16_t(c)));
    }
    return out;
}
}  // namespace

// Any charset not listed gives 0. The font table stores that as the font's code page, and decoding
// then falls back to the document's code page.
int CodePageOfCharset(int charset) {
    switch (charset) {
        case 0: return 1252;
        case 77: return 10000;
        case 128: return 932;
        case 129: return 949;
        case 130: return 1361;
        case 134: return 936;
        case 136: return 950;
        case 161: return 1253;
        case 162: return 1254;
        case 163: return 1258;
        case 177: return 1255;
        case 178: return 1256;
        case 186: return 1257;
        case 204: return 1251;
        case 222: return 874;
        case 238: return 1250;
        case 254: return 437;
        case 255: return 850;
        default: return 0;
    }
}

CodePageDecoder::~CodePageDecoder() {
    for (auto& [page, converter] : converters_)
        if (converter) ucnv_close(converter);
}

// A page that failed to open is stored as null, so it is found and not tried again. "windows-N" is
// tried first and "ibm-N" only when that name does not open.
UConverter* CodePageDecoder::Converter(int codePage) {
    auto found = converters_.find(codePage);
    if (found != converters_.end()) return found->second;
    UConverter* converter = nullptr;
    for (const char* prefix : {"windows-", "ibm-"}) {
        UErrorCode error = U_ZERO_ERROR;
        converter = ucnv_open((prefix + std::to_string(codePage)).c_str(), &error);
        if (U_SUCCESS(error) && converter) break;
        if (converter) ucnv_close(converter);
        converter = nullptr;
    }
    // A bounded table: code page numbers come from the document.
    if (converters_.size() < 64) converters_[codePage] = converter;
    return converter;
}

QString CodePageDecoder::Decode(int codePage, std::string_view bytes) {
    if (bytes.empty()) return {};
    if (codePage == 1252 || codePage <= 0) return DecodeCp1252(bytes);
    UConverter* converter = Converter(codePage);
    if (!converter) return DecodeCp1252(bytes);
    // Clears state left by the previous call, such as an unfinished double-byte sequence.
    ucnv_reset(converter);
    // Leaves room for two UTF-16 units per input byte, plus two.
    QString out(qsizetype(bytes.size()) * 2 + 2, Qt::Uninitialized);
    UErrorCode error = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                    bytes.data(), int32_t(bytes.size()), &error);
    // Any failure, including a full output buffer, falls back to the Windows-1252 reading of the
    // same bytes.
    if (U_FAILURE(error)) return DecodeCp1252(bytes);
    out.truncate(n);
    return out;
}

}  // namespace telvo::rtf
