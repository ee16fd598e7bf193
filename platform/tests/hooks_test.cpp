#include "platform/hooks.h"

#include <gtest/gtest.h>

namespace telvo::platform {
namespace {

class HooksTest : public ::testing::Test {
protected:
    void TearDown() override {
        setMessageHook(nullptr);
    }
};

TEST_F(HooksTest, WithoutHookMessagesGoToStderrAndNothingIsConfirmed) {
    struct Case {
        MessageKind kind;
        MessageAnswer answer;
        const char* label;
    };
    const Case cases[] = {
        {MessageKind::Information, MessageAnswer::Ok, "Information"},
        {MessageKind::Warning, MessageAnswer::Ok, "Warning"},
        {MessageKind::Error, MessageAnswer::Ok, "Error"},
        {MessageKind::Confirmation, MessageAnswer::No, "Confirmation"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(showMessage(c.kind, "Delete 3 items?", "Notes"), c.answer);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, std::string(c.label) + " (Notes): Delete 3 items?\n");
    }
    ::testing::internal::CaptureStderr();
    showMessage(MessageKind::Error, "Disk full");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Disk full\n");
}

TEST_F(HooksTest, HookSeesRequestAndGivesAnswer) {
    MessageRequest seen;
    setMessageHook([&](const MessageRequest& r) {
        seen = r;
        return MessageAnswer::Cancel;
    });
    MessageRequest request{MessageKind::Confirmation, "Organizer", "Save changes?", true};
    EXPECT_EQ(showMessage(request), MessageAnswer::Cancel);
    EXPECT_EQ(seen.kind, MessageKind::Confirmation);
    EXPECT_EQ(seen.caption, "Organizer");
    EXPECT_EQ(seen.text, "Save changes?");
    EXPECT_TRUE(seen.withCancel);
}

TEST_F(HooksTest, WindowsVersionIsSixOne) {
    EXPECT_EQ(windowsVersion().major, 6);
    EXPECT_EQ(windowsVersion().minor, 1);
    EXPECT_TRUE(isWindowsVistaOrLater());
}

}  // namespace
}  // namespace telvo::platform
