#include "foldergadget.h"

#include <gtest/gtest.h>

#include <set>

namespace telvo::gadgets {
namespace {

TEST(FolderGadget, LayoutKeysReadAndWriteBack) {
    GadgetKeys keys;
    keys.Set("Path", "/home/u/Notes/Work");
    keys.Set("BasePath", "/home/u/Notes");
    keys.Set("ViewStyle", 7);
    FolderSettings s = FolderSettings::Read(keys);
    EXPECT_EQ(s.viewStyle, 1);  // outside 0-3: small icons
    EXPECT_EQ(s.FolderToOpen("/default"), "/home/u/Notes");
    s.basePath.clear();
    EXPECT_EQ(s.FolderToOpen("/default"), "/home/u/Notes/Work");
    s.path = "  ";
    EXPECT_EQ(s.FolderToOpen("/default"), "/default");
    EXPECT_EQ(FolderSettings::Read(GadgetKeys{}).viewStyle, 0);  // a missing style is 0
    s = {"/p", "/b", 3};
    GadgetKeys out;
    s.Write(out);
    const std::vector<GadgetKeys::Entry> want{{"Path", "/p"}, {"BasePath", "/b"}, {"ViewStyle", "3"}};
    EXPECT_EQ(out.Entries(), want);
}

TEST(FolderGadget, DoubleClicksPerKind) {
    const ClickTarget empty{};
    const ClickTarget folder{false, true, "Work"};
    auto file = [](const char* name) { return ClickTarget{false, false, name}; };
    struct Case {
        const FolderRules& rules;
        ClickTarget target;
        DoubleClick want;
    };
    const Case cases[] = {
        {kNotesRules, empty, DoubleClick::NewItem},
        {kTemplatesRules, empty, DoubleClick::NewItem},
        {kKeysRules, empty, DoubleClick::NewItem},
        {kApplicationsRules, empty, DoubleClick::Nothing},
        {kNotesRules, file("note.TXT"), DoubleClick::OpenInEditor},  // the extension test ignores case
        {kNotesRules, file("New Note0.rtf"), DoubleClick::OpenInEditor},
        {kTemplatesRules, file("reply.txt"), DoubleClick::OpenInEditor},
        {kApplicationsRules, file("readme.txt"), DoubleClick::OpenInEditor},
        {kKeysRules, file("bank.txt"), DoubleClick::OpenAsUsual},  // keys hand every file to the desktop
        {kNotesRules, file("letter.odt"), DoubleClick::OpenAsUsual},
        {kNotesRules, file("rtf"), DoubleClick::OpenAsUsual},  // no extension
        {kApplicationsRules, file("telvozip.desktop"), DoubleClick::RunEntry},
        {kNotesRules, file("telvozip.desktop"), DoubleClick::OpenAsUsual},
        {kApplicationsRules, folder, DoubleClick::OpenAsUsual},
        {kNotesRules, folder, DoubleClick::OpenAsUsual},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideDoubleClick(c.rules, c.target), c.want) << c.rules.caption << " " << c.target.name;
}

TEST(FolderGadget, TheKindsDifferAsTheTableSays) {
    EXPECT_STREQ(kApplicationsRules.defaultFolder, "Favorites");
    EXPECT_STREQ(kKeysRules.defaultFolder, "Folders/Keys");
    EXPECT_STREQ(kNotesRules.defaultFolder, "Folders/Notes");
    EXPECT_STREQ(kTemplatesRules.defaultFolder, "Folders/Templates");
    EXPECT_EQ(kApplicationsRules.creationViewStyle, 2);
    EXPECT_EQ(kNotesRules.creationViewStyle, 1);
    EXPECT_STREQ(kKeysRules.upStopField, "LinksPath1");
    EXPECT_STREQ(kNotesRules.upStopField, "LinksPath2");
    EXPECT_STREQ(kTemplatesRules.upStopField, "LinksPath3");
    EXPECT_STREQ(kApplicationsRules.upStopField, "favPath1");
    EXPECT_STREQ(kKeysRules.helpTopic, "");
}

TEST(FolderGadget, UpStopsAtTheStopFolderHoweverItIsWritten) {
    struct Case {
        const char* current;
        const char* stop;
        bool up;
    };
    const Case cases[] = {
        {"/home/u/Notes", "/home/u/Notes", false},
        {"/home/u/Notes/", "/home/u/Notes", false},
        {"/home/u//Notes", "/home/u/Notes/", false},
        {"/home/u/./Notes", "/home/u/x/../Notes", false},
        {"/home/u/Notes/Work", "/home/u/Notes", true},
        {"/home/u/notes", "/home/u/Notes", true},  // letter case names another folder
        {"/home/u/Notes", "", true},
        {"/", "", false},
        {"/", "/home", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MayGoUp(c.current, c.stop), c.up) << c.current << " | " << c.stop;
    EXPECT_EQ(ParentFolder("/home/u/Notes/"), "/home/u");
    EXPECT_EQ(ParentFolder("/home"), "/");
    EXPECT_EQ(ParentFolder("/"), "/");
}

TEST(FolderGadget, NewNotesAndDocumentsTakeTheFirstFreeNumber) {
    std::set<std::string> files{"/n/New Note0.rtf", "/n/New Note1.rtf", "/n/New Spreadsheet0.xls"};
    auto exists = [&](const std::string& p) { return files.count(p) > 0; };
    EXPECT_EQ(NewNoteName("/n", exists), "/n/New Note2.rtf");
    EXPECT_EQ(NewNoteName("/n/", exists), "/n/New Note2.rtf");
    EXPECT_EQ(NewDocumentName("/n", "Spreadsheet", ".xls", exists), "/n/New Spreadsheet1.xls");
    EXPECT_EQ(NewDocumentName("/n", "Text", ".doc", exists), "/n/New Text0.doc");
    EXPECT_EQ(NewDocumentName("/n", "..", ".doc", exists), std::nullopt);
    // 0 to 10000 all taken: nothing.
    EXPECT_EQ(NewNoteName("/full", [](const std::string&) { return true; }), std::nullopt);
    int asked = 0;
    EXPECT_EQ(NewNoteName("/n", [&](const std::string& p) { return ++asked, p != "/n/New Note10000.rtf"; }),
              "/n/New Note10000.rtf");
    EXPECT_EQ(asked, 10001);
}

TEST(FolderGadget, TypedNamesForKeysAndTemplates) {
    struct Case {
        bool key;
        const char* typed;
        std::optional<std::string> name;
        bool refused;
    };
    const Case cases[] = {
        {true, "Bank", "Bank.url", false},
        {true, "Bank.URL", "Bank.URL", false},  // any case holds the extension
        {true, " Bank ", " Bank .url", false},   // used as typed
        {true, "   ", std::nullopt, false},
        {true, "", std::nullopt, false},
        {true, "../Bank", std::nullopt, true},
        {true, "a/b", std::nullopt, true},
        {true, "a\\b", std::nullopt, true},
        {true, "..", std::nullopt, true},
        {true, "my..bank", std::nullopt, true},
        {false, "Reminder.TXT", "Reminder.TXT.txt", false},  // the template test is exact
        {false, "notes.txt.bak", "notes.txt.bak", false},
        {false, "reply", "reply.txt", false},
        {false, "../../.bashrc", std::nullopt, true},
        {false, " ", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const NameAnswer a = c.key ? KeyFileName(c.typed) : TemplateFileName(c.typed);
        EXPECT_EQ(a.name, c.name) << c.typed;
        EXPECT_EQ(!a.refusal.empty(), c.refused) << c.typed;
    }
}

TEST(FolderGadget, TextDragNeedsExactlyOneTextFile) {
    EXPECT_EQ(TextDragRefusal({}), "No file selected.");
    EXPECT_EQ(TextDragRefusal({"/a.txt", "/b.txt"}), "Please select only 1 text file");
    EXPECT_EQ(TextDragRefusal({"/a.rtf"}), "Please select a text file");
    EXPECT_EQ(TextDragRefusal({"/a.TXT"}), "");
}

TEST(FolderGadget, TheEditorGetsThePathAsOneArgument) {
    const ProgramCall call = EditorCall("/opt/telvo", "/home/u/My Notes/New Note0.rtf");
    EXPECT_EQ(call.program, "/opt/telvo/telvoeditor");
    EXPECT_EQ(call.args, std::vector<std::string>{"/home/u/My Notes/New Note0.rtf"});
}

}  // namespace
}  // namespace telvo::gadgets
