#pragma once
// Legacy text: bytes that are no UTF-8 and say nothing of their code page
// (old archives' names, address books' files) were written in the code page
// of the program that wrote them. The detector tells it from the bytes.
//
//   const std::string codePage = DetectCodePage(allTheNames);
//   std::string text;
//   if (codePage.empty() || !CodePageToUtf8(name, codePage, text)) ...;  // the caller's fallback

#include <string>
#include <string_view>

namespace telvo {

// The code page of a sample of legacy text as libuchardet finds it (an iconv
// name): the Windows or DOS code page that extends the standard the detector
// names where there is one. Empty when the detector has no answer or answers
// a Latin code page: a few accented letters say too little to tell those
// apart, so the caller keeps its own default for them.
std::string DetectCodePage(std::string_view sample);

// Texts in one code page (an iconv name) read as UTF-8, the code page
// opened once for them all.
class CodePageReader {
public:
    explicit CodePageReader(const std::string& codePage);
    ~CodePageReader();
    CodePageReader(const CodePageReader&) = delete;
    CodePageReader& operator=(const CodePageReader&) = delete;

    // False when iconv does not know the code page.
    bool Ok() const;
    // False when a byte is not one of the code page; out is then unchanged.
    bool ToUtf8(std::string_view bytes, std::string& out);

private:
    void* cd_;  // iconv_t
};

// One text read in codePage; false as CodePageReader says.
bool CodePageToUtf8(std::string_view bytes, const std::string& codePage, std::string& out);

}  // namespace telvo
