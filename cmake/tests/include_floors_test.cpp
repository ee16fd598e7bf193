// The floors of the tree: the check every build runs on platform/ and the
// archive engine finds a header of a folder above however it is included,
// lets everything else through, and passes on the tree as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scriptcheck.h"

namespace {

using telvo::testing::FixtureFolder;
using telvo::testing::RunCMakeScript;
using telvo::testing::ScriptResult;

// FOLDER is single-quoted for its path; FORBIDDEN lists the program folders, whose headers this
// folder may not include.
ScriptResult Check(const std::string& folder) {
    return RunCMakeScript("-DFOLDER='" + folder + "' -DFORBIDDEN=" + TELVO_TEST_PROGRAM_FOLDERS,
                          "CheckIncludeFloors.cmake");
}

TEST(IncludeFloors, AProgramsHeaderIsFoundHoweverItIsIncluded) {
    struct Case {
        const char* file;
        const char* line;
        bool refused;
    };
    // Refused: a program header in quotes or angle brackets, with spaces or a tab in the
    // directive, reached through ../, or from a tests folder. Let through: platform and xbase
    // headers, a system header, an include of feedsreader/x.h, a comment and a non-source file.
    const Case cases[] = {
        {"ui/view.cpp", "#include \"calendar/storage.h\"", true},
        {"ui/grid.h", "  #  include <organizer/memdata.h>", true},
        {"ui/print/demo/page.cpp", "#include \"../../../notifier/engine.h\"", true},
        {"ui/tests/x_test.cpp", "#include \"archive/manager/listing.h\"", true},
        {"launcher.cpp", "#include\t\"snip/snipper.h\"", true},
        {"ui/skins.h", "#include \"platform/ui/grid.h\"", false},
        {"ui/adapters/table.h", "#include \"xbase/xbase.h\"", false},
        {"ui/tray.cpp", "#include <QWidget>", false},
        {"ui/popup.cpp", "#include \"feedsreader/x.h\"", false},
        {"ui/ribbon.cpp", "// as calendar/storage.h does", false},
        {"notes.txt", "#include \"calendar/storage.h\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.line);
        FixtureFolder folder;
        // Every fixture also holds an allowed include, which must never be reported.
        folder.Write("folders.cpp", "#include \"platform/folders.h\"\n");
        folder.Write(c.file, std::string("#pragma once\n") + c.line + "\nint x;\n");
        const ScriptResult r = Check(folder.path.string());
        // Status and output must agree: a refusal fails and names the file, a pass names nothing
        // of it.
        EXPECT_EQ(r.status != 0, c.refused) << r.output;
        EXPECT_EQ(r.output.find(c.file) != std::string::npos, c.refused) << r.output;
    }
}

// The archive engine's floor: nested folders, its tests among them, may
// include what stands on it; its own files may not.
TEST(IncludeFloors, SkippedFoldersAreLeftUnreadAtAnyDepth) {
    struct Case {
        const char* file;
        bool refused;
    };
    // SKIP=tests leaves any folder named exactly tests unread at any depth; testsuite/ and a file
    // tests.cpp are still read.
    const Case cases[] = {
        {"tests/detect_test.cpp", false},
        {"ui/tests/view_test.cpp", false},
        {"arcdetect.cpp", true},
        {"ui/view.h", true},
        {"testsuite/detect.cpp", true},
        {"tests.cpp", true},
    };
    const std::string hint = "Ask the kind table.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FixtureFolder folder;
        folder.Write(c.file, "#include \"archive/kinds/kindtypes.h\"\n");
        // The HINT argument is single-quoted whole because it holds spaces.
        const ScriptResult r = RunCMakeScript("-DFOLDER='" + folder.path.string() +
                                                  "' -DFORBIDDEN=archive/kinds,archive/formats"
                                                  " -DSKIP=tests '-DHINT=" + hint + "'",
                                              "CheckIncludeFloors.cmake");
        EXPECT_EQ(r.status != 0, c.refused) << r.output;
        EXPECT_EQ(r.output.find(c.file) != std::string::npos, c.refused) << r.output;
        // The hint must appear with a refusal and only then.
        EXPECT_EQ(r.output.find(hint) != std::string::npos, c.refused) << r.output;
    }
}

TEST(IncludeFloors, ThePlatformFolderStandsBelowEveryProgram) {
    // On the real platform folder no program header may be included.
    const ScriptResult r = Check(std::string(TELVO_TEST_SOURCE_DIR) + "/platform");
    EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace
