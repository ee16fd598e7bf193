#pragma once
// A private profile for the side bar's window tests: XDG folders, runtime
// folder and registry store under one temporary folder, and a program
// folder of the test's own that links the build's pristine files (tables,
// search engines, skins, help), so nothing a run of the programs left in the
// build's folder reaches a test, and nothing a test writes reaches it.
// Messages are answered by the test; nothing is launched.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "organizer/ui/program.h"
#include "organizer/utils.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/launcher.h"

namespace telvo::ui::test {

// A program folder at `folder` over the build's: every entry linked, except
// what the programs write there (the manager's "Apps.bin" is copied, its
// "telvoApps.ini" left out).
inline void MakeProgramFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    const fs::path build = TELVO_TEST_PROGRAM_DIR;
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(build)) {
        const std::string name = entry.path().filename().string();
        if (name == "telvoApps.ini") continue;
        if (name == "Apps.bin") fs::copy_file(entry.path(), fs::path(folder) / name);
        else fs::create_symlink(entry.path(), fs::path(folder) / name);
    }
}

inline QApplication* ensureApp() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
    static int argc = 1;
    static char name[] = "bar_ui_tests";
    static char* argv[] = {name, nullptr};
    struct EndWithTests : ::testing::EmptyTestEventListener {
        void OnTestProgramEnd(const ::testing::UnitTest&) override { delete QCoreApplication::instance(); }
    };
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndWithTests);
    return new QApplication(argc, argv);
}

class BarProfile : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        char tmpl[] = "/tmp/telvo-bar-XXXXXX";
        root = mkdtemp(tmpl);
        root += "/";
        setenv("XDG_DATA_HOME", (root + "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "run").c_str(), 1);
        std::filesystem::create_directories(root + "run");
        programFolder = root + "program/";
        MakeProgramFolder(programFolder);
        platform::SetProgramFolder(programFolder);
        ClearFolders();
        launcher = std::make_shared<platform::RecordingLauncher>();
        platform::SetLauncher(launcher);
        platform::setMessageHook([this](const platform::MessageRequest& r) {
            messages.push_back(r.text);
            return r.kind == platform::MessageKind::Confirmation ? confirm : platform::MessageAnswer::Ok;
        });
        telvo = root + "data/Telvo/";
    }
    void TearDown() override {
        platform::setMessageHook(nullptr);
        platform::SetLauncher(nullptr);
        platform::SetProgramFolder("");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::string& path, const std::string& data) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << data;
    }

    std::string root, telvo, programFolder;
    std::shared_ptr<platform::RecordingLauncher> launcher;
    std::vector<std::string> messages;
    platform::MessageAnswer confirm = platform::MessageAnswer::Yes;
};

}  // namespace telvo::ui::test
