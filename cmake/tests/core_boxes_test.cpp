// No core shows a box: the check finds a call of platform::showMessage in a
// file outside the windows, the tests and the programs' mains, lets those
// through, and passes on the tree as it is.
#include <gtest/gtest.h>

#include <string>

#include "scriptcheck.h"

namespace {

using telvo::testing::FixtureFolder;
using telvo::testing::RunCMakeScript;
using telvo::testing::ScriptResult;

// Runs CheckCoreBoxes.cmake over root, whose path is single-quoted, scanning only the
// comma-separated top folders given.
ScriptResult Check(const std::string& root, const std::string& folders) {
    return RunCMakeScript("-DROOT='" + root + "' -DFOLDERS=" + folders, "CheckCoreBoxes.cmake");
}

TEST(CoreBoxes, ACallOutsideTheWindowsIsFound) {
    struct Case {
        const char* file;
        const char* text;
        bool refused;
    };
    // Each case is one file with one text, and refused says whether the check must fail on it. A
    // call in main_window_rules.cpp is refused although its name holds window, while files under
    // ui/ or tests/, mains, the platform's own definition, a file including <QWidget>, member
    // calls named showMessage, comments, .txt files and names that only start with showMessage are
    // let through.
    const Case cases[] = {
        {"calendar/store.cpp", "platform::showMessage(platform::MessageKind::Error, e.what());", true},
        {"organizer/mail.h", "inline void Tell() { showMessage(r); }", true},
        {"archive/kinds/zip/zipkind.cpp", "if (x) telvo::platform::showMessage (req);", true},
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
        FixtureFolder root;
        // Every scanned folder exists and holds a harmless file, so only the case's file can fail
        // the check.
        for (const char* folder : {"calendar", "organizer", "archive", "notifier", "shellmenu", "platform", "snip",
                                   "quickzip"})
            root.Write(std::string(folder) + "/keep.cpp", "int x;\n");
        root.Write(c.file, std::string(c.text) + "\n");
        const ScriptResult r =
            Check(root.path.string(), "calendar,organizer,archive,notifier,shellmenu,platform,snip,quickzip");
        // A refusal must show both as a nonzero status and by naming the file in the output.
        EXPECT_EQ(r.status != 0, c.refused) << r.output;
        EXPECT_EQ(r.output.find(c.file) != std::string::npos, c.refused) << r.output;
    }
}

TEST(CoreBoxes, NoCoreOfTheTreeShowsABox) {
    // On the real source tree, with the shared folders and every program folder, the check must
    // pass.
    const ScriptResult r = Check(TELVO_TEST_SOURCE_DIR, "common,platform,xbase," TELVO_TEST_PROGRAM_FOLDERS);
    EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace
