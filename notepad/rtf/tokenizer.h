#pragma once
// RTF tokens from bytes: group braces, control words with their parameter,
// control symbols, hex bytes, text runs and \bin data. Window-free and
// bounded: a control word has at most kMaxWordLetters letters, a parameter is
// clamped to 32 bits, \bin data must lie within the input and kMaxBlob.
//
//   rtf::Tokenizer t(bytes);
//   for (rtf::Token k = t.Next(); k.kind != rtf::Token::Kind::End; k = t.Next())
//       if (k.kind == rtf::Token::Kind::Error) ...;   // k.text says why; End follows
//
// Carriage returns and line feeds between tokens are no content and are
// dropped; a text run never holds "\", "{", "}", CR or LF.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace telvo::rtf {

inline constexpr size_t kMaxWordLetters = 32;
inline constexpr size_t kMaxBlob = size_t(64) << 20;

struct Token {
    enum class Kind { End, Open, Close, Word, Symbol, Hex, Text, Binary, Error };
    Kind kind = Kind::End;
    std::string_view text;  // Word: its letters; Text, Binary: the bytes; Error: the reason
    bool hasParam = false;
    int32_t param = 0;
    char symbol = 0;   // Symbol: the character after the backslash
    uint8_t byte = 0;  // Hex: the value of \'xx
};

class Tokenizer {
public:
    explicit Tokenizer(std::string_view input) : in_(input) {}
    Token Next();
    size_t offset() const { return pos_; }
    bool atEnd() const { return pos_ >= in_.size(); }

private:
    Token Fail(std::string_view why);
    Token ControlWord();

    std::string_view in_;
    size_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace telvo::rtf
