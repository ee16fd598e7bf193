// No core shows a box: the check finds a call of platform::showMessage in a
// file outside the windows, the tests and the programs' mains, lets those
// through, and passes on the tree as it is.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string output;
};

Result Check(const std::string& root, const std::string& folders) {
    const std::string command = std::string("'") + TELVO_TEST_CMAKE + "' -DROOT='" + root + "' -DFOLDERS=" + folders +
                                " -P '" + TELVO_TEST_SOURCE_DIR + "/cmake/CheckCoreBoxes.cmake' 2>&1";
    Result r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    r.status = pclose(pipe);
    return r;
}

// A private folder, removed with everything in it.
struct TempFolder {
    fs::path path;
    TempFolder() {
        char pattern[] = "/tmp/telvo-boxes-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path); }
    void Write(const std::string& name, const std::string& text) const {
        fs::create_directories((path / name).parent_path());
        std::ofstream(path / name) << text;
    }
};

TEST(CoreBoxes, ACallOutsideTheWindowsIsFound) {
    struct Case {
        const char* file;
        const char* text;
        bool refused;
    };
    const Case cases[] = {
        {"calendar/store.cpp", "platform::showMessage(platform::MessageKind::Error, e.what());", true},
        {"organizer/mail.h", "inline void Tell() { showMessage(r); }", true},
        {"archive/engine/kinds/zip.cpp", "if (x) telvo::platform::showMessage (req);", true},
        {"organizer/main_window_rules.cpp", "platform::showMessage(k, t);", true},
        {"calendar/ui/view.cpp", "platform::showMessage(k, t);", false},
        {"organizer/ui/gadgets/contacts.cpp", "platform::showMessage(k, t);", false},
        {"calendar/tests/x_test.cpp", "platform::showMessage(k, t);", false},
        {"notifier/main.cpp", "platform::showMessage(k, t);", false},
        {"shellmenu/bridge_main.cpp", "telvo::platform::showMessage(k, t, c);", false},
        {"platform/hooks.cpp", "MessageAnswer showMessage(const MessageRequest& request) {", false},
        {"snip/snipwindow.cpp", "#include <QWidget>\nplatform::showMessage(k, t);", false},
        {"quickzip/core.cpp", "status_->showMessage(text); bar.showMessage(text);", false},
        {"organizer/utils.cpp", "// no platform::showMessage( here", false},
        {"organizer/notes.txt", "platform::showMessage(k, t);", false},
        {"organizer/hooks.cpp", "prompts.Tell(k, t); showMessageOnConsole(r);", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.text);
        TempFolder root;
        for (const char* folder : {"calendar", "organizer", "archive", "notifier", "shellmenu", "platform", "snip",
                                   "quickzip"})
            root.Write(std::string(folder) + "/keep.cpp", "int x;\n");
        root.Write(c.file, std::string(c.text) + "\n");
        const Result r =
            Check(root.path.string(), "calendar,organizer,archive,notifier,shellmenu,platform,snip,quickzip");
        EXPECT_EQ(r.status != 0, c.refused) << r.output;
        EXPECT_EQ(r.output.find(c.file) != std::string::npos, c.refused) << r.output;
    }
}

TEST(CoreBoxes, NoCoreOfTheTreeShowsABox) {
    const Result r = Check(TELVO_TEST_SOURCE_DIR, "common,platform,xbase," TELVO_TEST_PROGRAM_FOLDERS);
    EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace
