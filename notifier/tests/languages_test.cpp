/*
 * Tests the translator that reads "English=translation" lines from .mvlang files, and the code
 * that lists those files and keeps the options' language list and active index in step with them.
 * The Languages fixture gives each test a fresh languages folder. Load writes the given text as
 * Deutsch and loads it into a new translator, failing the test if LoadFile returns false.
 * Translate takes a language index, and index 0 leaves text as it is. The last test runs the same
 * files through a Notifier, from its ini file to an account's status text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "notifier/engine.h"
#include "notifier/languages.h"
#include "test_support.h"

namespace telvo::notifier {
namespace languages_test {

class Languages : public ::testing::Test {
protected:
    test::TempDir dir;
    // Every test writes under languages, so the folder must exist before any Lang call writes into
    // it.
    void SetUp() override { std::filesystem::create_directories(dir.file("languages")); }
    void Lang(const std::string& name, const std::string& text) {
        dir.write("languages/" + name + ".mvlang", text);
    }
    // Always writes under the name Deutsch, so each call replaces the file the previous call
    // wrote.
    TTranslator Load(const std::string& text) {
        Lang("Deutsch", text);
        TTranslator t;
        EXPECT_TRUE(t.LoadFile(LanguageFile(dir.path(), "Deutsch")));
        return t;
    }
};

TEST_F(Languages, TranslatesEntriesOfTheFile) {
    // Lines starting with # after leading blanks, and lines without =, are skipped. Of two entries
    // differing only in case, the first wins. A ~ in either side stands for a CRLF line break.
    TTranslator t = Load(
        "# comment=not an entry\r\n"
        "   # indented comment=also not\r\n"
        "no equals sign here\r\n"
        "Checked:=Geprüft:\r\n"
        "checked:=second entry loses\r\n"
        "Delete this account?~All its settings are lost.=Konto löschen?~Alles weg.\r\n"
        "&Options=Never matches\n"
        "Empty=\n"
        "a=b=c\n");
    // Each case is looked up with index 1.
    struct Case {
        std::string english, expected;
    } cases[] = {
        {"Checked:", "Geprüft:"},
        {"CHECKED:", "Geprüft:"},  // names match without regard to case
        {"Delete this account?\r\nAll its settings are lost.", "Konto löschen?\r\nAlles weg."},
        {"&Checked:", "Geprüft:"},  // accelerator marks are dropped before the lookup
        {"&Options", "&Options"},   // an entry written with "&" never matches
        {"Empty", "Empty"},         // an empty translation keeps the English text
        {"a", "b=c"},               // the first "=" separates
        {"Unknown", "Unknown"},
        {"", ""},
        {"# comment", "# comment"},
    };
    // The English text follows a failed check so the failing case is named.
    for (auto& c : cases) EXPECT_EQ(t.Translate(c.english, 1), c.expected) << c.english;
    EXPECT_EQ(t.Translate("Checked:", 0), "Checked:");  // language 0 never translates
    // The reverse lookup also ignores case and drops the &. Text with no entry comes back with its
    // & dropped as well.
    EXPECT_EQ(t.TranslateToEnglish("&GEPRÜFT:"), "Checked:");
    EXPECT_EQ(t.TranslateToEnglish("&Nothing"), "Nothing");
    // TranslateDir picks the direction. With ToEnglish, index 0 still finds the English text.
    EXPECT_EQ(t.TranslateDir("Checked:", FromEnglish, 1), "Geprüft:");
    EXPECT_EQ(t.TranslateDir("Geprüft:", ToEnglish, 0), "Checked:");
}

TEST_F(Languages, CommentsOnlyAndCodePageFiles) {
    // A file holding only a comment and blank lines still loads, and its table is empty.
    TTranslator only = Load("# Checked:=Geprüft:\r\n\r\n   \r\n");
    EXPECT_TRUE(only.Strings().empty());
    EXPECT_EQ(only.Translate("Checked:", 1), "Checked:");
    // Once its byte order mark is dropped, a UTF-8 file keeps its bytes. A file that is not valid
    // UTF-8 is read as the Windows code page, so both files give the same UTF-8 result.
    TTranslator cp = Load("\xEF\xBB\xBFStatus=St\xC3\xA4tus\r\n");  // BOM dropped
    EXPECT_EQ(cp.Translate("Status", 1), "St\xC3\xA4tus");
    TTranslator ansi = Load("Status=St\xE4tus\r\n");  // Windows code page
    EXPECT_EQ(ansi.Translate("Status", 1), "St\xC3\xA4tus");
}

// Only .mvlang files count, listed by name without extension. The names Blank and LANGUAGE are
// left out, and a missing folder gives an empty list.
TEST_F(Languages, ListingLeavesOutBlankAndTemplateFiles) {
    Lang("Deutsch", "");
    Lang("Blank", "");
    Lang("LANGUAGE", "");
    Lang("Francais", "");
    dir.write("languages/readme.txt", "");
    EXPECT_EQ(FindLanguageFiles(dir.path()), (std::vector<std::string>{"Deutsch", "Francais"}));
    EXPECT_TRUE(FindLanguageFiles(dir.file("missing")).empty());
}

TEST_F(Languages, RescanKeepsTheActiveLanguageByName) {
    Lang("Deutsch", "");
    Lang("Francais", "");
    TOptionsRecord o;
    o.Languages = {"English", "Francais"};
    o.Language = 1;
    TTranslator t;
    // The list is rebuilt as English followed by the files found. Language then moves to the new
    // index of the same name, so Francais goes from 1 to 2.
    GetLanguages(dir.path(), o, t);
    EXPECT_EQ(o.Languages, (std::vector<std::string>{"English", "Deutsch", "Francais"}));
    EXPECT_EQ(o.Language, 2);
    // the active language's file is gone: English rather than another language
    o.Languages = {"English", "Italiano", "X", "Y"};
    o.Language = 1;
    // Italiano has no file, so the index falls back to 0, English. It does not stay at 1, which
    // would now name Deutsch.
    GetLanguages(dir.path(), o, t);
    EXPECT_EQ(o.Language, 0);
}

TEST_F(Languages, MissingFileKeepsThePreviousTable) {
    Lang("Deutsch", "Checked:=Geprüft:\n");
    TOptionsRecord o;
    o.Languages = {"English", "Deutsch", "Gone"};
    o.Language = 1;
    TTranslator t;
    // Reads the file for the active index and records that index in LastLanguage.
    t.ReadTranslateStrings(dir.path(), o);
    EXPECT_EQ(t.LastLanguage, 1);
    o.Language = 2;
    // Gone has no file. LastLanguage still moves to 2 while the Deutsch entries stay loaded, so
    // index 2 translates with them.
    t.ReadTranslateStrings(dir.path(), o);
    EXPECT_EQ(t.LastLanguage, 2);
    EXPECT_EQ(t.Translate("Checked:", 2), "Geprüft:");
}

TEST_F(Languages, EngineTranslatesItsStatusTexts) {
    Lang("Deutsch", "Not On-Line=Nicht verbunden\n");
    test::TempDir user;
    user.write("TelvoPop.ini", "[Languages]\nCount=1\nLanguage1=Deutsch\nActive=1\n");
    test::RecordingView view;
    view.online = false;
    Notifier engine(&view);
    // The ini is read from the user folder and the languages from the program folder. Active=1
    // over the stored list makes Deutsch active.
    engine.Load(user.path(), dir.path());
    EXPECT_EQ(engine.Lang.LastLanguage, 1);
    engine.Options.Online = true;
    auto acc = engine.AddAccount();
    // With the view reporting no connection, the check returns 0 and the status carries the
    // Deutsch text for Not On-Line.
    EXPECT_EQ(engine.CheckMail(1, true, true), 0);
    EXPECT_EQ(acc->Status, "Nicht verbunden");

    // no stored list: built from the folder, the active index kept
    user.write("TelvoPop.ini", "[Languages]\nCount=0\nActive=1\n");
    // Count=0 leaves no stored list, so the list comes from the folder and Active=1 is kept as the
    // index.
    Notifier fromFolder;
    fromFolder.Load(user.path(), dir.path());
    EXPECT_EQ(fromFolder.Options.Languages, (std::vector<std::string>{"English", "Deutsch"}));
    EXPECT_EQ(fromFolder.Options.Language, 1);
}

}  // namespace languages_test
}  // namespace telvo::notifier
