#pragma once
// Text helpers shared by every program. Text is UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo {

// Blanks and control characters (bytes <= 0x20) are trimmed.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// ASCII-only case mapping and comparison.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
int CompareText(std::string_view a, std::string_view b);  // <0, 0, >0
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
bool ContainsText(std::string_view s, std::string_view part);

// Full Unicode simple case folding; invalid UTF-8 bytes compare as bytes.
std::string Utf8Lower(std::string_view s);
std::string Utf8Upper(std::string_view s);
int CompareTextUtf8(std::string_view a, std::string_view b);
bool SameTextUtf8(std::string_view a, std::string_view b);

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

// Cuts s to at most maxBytes bytes without splitting a UTF-8 character.
std::string Utf8Truncate(std::string_view s, size_t maxBytes);
bool IsValidUtf8(std::string_view s);
// Bytes of the system code page (Windows-1252) to UTF-8 and back; characters
// outside the code page become '?'.
std::string Cp1252ToUtf8(std::string_view s);
std::string Utf8ToCp1252(std::string_view s);
// UTF-16 to UTF-8: the byte order its BOM gives (the BOM dropped), without
// one little-endian or, with bigEndian, big-endian. A lone surrogate becomes
// U+FFFD, an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view s, bool bigEndian = false);
// The same from code units, up to the first zero unit (fixed-size name
// fields are padded with zeros).
std::string Utf16ToUtf8(std::u16string_view units);

std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to,
                             bool ignoreCase = false);
std::vector<std::string> SplitString(std::string_view s, char sep);
std::string JoinStrings(const std::vector<std::string>& parts, std::string_view sep);

// Decimal, or hexadecimal with "$" or "0x"; surrounding blanks allowed.
std::optional<long long> StrToIntOpt(std::string_view s);
long long StrToIntDef(std::string_view s, long long def);
std::optional<double> StrToFloatOpt(std::string_view s, char decimalSeparator = '.');
// A strict whole number: an optional sign, then one to nine digits and
// nothing else (no blanks, no "0x"), within [lo, hi]. False, out
// untouched, otherwise.
bool ParseBoundedInt(std::string_view s, long long lo, long long hi, int& out);
// Shortest text that reads back as the same double.
std::string FloatToStr(double value);

// The suite's command-line rule: blanks and control characters separate
// arguments, double quotes group and are dropped, an empty pair of quotes is
// skipped, a backslash is an ordinary character.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
// Joins argv into one line that SplitCommandLine reads back (arguments with
// blanks are quoted).
std::string JoinCommandLine(const std::vector<std::string>& args);

// How a wildcard mask reads. Every reading takes "*" as any run and "?" as
// one character, without regard to case; the rules differ in what a
// character is and in the extension forms of file masks.
struct MaskRules {
    // Characters are UTF-8 code points compared by Unicode case folding;
    // off, bytes compared with ASCII case only.
    bool unicode = true;
    // "*.*" matches every name, dotted or not.
    bool starDotStarAll = true;
    // A mask ending in "." matches a name without an extension ("readme."
    // matches "readme").
    bool bareDotNoExt = true;
    // A mask ending in ".*" also matches the name without an extension.
    bool dotStarNoExt = true;
    // A "?" right after "*" adds nothing ("rep*?.doc" reads as "rep*.doc").
    bool starTakesQuestion = false;
};
// File names as the desktop's file dialogs match them.
inline constexpr MaskRules kWindowsMask{};
// Stored and scanned names as the archive components match them.
inline constexpr MaskRules kArchiveMask{.unicode = false, .starDotStarAll = false, .bareDotNoExt = true,
                                         .dotStarNoExt = false, .starTakesQuestion = true};
// "*" and "?" alone, over bytes (rule texts, addresses).
inline constexpr MaskRules kPlainMask{.unicode = false, .starDotStarAll = false, .bareDotNoExt = false,
                                       .dotStarNoExt = false, .starTakesQuestion = false};

// The one wildcard matcher. Linear in name and mask for each star, so crafted
// masks cannot make it backtrack without end.
bool MatchWildcard(std::string_view name, std::string_view mask, const MaskRules& rules);

// Windows wildcard matching (kWindowsMask): "*.*" matches every name, dotted
// or not, and a mask ending in "." matches the name without an extension.
bool MatchesMask(std::string_view name, std::string_view mask);
// Several masks separated by ";" (blanks around them ignored).
bool MatchesAnyMask(std::string_view name, std::string_view masks);

// A new random GUID (version 4) in the Windows text form with braces:
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters, upper case.
std::string NewGuidText();
// The same form from 128 given bits (the version and variant bits are set).
std::string GuidText(uint64_t high, uint64_t low);

// Path helpers on "/" paths.
std::string ExtractFileName(std::string_view path);
std::string ExtractFilePath(std::string_view path);  // with the trailing "/"
std::string ExtractFileExt(std::string_view path);   // with the dot, or empty
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// Backslashes of stored Windows-style paths to "/".
std::string ToSlashes(std::string_view path);

// The entry of folder whose name equals name without regard to case: the
// exact spelling first, else the first match. Returns the full path.
std::optional<std::string> FindFileNoCase(const std::string& folder, const std::string& name);
// Resolves every component of a relative path below base without regard to
// case; components that do not exist keep their spelling.
std::string ResolvePathNoCase(const std::string& base, const std::string& relative);

}  // namespace telvo
