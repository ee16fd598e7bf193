// Action addresses, the dialler's number and the help rule, with the
// recording launcher in place of the desktop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "organizer/actions.h"
#include "test_env.h"

namespace telvo {
namespace {

// The fixture supplies the recording launcher, the told messages, the temporary root folder and
// Prompts(), all used below.
class ActionsTest : public testing::Profile {
protected:
    // No dial hook, so dialling goes to the recording launcher.
    ActionHooks Hooks() { return {.dial = {}, .prompts = Prompts()}; }
};

// A prefix is matched case-insensitively and only at the start, and blanks after the colon are
// dropped. A prefix elsewhere in the address, or without a colon, opens the whole address.
TEST_F(ActionsTest, PrefixesCountOnlyAtTheStartInAnyCase) {
    struct Case {
        const char* address;
        ActionKind kind;
        const char* value;
    };
    const Case cases[] = {
        {"dial:0123 456", ActionKind::Dial, "0123 456"},
        {"dial: 0123", ActionKind::Dial, "0123"},
        {"DIAL:+44 20", ActionKind::Dial, "+44 20"},
        {"Skype:echo123", ActionKind::Skype, "echo123"},
        {"eMail:ann@example.org", ActionKind::Email, "ann@example.org"},
        {"https://x.org/dial:1", ActionKind::Open, "https://x.org/dial:1"},
        {"see email:ann@example.org", ActionKind::Open, "see email:ann@example.org"},
        {"/home/ann/skype:notes.txt", ActionKind::Open, "/home/ann/skype:notes.txt"},
        {"dial", ActionKind::Open, "dial"},
    };
    for (const Case& c : cases) {
        const ParsedAction a = ParseActionUrl(c.address);
        EXPECT_EQ(a.kind, c.kind) << c.address;
        EXPECT_EQ(a.value, c.value) << c.address;
    }
}

// A Skype address reaches the launcher as a "dial" call with its number, and an e-mail address as
// a "mail" call with one recipient and no attachments.
TEST_F(ActionsTest, EachKindReachesItsLauncherCall) {
    RunActionUrl("dial: 0123 456", Hooks());
    RunActionUrl("skype:+4420", Hooks());
    RunActionUrl("email:ann@example.org", Hooks());
    RunActionUrl("https://x.org/dial:1", Hooks());
    ASSERT_EQ(launcher->calls.size(), 4u);
    EXPECT_EQ(launcher->calls[0].kind, "dial");
    EXPECT_EQ(launcher->calls[0].target, "0123 456");
    EXPECT_EQ(launcher->calls[1].kind, "dial");
    EXPECT_EQ(launcher->calls[1].target, "+4420");
    EXPECT_EQ(launcher->calls[2].kind, "mail");
    EXPECT_EQ(launcher->calls[2].mail.to, std::vector<std::string>{"ann@example.org"});
    EXPECT_TRUE(launcher->calls[2].mail.attachments.empty());
    EXPECT_EQ(launcher->calls[3].kind, "open");
    EXPECT_EQ(launcher->calls[3].target, "https://x.org/dial:1");
    EXPECT_TRUE(messages.empty());
}

TEST_F(ActionsTest, ProgramsStartByArgvAndDocumentsOpen) {
    // A program path with blanks, quotes and shell characters is one argv
    // entry; no shell ever sees it.
    const std::string program = root + "my tool; echo 'x' $(id)";
    const std::string document = root + "notes.txt";
    // Mode 0755 makes the first file executable, so it starts; the 0644 document only opens.
    for (const auto& [path, mode] : {std::pair{program, 0755}, std::pair{document, 0644}}) {
        std::ofstream(path) << "#!/bin/true\n";
        std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
    }
    RunActionUrl(program, Hooks());
    RunActionUrl(document, Hooks());
    RunActionUrl(root, Hooks());  // a folder opens, never runs
    RunActionUrl("https://example.org/a b", Hooks());
    ASSERT_EQ(launcher->calls.size(), 4u);
    EXPECT_EQ(launcher->calls[0].kind, "start");
    EXPECT_EQ(launcher->calls[0].target, program);
    EXPECT_TRUE(launcher->calls[0].args.empty());
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(launcher->calls[i].kind, "open") << i;
    EXPECT_EQ(launcher->calls[1].target, document);
    EXPECT_EQ(launcher->calls[2].target, root);
    EXPECT_EQ(launcher->calls[3].target, "https://example.org/a b");
    for (const auto& call : launcher->calls) {
        EXPECT_NE(call.target, "sh");
        EXPECT_NE(call.target, "/bin/sh");
    }
    EXPECT_TRUE(messages.empty());

    // With result false every launcher call reports failure, and the start failure is told in
    // exactly this text.
    launcher->result = false;
    RunActionUrl(program, Hooks());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], program + " could not be started.");
}

