#pragma once
// Bytes of the Windows code pages that RTF documents declare (\ansicpg,
// \fcharset, \cpg) to Unicode. Single-byte Windows-1252 is decoded here;
// other code pages, double-byte ones included, through ICU's converters.

#include <QString>
#include <map>
#include <string_view>

struct UConverter;

namespace telvo::rtf {

inline constexpr int kDefaultCodePage = 1252;

// The code page a font's \fcharset stands for; 0 when it names none of its
// own (the document's code page applies).
int CodePageOfCharset(int charset);

class CodePageDecoder {
public:
    CodePageDecoder() = default;
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // Unknown code pages read as Windows-1252; bytes without a character
    // become U+FFFD.
    QString Decode(int codePage, std::string_view bytes);

private:
    UConverter* Converter(int codePage);
    std::map<int, UConverter*> converters_;
};

}  // namespace telvo::rtf
