/*
 * Checks the folder helpers against a per-test root that PlatformTest provides: XDG data folders,
 * the user and program folders, the private per-user temp folder, temp files, atomic writes and
 * the trash. Environment variables are set per case and read back through the functions. Several
 * checks look at permission bits with lstat, and the trash tests read back the .trashinfo files
 * written beside the moved files.
 */
#include "platform/folders.h"

#include "test_env.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace telvo::platform {
namespace {

using testing::PlatformTest;
using testing::WriteText;

class FoldersTest : public PlatformTest {};

// lstat looks at a link itself, not its target; only the permission bits are kept, so 0700 can be
// compared directly.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST_F(FoldersTest, AppDataFolderFollowsXdgDataHome) {
    struct Case {
        // A relative value, like an unset one, must fall back to the home-based default.
        const char* value;  // nullptr: unset
        std::string expected;
    };
    const Case cases[] = {
        {"/srv/data", "/srv/data/"},
        {"/srv/data/", "/srv/data/"},
        {"relative/path", root_ + "home/.local/share/"},  // relative values are ignored
        {nullptr, root_ + "home/.local/share/"},
    };
    for (const auto& c : cases) {
        if (c.value)
            ::setenv("XDG_DATA_HOME", c.value, 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(AppDataFolder(), c.expected) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(FoldersTest, UserFolderIsCreated) {
    EXPECT_EQ(UserFolder(), root_ + "data/Telvo/");
    EXPECT_TRUE(DirectoryExists(root_ + "data/Telvo"));
}

TEST_F(FoldersTest, ProgramFolderOverridesAndDefault) {
    SetProgramFolder("/opt/telvo");
    EXPECT_EQ(ProgramFolder(), "/opt/telvo/");
    // An empty override falls back to the variable and then to the executable's folder, which the
    // rest of this test checks in turn.
    SetProgramFolder("");

    const char* set = std::getenv("TELVO_PROGRAM_DIR");
    const std::string saved = set ? set : "";
    ::setenv("TELVO_PROGRAM_DIR", "/usr/lib/telvo", 1);
    EXPECT_EQ(ProgramFolder(), "/usr/lib/telvo/");
    ::unsetenv("TELVO_PROGRAM_DIR");

    // The folder of this test executable.
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(ProgramFolder(), exe.substr(0, exe.rfind('/') + 1));
    // The variable is restored only when it was set before the test.
    if (set) ::setenv("TELVO_PROGRAM_DIR", saved.c_str(), 1);
}

TEST_F(FoldersTest, TempFolderIsPrivate) {
    std::string folder = TempFolder();
    EXPECT_EQ(folder, root_ + "tmp/telvo-" + std::to_string(::geteuid()) + "/");
    EXPECT_EQ(ModeOf(folder), 0700u);
}

// A folder of ours with mode 0755 is kept but narrowed to 0700.
TEST_F(FoldersTest, TempFolderTightensOwnFolderMode) {
    std::string folder = root_ + "tmp/telvo-" + std::to_string(::geteuid());
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(TempFolder(), folder + "/");
    EXPECT_EQ(ModeOf(folder), 0700u);
}

TEST_F(FoldersTest, TempFolderRefusesLinkAndForeignFolder) {
    std::string name = root_ + "tmp/telvo-" + std::to_string(::geteuid());
    ASSERT_EQ(::mkdir(Path("elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(Path("elsewhere").c_str(), name.c_str()), 0);
    std::string folder = TempFolder();
    EXPECT_NE(folder, name + "/");
    // A link under the expected name is refused; the folder used instead starts with that name and
    // a '-'.
    EXPECT_EQ(folder.rfind(name + "-", 0), 0u) << folder;
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(TempFolder(), folder);  // stays the same for the process

    // Only root can create a folder owned by another user (uid 65534 here) to check that such a
    // folder is refused too.
    if (::geteuid() == 0) {  // a folder of someone else's under the name
        ASSERT_EQ(::unlink(name.c_str()), 0);
        ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
        ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
        EXPECT_NE(TempFolder(), name + "/");
    }
}

TEST_F(FoldersTest, CreateTempFileMakesDistinctEmptyFiles) {
    std::string a = CreateTempFile("mail", ".eml");
    std::string b = CreateTempFile("mail", ".eml");
    EXPECT_NE(a, b);
    for (const auto& f : {a, b}) {
        EXPECT_EQ(f.rfind(TempFolder() + "mail", 0), 0u) << f;
        EXPECT_EQ(f.substr(f.size() - 4), ".eml");
        EXPECT_TRUE(FileExists(f));
        EXPECT_EQ(ReadFile(f), "");
        EXPECT_EQ(ModeOf(f), 0600u);
    }
    // A prefix holding a path separator must not reach outside the temp folder.
    EXPECT_THROW(CreateTempFile("../escape"), std::invalid_argument);
}

TEST_F(FoldersTest, WriteFileAtomicReplacesAndKeepsMode) {
    std::string file = Path("settings.ini");
    WriteFileAtomic(file, "one");
    EXPECT_EQ(ReadFile(file), "one");
    ::chmod(file.c_str(), 0640);
    // Six bytes including a NUL, CR, LF and 0xff: the write must be binary-exact.
    std::string binary("a\0b\r\n\xff", 6);
    WriteFileAtomic(file, binary);
    EXPECT_EQ(ReadFile(file), binary);
    EXPECT_EQ(ModeOf(file), 0640u);
    // No temporary file is left beside it.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(root_)) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
}

TEST_F(FoldersTest, WriteFileAtomicThroughLinkKeepsLink) {
    WriteText(Path("real.txt"), "old");
    ASSERT_EQ(::symlink(Path("real.txt").c_str(), Path("link.txt").c_str()), 0);
    // Writing through a link replaces the target's content and leaves the link in place.
    WriteFileAtomic(Path("link.txt"), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.txt")));
    EXPECT_EQ(ReadFile(Path("real.txt")), "new");
}

TEST_F(FoldersTest, WriteFileAtomicFailuresThrowAndLeaveOldFile) {
    // A failed write does not create the missing parent folders.
    EXPECT_THROW(WriteFileAtomic(Path("missing/dir/file"), "x"), std::runtime_error);
    EXPECT_FALSE(DirectoryExists(Path("missing")));
    ForceDirectories(Path("folder"));
    EXPECT_THROW(WriteFileAtomic(Path("folder"), "x"), std::runtime_error);
    EXPECT_TRUE(DirectoryExists(Path("folder")));
    EXPECT_THROW(ReadFile(Path("nothing")), std::runtime_error);
}

TEST_F(FoldersTest, ExistsAndForceDirectories) {
    EXPECT_TRUE(ForceDirectories(Path("a/b/c/")));
    EXPECT_TRUE(DirectoryExists(Path("a/b/c")));
    EXPECT_FALSE(FileExists(Path("a/b")));  // a folder is not a file
    WriteText(Path("a/file"), "x");
    EXPECT_TRUE(FileExists(Path("a/file")));
    EXPECT_FALSE(DirectoryExists(Path("a/file")));
    // A path through a regular file cannot be made into folders.
    EXPECT_FALSE(ForceDirectories(Path("a/file/sub")));
}

class TrashTest : public PlatformTest {
protected:
    std::string Trash(const std::string& rel) const { return root_ + "data/Trash/" + rel; }
};

TEST_F(TrashTest, MovesFileAndWritesInfo) {
    ForceDirectories(Path("docs"));
    WriteText(Path("docs/my report%.txt"), "content");
    // The "./" in the source path must not appear in the recorded Path.
    ASSERT_TRUE(MoveToTrash(Path("docs/./my report%.txt")));
    EXPECT_FALSE(FileExists(Path("docs/my report%.txt")));
    EXPECT_EQ(ReadFile(Trash("files/my report%.txt")), "content");
    std::string info = ReadFile(Trash("info/my report%.txt.trashinfo"));
    // The Path is percent-encoded: the space becomes %20 and the '%' becomes %25.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + root_ + "docs/my%20report%25.txt\nDeletionDate=", 0),
              0u)
        << info;
    // DeletionDate=YYYY-MM-DDThh:mm:ss
    auto date = info.substr(info.find("DeletionDate=") + 13);
    // "YYYY-MM-DDThh:mm:ss" has 19 characters, plus the closing newline gives 20.
    EXPECT_EQ(date.size(), 20u);
    EXPECT_EQ(date[10], 'T');
    EXPECT_EQ(ModeOf(root_ + "data/Trash"), 0700u);
}

TEST_F(TrashTest, SameNameGetsNumberedAndFoldersMove) {
    for (int i = 0; i < 3; ++i) {
        WriteText(Path("a.txt"), std::to_string(i));
        ASSERT_TRUE(MoveToTrash(Path("a.txt")));
    }
    EXPECT_EQ(ReadFile(Trash("files/a.txt")), "0");
    // A repeated name is numbered from 2, placed before the extension.
    EXPECT_EQ(ReadFile(Trash("files/a.2.txt")), "1");
    EXPECT_EQ(ReadFile(Trash("files/a.3.txt")), "2");
    EXPECT_TRUE(FileExists(Trash("info/a.3.txt.trashinfo")));

    ForceDirectories(Path("folder/sub"));
    ASSERT_TRUE(MoveToTrash(Path("folder")));
    EXPECT_TRUE(DirectoryExists(Trash("files/folder/sub")));
}

TEST_F(TrashTest, MissingFileFailsWithoutInfo) {
    EXPECT_FALSE(MoveToTrash(Path("nothing.txt")));
    EXPECT_FALSE(FileExists(Trash("info/nothing.txt.trashinfo")));
}

TEST_F(TrashTest, OtherVolumeUsesItsOwnTrashWithRelativePath) {
    struct stat shm {}, data {};
    // Skipped unless /dev/shm is writable and on a different device from the data folder.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(Path("data").c_str(), &data) != 0 ||
        shm.st_dev == data.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable volume";
    std::string dir = "/dev/shm/telvo-trash-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    std::string name = dir.substr(dir.rfind('/') + 1);
    // The mkdtemp suffix makes the file name unique, since the volume trash is shared with other
    // processes.
    std::string file = name + ".txt";  // unique: the trash is shared
    WriteText(dir + "/" + file, "x");

    bool moved = MoveToTrash(dir + "/" + file);
    std::string trash = "/dev/shm/.Trash-" + std::to_string(::geteuid());
    std::string infoFile = trash + "/info/" + file + ".trashinfo";
    std::string info = FileExists(infoFile) ? ReadFile(infoFile) : "";
    bool inFiles = FileExists(trash + "/files/" + file);
    // Leave the shared volume as it was.
    ::unlink((trash + "/files/" + file).c_str());
    ::unlink(infoFile.c_str());
    std::filesystem::remove_all(dir);

    EXPECT_TRUE(moved);
    EXPECT_TRUE(inFiles);
    // In a volume trash the Path is relative to the volume top, here the folder and file under
    // /dev/shm.
    EXPECT_NE(info.find("\nPath=" + name + "/" + file + "\n"), std::string::npos) << info;
    // The home trash must not have been used for a file on another volume.
    EXPECT_FALSE(DirectoryExists(root_ + "data/Trash/files"));
}

}  // namespace
}  // namespace telvo::platform
