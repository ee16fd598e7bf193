#pragma once
// Language files: "languages/<English name>.mvlang" in the program folder,
// one "English=Translated" entry a line, "~" for a line break.

#include <string>
#include <vector>

#include "notifier/model.h"

namespace telvo::notifier {

enum TLangDirection { ToEnglish = 0, FromEnglish = 1 };

class TTranslator {
public:
    // The text in the active language; english itself when language is 0,
    // no table is loaded, or the table has no (or an empty) entry.
    std::string Translate(const std::string& english, int language) const;
    // Back from the loaded table, whatever language is active.
    std::string TranslateToEnglish(const std::string& phrase) const;
    std::string TranslateDir(const std::string& st, TLangDirection dir, int language) const;

    // Replaces the table with the file's entries; false (table kept) when
    // the file cannot be read.
    bool LoadFile(const std::string& path);
    // Loads the file of options.Language (when not 0 and the file exists);
    // LastLanguage follows the choice in every case.
    void ReadTranslateStrings(const std::string& programFolder, const TOptionsRecord& options);
    // The file the last ReadTranslateStrings looked for; empty for English.
    const std::string& File() const { return file_; }

    bool HasTable() const { return hasTable_; }
    const std::vector<std::string>& Strings() const { return strings_; }
    int LastLanguage = 0;

private:
    std::vector<std::string> strings_;  // cleaned lines, "English=Translated"
    bool hasTable_ = false;
    std::string file_;
};

std::string LanguageFile(const std::string& programFolder, const std::string& englishName);
// The base names of "languages/*.mvlang" (sorted, "blank" and "language" left out).
std::vector<std::string> FindLanguageFiles(const std::string& programFolder);
// Rebuilds options.Languages as "English" and the files found; the active
// language keeps its name, or falls back to English when its file is gone.
void GetLanguages(const std::string& programFolder, TOptionsRecord& options,
                  const TTranslator& translator);

}  // namespace telvo::notifier
