// Test entry shared by every test program: fills in the environment the
// tests expect when ctest (or a developer running the binary by hand) did
// not set it, then runs GoogleTest.
//
// Every run gets private folders for what the code under test writes on its
// own account: the temporary folder (TMPDIR, and GoogleTest's TEST_TMPDIR),
// the data, cache and settings folders (XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_CONFIG_HOME). They
// are removed when the run ends, so nothing reaches the user's folders or the
// per-user temporary folder that the programs share, whatever a test forgets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateFolders {
public:
    PrivateFolders() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = (base && base[0] == '/' ? std::string(base) : std::string("/tmp")) + "/telvo-test-XXXXXX";
        if (!::mkdtemp(tmpl.data())) return;
        root_ = tmpl;
        namespace fs = std::filesystem;
        // Others may pass through to what a test opens to them (the mail
        // server's processes run as nobody), but list nothing.
        constexpr auto kPassable = fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec;
        fs::permissions(root_, kPassable);
        for (const auto& [variable, folder] : {std::pair{"TMPDIR", "tmp"}, std::pair{"TEST_TMPDIR", "tmp"},
                                               std::pair{"XDG_DATA_HOME", "data"},
                                               std::pair{"XDG_CACHE_HOME", "cache"},
                                               std::pair{"XDG_CONFIG_HOME", "config"}}) {
            const std::string path = root_ + "/" + folder;
            fs::create_directories(path);
            fs::permissions(path, std::string(folder) == "tmp" ? kPassable : fs::perms::owner_all);
            setenv(variable, path.c_str(), 1);
        }
    }
    ~PrivateFolders() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    PrivateFolders(const PrivateFolders&) = delete;
    PrivateFolders& operator=(const PrivateFolders&) = delete;

private:
    std::string root_;
};

}  // namespace

// The tests expect the same output from the code under test and from the
// tools they run on every machine, whatever the user's locale, language or
// tool defaults say. The locales installed still differ (a tool may switch to
// one of its own accord): the fixtures see to that.
static void NeutralEnvironment() {
    for (const char* variable :
         {"LANGUAGE", "LC_ALL", "LC_ADDRESS", "LC_COLLATE", "LC_CTYPE", "LC_IDENTIFICATION", "LC_MEASUREMENT",
          "LC_MESSAGES", "LC_MONETARY", "LC_NAME", "LC_NUMERIC", "LC_PAPER", "LC_TELEPHONE", "LC_TIME",
          // the default options of the archivers and compressors the tests run
          "ZIP", "ZIPOPT", "UNZIP", "UNZIPOPT", "ZIPINFO", "ZIPINFOOPT", "GZIP", "BZIP", "BZIP2", "XZ_OPT",
          "XZ_DEFAULTS", "ZSTD_CLEVEL", "TAR_OPTIONS",
          // what changes the Python the tests run
          "PYTHONPATH", "PYTHONHOME", "PYTHONSTARTUP", "PYTHONWARNINGS", "PYTHONIOENCODING", "PYTHONUTF8",
          // the desktop's scaling, fonts and style
          "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING",
          "QT_FONT_DPI", "QT_STYLE_OVERRIDE", "QT_QPA_PLATFORMTHEME"})
        unsetenv(variable);
    setenv("LANG", "C.UTF-8", 1);
}

// Each test program's own folders, from a small file of its own: this entry
// is compiled once for every program.
extern const char kTelvoTestProgramDir[];
extern const char kTelvoTestDataDir[];

int main(int argc, char** argv) {
    NeutralEnvironment();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TELVO_PROGRAM_DIR", kTelvoTestProgramDir, 0);
    setenv("TELVO_TEST_DATA", kTelvoTestDataDir, 0);
    const PrivateFolders folders;
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
