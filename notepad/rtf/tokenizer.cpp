/*
 * Splits RTF bytes into tokens, one per call to Next, which skips line breaks and then returns a
 * brace, a text run up to the next backslash, brace or line break, or whatever follows a
 * backslash. Letters after a backslash go to ControlWord, which reads the word, an optional signed
 * parameter and one delimiting space, and for bin also takes that many raw bytes. Token text views
 * point into the input, so the input must outlive the tokens. Once Fail has run, failed_ makes
 * every later Next return End.
 */
#include "notepad/rtf/tokenizer.h"

namespace telvo::rtf {

namespace {
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

Token Tokenizer::Fail(std::string_view why) {
    failed_ = true;
    Token t;
    t.kind = Token::Kind::Error;
    t.text = why;
    return t;
}

Token Tokenizer::Next() {
    Token t;
    // After an error every call yields End, so a loop that stops at End always ends.
    if (failed_) return t;
    while (pos_ < in_.size() && (in_[pos_] == '\r' || in_[pos_] == '\n')) ++pos_;
    if (pos_ >= in_.size()) return t;
    const char c = in_[pos_];
    if (c == '{') {
        ++pos_;
        t.kind = Token::Kind::Open;
        return t;
    }
    if (c == '}') {
        ++pos_;
        t.kind = Token::Kind::Close;
        return t;
    }
    if (c != '\\') {
        const size_t start = pos_;
        while (pos_ < in_.size()) {
            const char d = in_[pos_];
            if (d == '\\' || d == '{' || d == '}' || d == '\r' || d == '\n') break;
            ++pos_;
        }
        t.kind = Token::Kind::Text;
        t.text = in_.substr(start, pos_ - start);
        return t;
    }
    // A backslash.
    ++pos_;
    // A lone backslash as the last byte cannot be completed.
    if (pos_ >= in_.size()) return Fail("the document ends inside a control word");
    const char s = in_[pos_];
    // pos_ still points at the first letter, which ControlWord reads from.
    if (IsLetter(s)) return ControlWord();
    ++pos_;
    switch (s) {
        case '\\':
        case '{':
        case '}':
            t.kind = Token::Kind::Text;
            // pos_ - 1 is the escaped character, so "\{" yields the text "{".
            t.text = in_.substr(pos_ - 1, 1);
            return t;
        case '\'': {
            const int hi = pos_ < in_.size() ? HexValue(in_[pos_]) : -1;
            const int lo = pos_ + 1 < in_.size() ? HexValue(in_[pos_ + 1]) : -1;
            if (hi < 0 || lo < 0) {
                // A cut or bad escape stands for nothing; what follows is read as usual.
                if (pos_ >= in_.size() || (hi >= 0 && pos_ + 1 >= in_.size()))
                    return Fail("the document ends inside a hex escape");
                // pos_ is left just after the quote, so the bad digits come back as ordinary text
                // on the next call.
                t.kind = Token::Kind::Text;  // empty
                return t;
            }
            // Both digits are consumed only here; for example "\'e9" gives 14 * 16 + 9 = 233.
            pos_ += 2;
            t.kind = Token::Kind::Hex;
            t.byte = uint8_t(hi * 16 + lo);
            return t;
        }
        case '\r':
        case '\n':
            // A backslash before a line end is a paragraph mark.
            t.kind = Token::Kind::Word;
            t.text = "par";
            return t;
        case '\t':
            t.kind = Token::Kind::Word;
            t.text = "tab";
            return t;
        // Any other character becomes a symbol; for example "\~" gives symbol '~'.
        default:
            t.kind = Token::Kind::Symbol;
            t.symbol = s;
            return t;
    }
}

Token Tokenizer::ControlWord() {
    Token t;
    const size_t start = pos_;
    while (pos_ < in_.size() && IsLetter(in_[pos_])) {
        // The check runs before each letter is taken, so 32 letters pass and a 33rd fails.
        if (pos_ - start >= kMaxWordLetters) return Fail("a control word is longer than 32 letters");
        ++pos_;
    }
    t.kind = Token::Kind::Word;
    t.text = in_.substr(start, pos_ - start);
    bool negative = false;
    // A minus sign counts only with a digit after it; otherwise it stays in the input as text.
    if (pos_ + 1 < in_.size() && in_[pos_] == '-' && IsDigit(in_[pos_ + 1])) {
        negative = true;
        ++pos_;
    }
    if (pos_ < in_.size() && IsDigit(in_[pos_])) {
        int64_t value = 0;
        while (pos_ < in_.size() && IsDigit(in_[pos_])) {
            // Once value passes 2^32, further digits are skipped but still consumed, so the int64
            // cannot overflow and the clamp below still gives INT32_MAX or INT32_MIN.
            if (value <= INT64_C(0x100000000)) value = value * 10 + (in_[pos_] - '0');
            ++pos_;
        }
        if (negative) value = -value;
        if (value > INT32_MAX) value = INT32_MAX;
        if (value < INT32_MIN) value = INT32_MIN;
        t.hasParam = true;
        t.param = int32_t(value);
    }
    // A single space ends a control word and belongs to it; a second space is text.
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;

    if (t.text == "bin") {
        // Raw bytes follow; they are no RTF.
        const int64_t n = t.hasParam ? t.param : 0;
        Token b;
        b.kind = Token::Kind::Binary;
        // With no parameter n is 0, so this yields an empty Binary token, as it does for a
        // negative one.
        if (n < 0) return b;
        if (uint64_t(n) > kMaxBlob) return Fail("binary data larger than 64 MiB");
        // pos_ never exceeds in_.size(), so this subtraction cannot wrap.
        if (uint64_t(n) > in_.size() - pos_) return Fail("binary data runs past the end of the document");
        b.text = in_.substr(pos_, size_t(n));
        pos_ += size_t(n);
        return b;
    }
    return t;
}

}  // namespace telvo::rtf