TEST_F(ActionsTest, RefusalsAndFailuresAreShown) {
    // An empty or blank number is refused before the launcher is called.
    RunActionUrl("dial:", Hooks());
    RunActionUrl("dial:   ", Hooks());
    EXPECT_TRUE(launcher->calls.empty());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "No phone number");

    // A line break in the address would let it add header lines.
    messages.clear();
    RunActionUrl("email:ann@example.org\r\nBcc: all@example.org", Hooks());
    EXPECT_TRUE(launcher->calls.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("line break"), std::string::npos);

    messages.clear();
    // One failure message for each kind, each with its own text.
    launcher->result = false;
    RunActionUrl("dial:123", Hooks());
    RunActionUrl("https://example.org/", Hooks());
    RunActionUrl("email:ann@example.org", Hooks());
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[0].find("could not be dialled"), std::string::npos);
    EXPECT_EQ(messages[1], "https://example.org/ could not be opened.");
    EXPECT_NE(messages[2].find("mail program could not be started"), std::string::npos);
}

// The hook gets the number trimmed of the prefix and the blanks around it, and the launcher is
// never called.
TEST_F(ActionsTest, DialHookTakesTheNumber) {
    std::string dialled;
    RunActionUrl("Dial: 555 0100 ", {.dial = [&](const std::string& n) {
                     dialled = n;
                     return true;
                 },
                  .prompts = Prompts()});
    EXPECT_EQ(dialled, "555 0100");
    EXPECT_TRUE(launcher->calls.empty());
}

TEST_F(ActionsTest, NumbersAreCutAt255Characters) {
    EXPECT_EQ(DialText(std::string(300, '1')), std::string(255, '1'));
    EXPECT_EQ(DialText("12"), "12");
    // Characters, not bytes: no sequence is cut in half.
    std::string wide;
    // Each "\xC3\xA9" pair is one two-byte UTF-8 character, so a cut at 255 characters leaves 510
    // bytes.
    for (int i = 0; i < 300; ++i) wide += "\xC3\xA9";
    const std::string cut = DialText(wide);
    EXPECT_EQ(cut.size(), 510u);
    DialNumber(std::string(300, '7'), Prompts());
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].target, std::string(255, '7'));
}

// With 10 the height is 24, and with 30 it is 30. The edit field (91 wide) and the button (at 97,
// 24 wide) together fill the 121 given.
TEST(EditDialLayout, HeightAndPlaces) {
    const EditDialGeometry small = EditDialLayout(121, 10);
    EXPECT_EQ(small.height, 24);
    EXPECT_EQ(small.editWidth, 91);
    EXPECT_EQ(small.buttonLeft, 97);
    EXPECT_EQ(small.buttonWidth, 24);
    EXPECT_EQ(EditDialLayout(200, 30).height, 30);
}

// An unforced topic opens only while help is open; a forced one always opens.
TEST(HelpStateRule, UnforcedTopicsWaitUntilHelpWasOpened) {
    HelpState help;
    EXPECT_FALSE(help.ShouldOpen(false));
    EXPECT_TRUE(help.ShouldOpen(true));
    help.Opened();
    EXPECT_TRUE(help.ShouldOpen(false));
    EXPECT_TRUE(help.IsOpen());
    help.Closed();
    EXPECT_FALSE(help.ShouldOpen(false));
}

}  // namespace
}  // namespace telvo
