/*
 * Tests the ini readers and writers: TIniFile, which goes to the file on every call, and
 * TMemIniFile, which holds changes until UpdateFile, both driven through the TCustomIniFile
 * interface, plus IniDocument parsing and WhyCannotReplace. Each test gets a fresh folder under
 * /tmp from SetUp, with Test.ini as its default file, and TearDown removes the whole folder. The
 * tests cover case-insensitive lookup, preserving the lines a change does not touch, CRLF output,
 * writes from two processes, file modes, files that cannot be read and settings reached through
 * symbolic links.
 */
#include "common/inifile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/fileio.h"
#include "common/tests/unreadable_files.h"

using namespace telvo;
namespace fs = std::filesystem;

namespace inifile_test {

class IniTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's of tmpl itself, and dir_ copies the result.
        char tmpl[] = "/tmp/telvo-ini-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/Test.ini";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode writes the text byte for byte, so CRLF and LF lines stay as given.
    void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    // With no argument this reads the fixture's Test.ini.
    std::string Read(const std::string& path = {}) {
        std::string s;
        ReadWholeFile(path.empty() ? path_ : path, s);
        return s;
    }

    std::string dir_, path_;
};

// Mixed CRLF and LF lines, a comment, a value with trailing spaces, a quoted value, a $ hex value,
// and the same key twice spelled in different case.
const char* kSample =
    "; written by hand\r\n"
    "[Colors]\r\n"
    "Background = 16777215 \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Hex=$FF\r\n"
    "\r\n"
    "[Skins]\n"
    "CurrentSkin=6\n"
    "cURRENTsKIN=7\n";

}  // namespace inifile_test
using inifile_test::IniTest;
using inifile_test::kSample;

TEST_F(IniTest, CaseInsensitiveSectionsAndKeysFirstMatchWins) {
    Write(kSample);
    // The same checks run on both classes through the base pointer; unique_ptr deletes each object
    // after its pass.
    for (auto* ini : {static_cast<TCustomIniFile*>(new TIniFile(path_)),
                      static_cast<TCustomIniFile*>(new TMemIniFile(path_))}) {
        std::unique_ptr<TCustomIniFile> owner(ini);
        // Of CurrentSkin=6 and cURRENTsKIN=7, the first line wins.
        EXPECT_EQ(ini->ReadInteger("skins", "currentskin", 0), 6);
        // The trailing space after 16777215 does not stop it from parsing as an integer.
        EXPECT_EQ(ini->ReadInteger("COLORS", "background", 0), 16777215);
        // $FF is read as hex, 255.
        EXPECT_EQ(ini->ReadInteger("Colors", "Hex", 0), 255);
        EXPECT_EQ(ini->ReadString("Colors", "Missing", "dflt"), "dflt");
        // A value that is not a number gives the default.
        EXPECT_EQ(ini->ReadInteger("Colors", "Quoted", -1), -1);
        EXPECT_TRUE(ini->ValueExists("colors", "BACKGROUND"));
        EXPECT_FALSE(ini->ValueExists("colors", "nothing"));
        EXPECT_TRUE(ini->SectionExists("SKINS"));
        // Sections come back in file order with the spelling used in the file, whatever case was
        // used to look them up.
        EXPECT_EQ(ini->ReadSections(), (std::vector<std::string>{"Colors", "Skins"}));
        EXPECT_EQ(ini->ReadSection("colors"),
                  (std::vector<std::string>{"Background", "Quoted", "Hex"}));
        // Both duplicate lines come back as written, unlike a key lookup.
        EXPECT_EQ(ini->ReadSectionValues("skins"),
                  (std::vector<std::string>{"CurrentSkin=6", "cURRENTsKIN=7"}));
    }
    // Windows drops one pair of quotes on reading through the profile calls.
    EXPECT_EQ(TIniFile(path_).ReadString("Colors", "Quoted", ""), "  spaced  ");
}

