/*
 * Gives each test a private fixture that points the data, configuration, runtime and
 * temporary-file environment variables and the program folder at fresh subfolders of one temporary
 * folder. It also routes launches and message boxes into recorders on the fixture. SetUp must run
 * before any code that reads those folders. TearDown unhooks the launcher and the messages, puts
 * TMPDIR back and deletes the whole tree. Tests read what was shown from messages and steer each
 * question through answer.
 */
#pragma once
// A private profile per test: XDG_DATA_HOME, XDG_CONFIG_HOME, the program
// folder, the registry store and the temporary folder (TMPDIR) live under
// one temporary folder, removed at the end.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "organizer/prompts.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/launcher.h"

namespace telvo::testing {

class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the template must be a writable array rather
        // than a pointer to a literal.
        char tmpl[] = "/tmp/telvo-organizer-XXXXXX";
        root = mkdtemp(tmpl);
        root += "/";
        setenv("XDG_DATA_HOME", (root + "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "run").c_str(), 1);
        std::filesystem::create_directories(root + "run");
        std::filesystem::create_directories(root + "program");
        std::filesystem::create_directories(root + "tmp");
        // TMPDIR is saved here so TearDown can restore the old value, or unset the variable when
        // there was none.
        if (const char* tmp = std::getenv("TMPDIR")) savedTmp = tmp;
        setenv("TMPDIR", (root + "tmp").c_str(), 1);
        platform::SetProgramFolder(root + "program/");
        launcher = std::make_shared<platform::RecordingLauncher>();
        platform::SetLauncher(launcher);
        // Boxes raised straight through the platform hook are logged and answered the same way as
        // the UserPrompts below, so either path lands in messages.
        platform::setMessageHook([this](const platform::MessageRequest& r) {
            messages.push_back(r.text);
            return answer;
        });
    }
    void TearDown() override {
        // The hooks are cleared first because the lambda captures this and must not outlive the
        // fixture.
        platform::setMessageHook(nullptr);
        platform::SetLauncher(nullptr);
        if (savedTmp)
            setenv("TMPDIR", savedTmp->c_str(), 1);
        else
            unsetenv("TMPDIR");
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // Creates any missing parent folders first, then writes the bytes unchanged in binary mode.
    static void Write(const std::string& path, const std::string& data) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << data;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The cores' notices and questions, kept in messages as the boxes are;
    // a question gets answer.
    UserPrompts Prompts() {
        UserPrompts p;
        p.tell = [this](platform::MessageKind, const std::string& text) { messages.push_back(text); };
        p.confirm = [this](const std::string& question) {
            messages.push_back(question);
            // confirm treats Ok and Yes as consent; any other answer, such as Cancel, declines.
            return answer == platform::MessageAnswer::Ok || answer == platform::MessageAnswer::Yes;
        };
        p.ask = [this](const platform::MessageRequest& question) {
            messages.push_back(question.text);
            return answer;
        };
        return p;
    }

    std::string root;
    std::optional<std::string> savedTmp;
    std::shared_ptr<platform::RecordingLauncher> launcher;
    std::vector<std::string> messages;
    platform::MessageAnswer answer = platform::MessageAnswer::Ok;
};

}  // namespace telvo::testing
