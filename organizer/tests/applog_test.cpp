/*
 * Checks the error log kept by TAppException. Each logged exception text or string is appended to
 * the log file as a timestamp line, the message and a blank line, all with CRLF endings, and a set
 * user name adds a "User:" line before the entry. Messages also reach the prompts unless showing
 * is turned off. The fixture pins the clock so every stamp is identical. StartNewErrorLog and
 * StartTelvoErrorLog move the last run's log aside before logging starts.
 */
#include "applog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "common/datetime.h"
#include "test_env.h"

namespace telvo {
namespace {

class AppLog : public testing::Profile {
protected:
    void SetUp() override {
        Profile::SetUp();
        // A fixed fake clock gives every entry the stamp "3/4/2026 3:06:07 PM", and default
        // FormatSettings fix the date order and the 12-hour layout.
        SetCurrentClock(std::make_shared<FakeClock>(EncodeDateTime(2026, 3, 4, 15, 6, 7)));
        SetUserFormat(FormatSettings{});
    }
    void TearDown() override {
        // Clearing the clock keeps the fake time from leaking into later tests.
        SetCurrentClock(nullptr);
        Profile::TearDown();
    }
};

TEST_F(AppLog, EntriesAppendWithTheExactLayout) {
    TAppException log;
    log.SetPrompts(Prompts());
    log.SetErrorLog(root + "LogErrors");
    // With showing off, nothing reaches messages, so only the file records the errors.
    log.SetShowExcep(false);
    log.LogException(std::runtime_error("Access violation"));
    // A plain string is logged just like an exception's text, and the second entry is appended
    // after the first rather than replacing it.
    log.LogException(std::string("Second"));
    EXPECT_EQ(Read(root + "LogErrors"),
              "3/4/2026 3:06:07 PM\r\nAccess violation\r\n\r\n"
              "3/4/2026 3:06:07 PM\r\nSecond\r\n\r\n");
    EXPECT_TRUE(messages.empty());
}

TEST_F(AppLog, UserLineAndShownErrors) {
    TAppException log;
    log.SetPrompts(Prompts());
    // Showing errors is on until it is turned off.
    EXPECT_TRUE(log.ShowExcep());
    log.SetErrorLog(root + "LogErrors");
    log.SetUserName("anna");
    log.LogException(std::runtime_error("boom"));
    EXPECT_EQ(Read(root + "LogErrors"), "User: anna\r\n3/4/2026 3:06:07 PM\r\nboom\r\n\r\n");
    EXPECT_EQ(messages, std::vector<std::string>{"boom"});
}

TEST_F(AppLog, UnwritableLogDoesNotThrow) {
    TAppException log;
    log.SetPrompts(Prompts());
    log.SetShowExcep(false);
    // The missing folder makes the write fail, and the failure is swallowed, so logging one error
    // cannot raise another.
    log.SetErrorLog(root + "no/such/folder/LogErrors");
    EXPECT_NO_THROW(log.LogException(std::runtime_error("x")));
}

TEST_F(AppLog, NewRunKeepsThePreviousLog) {
    Write(root + "LogErrors", "crash of last run\r\n");
    Write(root + "LogErrors.old", "older\r\n");
    // An existing log overwrites the .old copy and is removed, so the new run starts with no log.
    StartNewErrorLog(root + "LogErrors");
    EXPECT_FALSE(std::filesystem::exists(root + "LogErrors"));
    EXPECT_EQ(Read(root + "LogErrors.old"), "crash of last run\r\n");
    StartNewErrorLog(root + "LogErrors");  // nothing to keep: the old one stays
    EXPECT_EQ(Read(root + "LogErrors.old"), "crash of last run\r\n");

    TAppException log;
    log.SetPrompts(Prompts());
    Write(root + "LogErrors", "second crash\r\n");
    // Root is passed without its trailing separator, so the call adds the separator and the
    // "LogErrors" name itself. It also turns showing off.
    StartTelvoErrorLog(log, root.substr(0, root.size() - 1));
    EXPECT_EQ(log.ErrorLog(), root + "LogErrors");
    EXPECT_FALSE(log.ShowExcep());
    EXPECT_EQ(Read(root + "LogErrors.old"), "second crash\r\n");
    log.LogException(std::runtime_error("x"));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Read(root + "LogErrors"), "3/4/2026 3:06:07 PM\r\nx\r\n\r\n");
}

}  // namespace
}  // namespace telvo