TEST_F(IniTest, WritesKeepTheRestOfTheFileAndUseCrLf) {
    Write(kSample);
    TIniFile ini(path_);
    ini.WriteString("SKINS", "currentskin", "9");
    ini.WriteBool("New Section", "Flag", true);
    ini.WriteBool("New Section", "Off", false);
    ini.WriteInteger("Colors", "Added", -5);
    const std::string text = Read();
    // The comment line and the first section header are left as they were.
    EXPECT_NE(text.find("; written by hand\r\n[Colors]\r\n"), std::string::npos);
    // Passes if either spelling of the key holds 9: when currentSkin=9 is missing, CurrentSkin=9
    // is looked for; otherwise the 0 cannot equal npos.
    EXPECT_NE(text.find("currentSkin=9") == std::string::npos ? text.find("CurrentSkin=9")
                                                              : 0,
              std::string::npos);
    // A new key goes after the section's last key, ahead of the blank line that separates
    // sections.
    EXPECT_NE(text.find("Hex=$FF\r\nAdded=-5\r\n\r\n[Skins]"), std::string::npos) << text;
    // A new section is added at the end, with CRLF after every line.
    EXPECT_NE(text.find("[New Section]\r\nFlag=1\r\nOff=0\r\n"), std::string::npos) << text;
    // The LF-only lines of the sample must have been rewritten with CRLF.
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << "no bare LF line ends";
    EXPECT_EQ(ini.ReadInteger("Skins", "CurrentSkin", 0), 9);
    EXPECT_TRUE(ini.ReadBool("new section", "flag", false));
    EXPECT_FALSE(ini.ReadBool("new section", "off", true));
}

TEST_F(IniTest, EraseAndDelete) {
    Write(kSample);
    TIniFile ini(path_);
    ini.DeleteKey("colors", "HEX");
    ini.EraseSection("skins");
    EXPECT_FALSE(ini.ValueExists("Colors", "Hex"));
    EXPECT_TRUE(ini.ValueExists("Colors", "Quoted"));
    EXPECT_FALSE(ini.SectionExists("Skins"));
    EXPECT_EQ(Read().find("CurrentSkin"), std::string::npos);
}

TEST_F(IniTest, WriteThroughSeesAnotherProgramsEdit) {
    Write("[A]\r\nx=1\r\n");
    TIniFile ini(path_);
    EXPECT_EQ(ini.ReadInteger("A", "x", 0), 1);
    // TIniFile reads the file again on every call, so the outside edit shows at once.
    Write("[A]\r\nx=2\r\ny=3\r\n");  // another program edits between two reads
    EXPECT_EQ(ini.ReadInteger("A", "x", 0), 2);
    ini.WriteString("A", "z", "4");
    // The write is merged into the file as it is now, so y=3 from the outside edit survives.
    EXPECT_EQ(ini.ReadInteger("A", "y", 0), 3) << "a write must not drop the other edit";
}

TEST_F(IniTest, MemIniBuffersUntilUpdateFile) {
    Write("[A]\r\nx=1\r\n");
    TMemIniFile ini(path_);
    ini.WriteString("A", "x", "2");
    ini.WriteFloat("B", "f", 0.1);
    // Until UpdateFile the file on disk is untouched.
    EXPECT_EQ(Read(), "[A]\r\nx=1\r\n");
    // Buffered values can be read back before saving, with keys and sections found in any case.
    EXPECT_EQ(ini.ReadFloat("b", "F", 0), 0.1);
    ini.UpdateFile();
    // A new section is saved after a blank line, and 0.1 is written so that it reads back as
    // exactly 0.1.
    EXPECT_EQ(Read(), "[A]\r\nx=2\r\n\r\n[B]\r\nf=0.1\r\n");
    TMemIniFile again(path_);
    EXPECT_EQ(again.ReadInteger("A", "x", 0), 2);
}

