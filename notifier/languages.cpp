/*
 * Translates interface texts through a table of "English=Translated" lines read from a language
 * file, and builds the list of offered languages from the files in the program folder. LoadFile
 * fills the table; Translate looks entries up by their English side and TranslateToEnglish by
 * their translated side, each scanning linearly and taking the first match. ReadTranslateStrings
 * maps the chosen entry of options.Languages back to English to find its file. GetLanguages
 * rebuilds that list and points options.Language at the same name again.
 */
#include "notifier/languages.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "common/text.h"
#include "notifier/userfiles.h"
#include "notifier/utils.h"

namespace telvo::notifier {

namespace fs = std::filesystem;

// Drops every '&', so "&Open" matches an entry written as "Open".
static std::string WithoutAmpersands(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c != '&') r += c;
    return r;
}

std::string TTranslator::Translate(const std::string& english, int language) const {
    if (language == 0 || !hasTable_ || english.empty()) return english;
    // The key is the English text without ampersands and with each CRLF turned into "~", the
    // file's line-break notation, so it can be compared with the left side of stored lines by
    // SameTextUtf8.
    std::string name = StringReplaceAll(WithoutAmpersands(english), "\r\n", "~");
    for (const auto& line : strings_) {
        size_t eq = line.find('=');
        if (eq == std::string::npos || !SameTextUtf8(line.substr(0, eq), name)) continue;
        std::string value = StringReplaceAll(line.substr(eq + 1), "~", "\r\n");
        // An entry with an empty right side counts as untranslated, so a line "Ready=" yields
        // "Ready".
        return value.empty() ? english : value;
    }
    return english;
}

std::string TTranslator::TranslateToEnglish(const std::string& phrase) const {
    // Without a table, or when no right side matches, the phrase comes back with only its
    // ampersands removed.
    std::string plain = WithoutAmpersands(phrase);
    if (!hasTable_) return plain;
    for (const auto& line : strings_) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && SameTextUtf8(line.substr(eq + 1), plain))
            return line.substr(0, eq);
    }
    return plain;
}

std::string TTranslator::TranslateDir(const std::string& st, TLangDirection dir,
                                      int language) const {
    return dir == FromEnglish ? Translate(st, language) : TranslateToEnglish(st);
}

bool TTranslator::LoadFile(const std::string& path) {
    std::string text;
    if (!ReadUserFile(path, text)) return false;
    // A UTF-8 byte order mark is dropped so it does not become part of the first entry's key.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    // older language files were saved in the Windows code page
    if (!IsValidUtf8(text)) text = Cp1252ToUtf8(text);
    std::vector<std::string> lines;
    std::istringstream is(text);
    std::string line;
    // Only lines holding '=' and not starting with '#' after leading whitespace are kept, so "#
    // a=b" is skipped; the CR of a CRLF line end is trimmed first.
    while (std::getline(is, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('=') == std::string::npos) continue;
        if (TrimLeft(line).rfind('#', 0) == 0) continue;
        lines.push_back(line);
    }
    // The table is replaced whole, and hasTable_ is set even when no line survives; Translate then
    // returns the English text for everything.
    strings_ = std::move(lines);
    hasTable_ = true;
    return true;
}

void TTranslator::ReadTranslateStrings(const std::string& programFolder,
                                       const TOptionsRecord& options) {
    int lang = options.Language;
    file_.clear();
    // Language 0 is English; it and any index outside options.Languages leave file_ empty, while
    // hasTable_ and strings_ keep what an earlier load put there.
    if (lang != 0 && lang > 0 && lang < int(options.Languages.size())) {
        hasTable_ = true;  // an empty table until a file is found
        // The list entry may be a translated name, so it is mapped back to English before the path
        // is built; this runs before the new file loads, so it uses the table still in place.
        file_ = LanguageFile(programFolder, TranslateToEnglish(options.Languages[lang]));
        if (fs::exists(file_)) LoadFile(file_);
    }
    LastLanguage = lang;
}

std::string LanguageFile(const std::string& programFolder, const std::string& englishName) {
    return AddBackSlash(programFolder) + "languages/" + englishName + ".mvlang";
}

std::vector<std::string> FindLanguageFiles(const std::string& programFolder) {
    std::vector<std::string> names;
    std::error_code ec;
    // Errors opening or stepping the directory end the scan through ec, so a missing languages
    // folder yields an empty list rather than an exception.
    fs::directory_iterator it(AddBackSlash(programFolder) + "languages", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (!SameText(p.extension().string(), ".mvlang")) continue;
        std::string base = p.stem().string();
        std::string lower = LowerCase(base);
        // "blank" and "language" are skipped in any letter case, as are files with no base name.
        if (lower == "blank" || lower == "language" || base.empty()) continue;
        names.push_back(base);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CompareTextUtf8(a, b) < 0; });
    return names;
}

void GetLanguages(const std::string& programFolder, TOptionsRecord& options,
                  const TTranslator& translator) {
    // The active language's English name is taken before the list is replaced, since afterwards
    // its index may point at a different entry.
    std::string current;
    if (options.Language > 0 && options.Language < int(options.Languages.size()))
        current = translator.TranslateToEnglish(options.Languages[options.Language]);
    options.Languages = {"English"};
    for (auto& name : FindLanguageFiles(programFolder)) options.Languages.push_back(name);
    int found = 0;
    // The search starts after "English" and keeps the last match, so with duplicate names the
    // later one wins; no match leaves 0.
    if (!current.empty())
        for (size_t i = 1; i < options.Languages.size(); ++i)
            if (SameTextUtf8(options.Languages[i], current)) found = int(i);
    // a language whose file is gone falls back to English rather than
    // pointing at another language or past the list
    options.Language = found;
}

}  // namespace telvo::notifier
