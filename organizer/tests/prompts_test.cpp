// The organizer's cores show no box of their own: every refusal, failure
// and question reaches the prompts their caller gives, with the text, kind
// and buttons the box shows; a question nobody answers does nothing.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "organizer/actions.h"
#include "organizer/applog.h"
#include "organizer/mail.h"
#include "organizer/mailmerge.h"
#include "organizer/resend.h"
#include "organizer/sysroutines.h"
#include "organizer/utils.h"
#include "test_env.h"

namespace telvo {
namespace {

using K = platform::MessageKind;
using A = platform::MessageAnswer;

// Fixture for the prompt tests. SetUp replaces the platform message hook, so any box a core shows
// by itself fails the test. The root, launcher and messages used below come from the Profile base.
class CorePrompts : public testing::Profile {
protected:
    void SetUp() override {
        Profile::SetUp();
        // This is set after Profile::SetUp, so this hook is the one in place while the test runs.
        platform::setMessageHook([](const platform::MessageRequest& r) {
            ADD_FAILURE() << "a core showed a box: " << r.text;
            // Answering Yes lets a core that wrongly showed a box carry on, so the failure is
            // reported and the rest of the test still runs.
            return A::Yes;
        });
    }
    // What reached the prompts, each question answered with reply.
    struct Seen {
        // Each tell call, as kind and text, in the order the core made them.
        std::vector<std::pair<K, std::string>> told;
        std::vector<platform::MessageRequest> asked;
        // The answer every recorded question gets. MergeQuestionKeepsItsBoxAndNeedsAYes switches
        // it between No and Yes.
        A reply = A::Yes;
    };
    // Both callbacks capture seen by reference, so seen must outlive every use of the returned
    // prompts. In the loop below, seen lives for one iteration and the prompts for one call.
    static UserPrompts Recording(Seen& seen) {
        UserPrompts p;
        p.tell = [&seen](K kind, const std::string& text) { seen.told.emplace_back(kind, text); };
        p.ask = [&seen](const platform::MessageRequest& r) {
            seen.asked.push_back(r);
            return seen.reply;
        };
        return p;
    }
};

// Each case sets whether the recording launcher succeeds, then runs one core call with recording
// prompts. It expects exactly one tell, with the case's kind and text, and no question.
TEST_F(CorePrompts, RefusalsAndFailuresReachTheCallerNotABox) {
    // The help folder named in the "help missing" text, under the profile root.
    const std::string help = root + "program/htmlhelp/telvohelp/";
    struct Case {
        const char* name;
        bool launcherWorks;
        std::function<void(const UserPrompts&)> run;
        K kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"dial nothing", true, [](const UserPrompts& p) { EXPECT_FALSE(DialNumber("  ", p)); }, K::Information,
         "No phone number"},
        {"no dialler", false, [](const UserPrompts& p) { EXPECT_FALSE(DialNumber("123", p)); }, K::Information,
         "The number 123 could not be dialled: no program on this desktop takes tel: addresses."},
        {"action without number", true,
         [](const UserPrompts& p) { RunActionUrl("dial: ", {.dial = {}, .prompts = p}); }, K::Information,
         "No phone number"},
        {"action not opened", false,
         [](const UserPrompts& p) { RunActionUrl("https://example.org/", {.dial = {}, .prompts = p}); }, K::Information,
         "https://example.org/ could not be opened."},
        {"action mail refused", true,
         [](const UserPrompts& p) { RunActionUrl("email:ann@example.org\nBcc: x@y.org", {.dial = {}, .prompts = p}); },
         K::Warning,
         "The e-mail address \"ann@example.org Bcc: x@y.org\" holds a line break. The message was not created."},
        {"skype without number", true, [](const UserPrompts& p) { SkypeCall("", p); }, K::Information,
         "No phone number"},
        {"skype without dialler", false, [](const UserPrompts& p) { SkypeCall("+41", p); }, K::Information,
         "No Skype installation found"},
        {"help missing", true, [](const UserPrompts& p) { OpenHelpTopic("missing.htm", p); }, K::Information,
         "Could not find HTMLHelp at " + help},
        {"no composer", false, [](const UserPrompts& p) { EXPECT_FALSE(SendToComposer({}, p)); }, K::Error,
         "The mail program could not be started to write the message."},
        {"merge file missing", true,
         [this](const UserPrompts& p) { EXPECT_EQ(MergeContacts({}, {root + "gone.txt", false, "", 0}, p), 0); },
         K::Information, root + "gone.txt does not exist."},
        {"merge address broken", true,
         [](const UserPrompts& p) {
             // The CR LF inside the address is refused before any message is built, so
             // MergeContacts returns 0.
             MergeContact c;
             c.displayName = "Ann";
             c.email = "a@x.org\r\nBcc: b@x.org";
             EXPECT_EQ(MergeContacts({c}, {"", false, "", 0}, p), 0);
         },
         K::Warning, "The e-mail address of Ann holds a line break. No messages were created."},
        {"resend unreadable", true,
         [](const UserPrompts& p) { EXPECT_FALSE(ResendMessage(" \r\n", false, false, "", p)); }, K::Information,
         "The dropped message could not be read, or its attachments could not be saved."},
        {"resend no composer", false,
         [](const UserPrompts& p) { EXPECT_FALSE(ResendMessage("Note: milk", false, false, "", p)); }, K::Error,
         "The mail program could not be started to write the message."},
        {"logged error", true,
         [](const UserPrompts& p) {
             // Once prompts are set, LogException passes the exception's what() text to tell as an
             // Error.
             TAppException log;
             log.SetPrompts(p);
             log.LogException(std::runtime_error("boom"));
         },
         K::Error, "boom"},
    };
    for (const Case& c : cases) {
        // Failures such as "no dialler" or "no composer" come from this launcher result.
        launcher->result = c.launcherWorks;
        Seen seen;
        c.run(Recording(seen));
        // Comparing the whole vector means a second tell, or the right text with another kind,
        // also fails.
        EXPECT_EQ(seen.told, (std::vector<std::pair<K, std::string>>{{c.kind, c.text}})) << c.name;
        EXPECT_TRUE(seen.asked.empty()) << c.name;
        // Without prompts the same refusal goes nowhere and nothing throws.
        c.run({});
    }
    // The profile's messages stays empty after every case, including the runs with empty prompts.
    EXPECT_TRUE(messages.empty());
}

// Eleven contacts lead to one Confirmation question. Answering No, or having no prompts at all,
// opens nothing and returns 0. Answering Yes opens one message per contact.
TEST_F(CorePrompts, MergeQuestionKeepsItsBoxAndNeedsAYes) {
    MergeContact ann;
    ann.email = "ann@example.org";
    const std::vector<MergeContact> eleven(11, ann);
    Seen seen;
    // The first run declines.
    seen.reply = A::No;
    EXPECT_EQ(MergeContacts(eleven, {"", false, "", 0}, Recording(seen)), 0);
    ASSERT_EQ(seen.asked.size(), 1u);
    EXPECT_EQ(seen.asked[0].kind, K::Confirmation);
    // The question offers only yes and no, with no Cancel button.
    EXPECT_FALSE(seen.asked[0].withCancel);
    EXPECT_EQ(seen.asked[0].text, "11 messages will open in your mail program, one for each contact. Open them?");
    // Unanswered: nothing opens.
    EXPECT_EQ(MergeContacts(eleven, {"", false, "", 0}, {}), 0);
    // Neither the declined run nor the unanswered run reached the launcher.
    EXPECT_TRUE(launcher->calls.empty());
    seen.reply = A::Yes;
    // With Yes, each of the 11 contacts gives one launcher call and the count is returned.
    EXPECT_EQ(MergeContacts(eleven, {"", false, "", 0}, Recording(seen)), 11);
    EXPECT_EQ(launcher->calls.size(), 11u);
}

}  // namespace
}  // namespace telvo