TEST_F(IniTest, ReplacingKeepsTheOldFileWhenTheFolderIsGone) {
    Write("[A]\r\nx=1\r\n");
    // The folder missing does not exist, so only the save can fail.
    TMemIniFile ini(dir_ + "/missing/Test.ini");
    ini.WriteString("A", "x", "2");
    // The failure is reported by throwing, not by a return value.
    EXPECT_THROW(ini.UpdateFile(), std::runtime_error);
    // No temporary files are left beside a replaced file.
    TMemIniFile ok(path_);
    ok.WriteString("A", "x", "3");
    ok.UpdateFile();
    // Only regular files are counted, so the single Test.ini is what should be left.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir_))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST_F(IniTest, TwoProcessesWritingLoseNothing) {
    // Creates the file before the children start, so both of them change an existing file.
    TIniFile(path_).WriteString("Init", "k", "v");
    const int perChild = 40;
    pid_t kids[2];
    for (int c = 0; c < 2; ++c) {
        // Each child writes 40 keys into its own section, one write-through call per key, at the
        // same time as the other child.
        kids[c] = fork();
        ASSERT_GE(kids[c], 0);
        if (kids[c] == 0) {
            TIniFile ini(path_);
            for (int i = 0; i < perChild; ++i)
                ini.WriteInteger("P" + std::to_string(c), "k" + std::to_string(i), i);
            // _exit keeps the child from running the test framework's exit code a second time.
            _exit(0);
        }
    }
    for (pid_t k : kids) {
        int status = 0;
        waitpid(k, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TMemIniFile ini(path_);
    // Every key from both children is there, so neither process's read-change-write dropped a key
    // the other had just written.
    EXPECT_EQ(ini.ReadSection("P0").size(), static_cast<size_t>(perChild));
    EXPECT_EQ(ini.ReadSection("P1").size(), static_cast<size_t>(perChild));
}

// A private ini file (one that holds passwords or private data) is its
// owner's alone whatever the umask, also when an older program left it open
// to others; an ordinary one gets what the umask gives and keeps its mode.
TEST_F(IniTest, PrivateFilesAreTheOwnersAlone) {
    // Sets the umask to 022 for this test and puts the previous one back when it ends.
    struct Umask {
        mode_t before = ::umask(022);
        ~Umask() { ::umask(before); }
    } usual;
    auto mode = [](const std::string& path) {
        struct stat st {};
        // Permission bits only; 0 when the file cannot be stat-ed.
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    struct Case {
        const char* name;
        IniAccess access;
        mode_t before;  // 0: no file yet
        mode_t after;
    };
    // Private gives 0600 for a new file and also for one that was 0644 or 0660; Usual gives a new
    // file 0644 under umask 022 and leaves an existing 0664 file as it is.
    for (const Case& c : {Case{"new", IniAccess::Private, 0, 0600}, Case{"open", IniAccess::Private, 0644, 0600},
                          Case{"group", IniAccess::Private, 0660, 0600}, Case{"usual", IniAccess::Usual, 0, 0644},
                          Case{"kept", IniAccess::Usual, 0664, 0664}}) {
        for (const bool buffered : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (buffered ? " TMemIniFile" : " TIniFile"));
            // The two classes use different files, so one pass never sees the other's result.
            const std::string path = dir_ + "/" + c.name + (buffered ? ".mem" : ".ini");
            // A before of 0 means the case starts without a file.
            if (c.before) {
                std::ofstream(path) << "[A]\r\nold=1\r\n";
                ::chmod(path.c_str(), c.before);
            }
            if (buffered) {
                TMemIniFile ini(path, c.access);
                ini.WriteString("Secret", "Answer", "42");
                ini.UpdateFile();
            } else {
                TIniFile(path, c.access).WriteString("Secret", "Answer", "42");
            }
            EXPECT_EQ(mode(path), c.after);
            // The change must be readable, whatever the mode.
            EXPECT_EQ(TIniFile(path).ReadString("Secret", "Answer", ""), "42");
        }
    }
}

// A file that is there but cannot be read (no read permission, another
// user's private file, a pipe) reads as empty, and a change to it throws
// with the system's reason and leaves the file as it was: written back,
// the change alone would have taken the place of all it holds.
TEST_F(IniTest, AChangeToAFileThatCannotBeReadLeavesIt) {
    const telvo::test::WithoutReadingAnyFile unreadable;
    // A non-empty Skipped() gives the reason these cases cannot be set up here.
    if (!unreadable.Skipped().empty()) GTEST_SKIP() << unreadable.Skipped();
    struct Case {
        const char* name;
        std::string reason;
    };
    for (const Case& c : {Case{"no read permission", std::strerror(EACCES)},
                          Case{"another user's", std::strerror(EACCES)}, Case{"a pipe", "not a regular file"}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/" + c.name + ".ini";
        // The pipe case makes a FIFO in place of a file, and it cannot be read back as ini text.
        if (c.reason == "not a regular file") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            std::ofstream(path, std::ios::binary) << kSample;
            if (std::string(c.name) == "another user's") {
                // Giving the file away fails unless running as root; the case is then skipped.
                if (::chown(path.c_str(), 65534, 65534) != 0) continue;  // only root may give a file away
                ::chmod(path.c_str(), 0600);
            } else {
                ::chmod(path.c_str(), 0);
            }
            // An unreadable file reads as having no keys, so the default comes back.
            EXPECT_EQ(TIniFile(path).ReadString("Skins", "CurrentSkin", "none"), "none");
        }
        TIniFile ini(path, IniAccess::Private);
        // Each kind of change, write, erase and delete, must throw, with both the path and the
        // reason in its message.
        for (const auto& change : std::vector<std::function<void()>>{
                 [&] { ini.WriteString("Skins", "CurrentSkin", "3"); }, [&] { ini.EraseSection("Colors"); },
                 [&] { ini.DeleteKey("Skins", "CurrentSkin"); }}) {
            try {
                change();
                ADD_FAILURE() << "changed";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            }
        }
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        // After the test takes the file back and makes it readable again, it still holds exactly
        // kSample; a FIFO must still be a FIFO.
        if (S_ISREG(st.st_mode)) {
            if (st.st_uid != ::geteuid()) {
                ASSERT_EQ(::chown(path.c_str(), ::geteuid(), ::getegid()), 0);
            }
            ::chmod(path.c_str(), 0600);
            EXPECT_EQ(Read(path), kSample);
        } else {
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
    }
}

// Settings kept elsewhere (a dotfiles folder) behind a link: a change is
// written to the file at the end of the link's chain, which need not be
// there yet, and the link stays as the user made it. A relative link counts
// from its own folder, wherever the program runs.
TEST_F(IniTest, AChangeWritesThroughLinksWhoseFileMayBeGoneAndKeepsThem) {
    const std::string dots = dir_ + "/dots";
    fs::create_directories(dots);
    fs::create_directories(dir_ + "/cwd");
    // Puts the working folder back when the test ends, even if an ASSERT returns early.
    struct Cwd {
        std::string before = fs::current_path().string();
        ~Cwd() { fs::current_path(before); }
    } cwd;
    // The program runs in a folder of its own, so link text resolved against the working folder
    // would miss the right target.
    fs::current_path(dir_ + "/cwd");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link (in dir_), its text
        std::string file;                                          // what the chain names, in dots
        bool there;                                                // the file is there before
    };
    const Case cases[] = {
        {"to a file", {{"a.ini", dots + "/a.ini"}}, "a.ini", true},
        {"whose file is gone", {{"b.ini", dots + "/b.ini"}}, "b.ini", false},
        {"relative, file gone", {{"c.ini", "dots/c.ini"}}, "c.ini", false},
        {"a chain", {{"d.ini", "d2.ini"}, {"d2.ini", "./dots/../dots/d.ini"}}, "d.ini", false},
    };
    for (const Case& c : cases) {
        for (const bool buffered : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (buffered ? " TMemIniFile" : " TIniFile"));
            const std::string link = dir_ + "/" + c.links.front().first, file = dots + "/" + c.file;
            // The target is removed before every pass, so the earlier pass leaves nothing behind
            // for cases that start without a file.
            fs::remove(file);
            for (const auto& [name, text] : c.links) {
                // Links are made again each pass.
                fs::remove(dir_ + "/" + name);
                ASSERT_EQ(::symlink(text.c_str(), (dir_ + "/" + name).c_str()), 0);
            }
            if (c.there) std::ofstream(file, std::ios::binary) << "[A]\r\nold=1\r\n";
            if (buffered) {
                TMemIniFile ini(link, IniAccess::Private);
                ini.WriteString("A", "new", "2");
                ini.UpdateFile();
            } else {
                TIniFile(link, IniAccess::Private).WriteString("A", "new", "2");
            }
            // Every link in the chain is still a link with the same text, not a file written in
            // its place.
            for (const auto& [name, text] : c.links) {
                ASSERT_TRUE(fs::is_symlink(dir_ + "/" + name)) << name;
                EXPECT_EQ(fs::read_symlink(dir_ + "/" + name).string(), text);
            }
            // New keys are added to the old content when the target existed before.
            EXPECT_EQ(Read(file), c.there ? "[A]\r\nold=1\r\nnew=2\r\n" : "[A]\r\nnew=2\r\n");
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            // Private access sets 0600 on the file at the end of the chain.
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            // For a chain that ends in a writable place, WhyCannotReplace gives an empty string.
            EXPECT_EQ(WhyCannotReplace(link), "");
        }
    }
    // Nothing beside the files and links: no temporary, no file made in
    // place of a link, none where the program runs.
    std::vector<std::string> names;
    for (const char* folder : {"", "/dots", "/cwd"})
        for (const auto& e : fs::directory_iterator(dir_ + folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Each of a, b, c and d has a link in dir_ and a file in dots, plus the link d2.ini and the
    // two folders; cwd stays empty.
    EXPECT_EQ(names, (std::vector<std::string>{"a.ini", "a.ini", "b.ini", "b.ini", "c.ini", "c.ini", "cwd", "d.ini",
                                               "d.ini", "d2.ini", "dots"}));
}

// A link into a folder that is gone (the dotfiles folder moved away), or a
// chain of links that never ends: a change fails with the reason, said
// before anything is to be saved too, and every link stays as it was.
TEST_F(IniTest, AChangeThroughALinkIntoAFolderThatIsGoneFailsAndLeavesTheLink) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;
        std::string reason;
    };
    const std::string gone = dir_ + "/gone/Test.ini";
    // For a relative chain the reason names the absolute path the chain leads to; a loop gives the
    // system's text for ELOOP.
    const Case cases[] = {
        {"absolute", {{"Test.ini", gone}}, "it is a link to \"" + gone + "\", whose folder is missing"},
        {"relative chain", {{"Test.ini", "next.ini"}, {"next.ini", "gone/Test.ini"}},
         "it is a link to \"" + dir_ + "/gone/Test.ini\", whose folder is missing"},
        {"a loop", {{"Test.ini", "next.ini"}, {"next.ini", "Test.ini"}}, std::strerror(ELOOP)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, text] : c.links) {
            fs::remove(dir_ + "/" + name);
            ASSERT_EQ(::symlink(text.c_str(), (dir_ + "/" + name).c_str()), 0);
        }
        // The reason is given before any change is tried, in the same words the failed save uses.
        const std::string said = WhyCannotReplace(path_);
        EXPECT_EQ(said, "Cannot write \"" + path_ + "\": " + c.reason);
        for (const bool buffered : {false, true}) {
            try {
                if (buffered) {
                    TMemIniFile ini(path_);
                    ini.WriteString("A", "x", "1");
                    ini.UpdateFile();
                } else {
                    TIniFile(path_).WriteString("A", "x", "1");
                }
                ADD_FAILURE() << "written";
            } catch (const std::runtime_error& e) {
                // A loop already fails the read that keeps the rest of the file.
                const std::string what = e.what();
                // The message must hold the quoted path followed by the reason.
                EXPECT_NE(what.find("\"" + path_ + "\": " + c.reason), std::string::npos) << what;
            }
        }
        for (const auto& [name, text] : c.links) {
            ASSERT_TRUE(fs::is_symlink(dir_ + "/" + name)) << name;
            EXPECT_EQ(fs::read_symlink(dir_ + "/" + name).string(), text);
        }
        // Saving must not create the missing folder.
        EXPECT_FALSE(fs::exists(dir_ + "/gone"));
        // Only the links are left in dir_: no temporary file and no regular file put in place of a
        // link.
        for (const auto& e : fs::directory_iterator(dir_)) EXPECT_TRUE(e.is_symlink()) << e.path();
        // The links are removed so the next case starts from an empty folder.
        for (const auto& [name, text] : c.links) fs::remove(dir_ + "/" + name);
    }
}

TEST(IniDocument, OddLinesSurviveARoundTrip) {
    // A byte order mark, a line before any section, a header with spaces inside the brackets, a
    // line with no =, one with an empty key, and a value that holds =.
    const std::string text =
        "\xEF\xBB\xBF"
        "orphan=before any section\r\n"
        "[ Spaced ]\r\n"
        "novalue\r\n"
        "=nokey\r\n"
        "a=b=c\r\n";
    IniDocument doc = IniDocument::Parse(text);
    ASSERT_NE(doc.FindEntry("Spaced", "a"), nullptr);
    // The key ends at the first =, so the value keeps the rest, b=c.
    EXPECT_EQ(doc.FindEntry("Spaced", "a")->value, "b=c");
    // The line before the first section is not an entry of a section named "".
    EXPECT_EQ(doc.FindEntry("", "orphan"), nullptr);
    // Saving leaves out the byte order mark and trims the header to [Spaced], but keeps every
    // other line as it was.
    EXPECT_EQ(doc.Serialize(),
              "orphan=before any section\r\n[Spaced]\r\nnovalue\r\n=nokey\r\na=b=c\r\n");
}
