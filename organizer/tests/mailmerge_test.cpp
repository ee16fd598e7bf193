// The mail merge through the recording launcher: fields filled in one
// pass, merge files in UTF-8 or Windows-1252, one message per contact, the
// question above ten messages, refusals.
#include <gtest/gtest.h>

#include "common/datetime.h"
#include "organizer/mailmerge.h"
#include "test_env.h"

namespace telvo {
namespace {

// The opening and closing field marks as UTF-8 byte pairs; F wraps a field name in them.
const std::string kOpen = "\xC2\xAB", kClose = "\xC2\xBB";
std::string F(const std::string& name) { return kOpen + name + kClose; }

class MergeTest : public testing::Profile {
protected:
    // A fixed date, so the Date field fills in as 5 March 2009.
    TDateTime day = EncodeDate(2009, 3, 5);
    // The field tests tie these to FirstName Ann, LastName Lee, Email, Title Dr. and Company Acme.
    MergeContact ann{"Ann", "Lee", "ann@example.org", "Dr.", "Acme", "Ann Lee"};
};

// Field names match in any letter case. An unknown name keeps its marks, and a stray extra mark
// next to a field stays as text.
TEST_F(MergeTest, FieldsAreFilledInOnePassInAnyCase) {
    struct Case {
        std::string line, filled;
    };
    const Case cases[] = {
        {F("firstname") + " " + F("LastName"), "Ann Lee"},
        {"Dear " + F("Title") + " " + F("LASTNAME") + ",", "Dear Dr. Lee,"},
        {F("Email") + " at " + F("Company") + " on " + F("Date"), "ann@example.org at Acme on 5 March 2009"},
        {F("Unknown") + " stays", F("Unknown") + " stays"},
        {kOpen + F("FirstName"), kOpen + "Ann"},
        {F("FirstName") + kClose, "Ann" + kClose},
    };
    for (const Case& c : cases) EXPECT_EQ(FillMergeFields(c.line, ann, day), c.filled) << c.line;

    // A value that looks like a field is not filled again.
    MergeContact tricky = ann;
    tricky.firstName = F("LastName");
    // One pass means the value put in for FirstName is not scanned again. Its marks survive, while
    // the real LastName field after it is still filled.
    EXPECT_EQ(FillMergeFields(F("FirstName") + "/" + F("LastName"), tricky, day), F("LastName") + "/Lee");
    // Values are trimmed.
    tricky.firstName = "  Bo  ";
    EXPECT_EQ(FillMergeFields(F("FirstName") + "!", tricky, day), "Bo!");
}

TEST_F(MergeTest, OnlyLinesWithBothMarksAreFilled) {
    const std::string text = "Hi " + F("FirstName") + "\r\n" + kOpen + "FirstName only\r\nplain\r\n";
    // MergeText turns CRLF into LF and fills only lines holding both marks. With no contact
    // nothing is filled, but the line endings still change.
    EXPECT_EQ(MergeText(text, &ann, day), "Hi Ann\n" + kOpen + "FirstName only\nplain\n");
    EXPECT_EQ(MergeText(text, nullptr, day), "Hi " + F("FirstName") + "\n" + kOpen + "FirstName only\nplain\n");
}

// ReadMergeFile returns UTF-8 either way. The single-byte file reads equal to the UTF-8 one, and a
// leading byte order mark is dropped so that it does not come before the filled field.
TEST_F(MergeTest, MergeFilesAreUtf8ElseWindows1252) {
    Write(root + "utf8.txt", "Gr\xC3\xBC\xC3\x9F" "e " + F("FirstName") + "\n");
    Write(root + "ansi.txt", "Gr\xFC\xDF" "e \xAB" "FirstName\xBB\n");
    Write(root + "bom.txt", "\xEF\xBB\xBF" + F("LastName") + "\n");
    const std::string greeting = "Gr\xC3\xBC\xC3\x9F" "e " + F("FirstName") + "\n";
    EXPECT_EQ(ReadMergeFile(root + "utf8.txt"), greeting);
    EXPECT_EQ(ReadMergeFile(root + "ansi.txt"), greeting);
    EXPECT_EQ(MergeText(ReadMergeFile(root + "bom.txt"), &ann, day), "Lee\n");
}

// Every contact yields a message, even Cy without an address. With the settings' flag set, each
// body ends with four line feeds and the signature.
TEST_F(MergeTest, ThreeContactsGiveThreeMessages) {
    Write(root + "letter.txt", "Dear " + F("FirstName") + ",\nsee you.\n");
    MergeContact bo{"Bo", "Berg", "bo@example.org", "", "", "Bo Berg"};
    MergeContact cy{"Cy", "Cole", "", "", "", "Cy Cole"};  // no address: no recipient
    MergeSettings s{root + "letter.txt", true, "--\nAnn's office", day};
    EXPECT_EQ(MergeContacts({ann, bo, cy}, s, Prompts()), 3);
    ASSERT_EQ(launcher->calls.size(), 3u);
    const std::string sig = "\n\n\n\n--\nAnn's office";
    EXPECT_EQ(launcher->calls[0].mail.to, std::vector<std::string>{"ann@example.org"});
    EXPECT_EQ(launcher->calls[0].mail.body, "Dear Ann,\nsee you.\n" + sig);
    EXPECT_EQ(launcher->calls[1].mail.to, std::vector<std::string>{"bo@example.org"});
    EXPECT_EQ(launcher->calls[1].mail.body, "Dear Bo,\nsee you.\n" + sig);
    EXPECT_TRUE(launcher->calls[2].mail.to.empty());
    EXPECT_EQ(launcher->calls[2].mail.body, "Dear Cy,\nsee you.\n" + sig);
    // Three messages stay under the ten-message question, so no prompt appears.
    EXPECT_TRUE(messages.empty());
}

TEST_F(MergeTest, NoContactOpensOneUnfilledMessage) {
    Write(root + "letter.txt", "Dear " + F("FirstName") + "\n");
    // With no contacts, one message still opens with its fields unfilled.
    EXPECT_EQ(MergeContacts({}, {root + "letter.txt", false, "", day}, Prompts()), 1);
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_TRUE(launcher->calls[0].mail.to.empty());
    EXPECT_EQ(launcher->calls[0].mail.body, "Dear " + F("FirstName") + "\n");
    // Without a merge file the message is empty.
    EXPECT_EQ(MergeContacts({}, {"", false, "", day}, Prompts()), 1);
    EXPECT_EQ(launcher->calls[1].mail.body, "");
}

TEST_F(MergeTest, RefusalsOpenNothing) {
    // A merge file that does not exist stops the merge with one message naming it, and the call
    // returns 0.
    EXPECT_EQ(MergeContacts({ann}, {root + "missing.txt", false, "", day}, Prompts()), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], root + "missing.txt does not exist.");

    // An address with an injected line break stops the whole merge.
    MergeContact evil = ann;
    evil.email = "ann@example.org\r\nBcc: list@example.org";
    messages.clear();
    // The bad address is second, yet the launcher is never called, so every address is checked
    // before the first message opens.
    EXPECT_EQ(MergeContacts({ann, evil}, {"", false, "", day}, Prompts()), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("line break"), std::string::npos);
    EXPECT_TRUE(launcher->calls.empty());
}

// Ten contacts pass without asking. Eleven ask once, naming the count, and the answer decides
// between opening none and opening all 11.
TEST_F(MergeTest, MoreThanTenMessagesAskFirst) {
    std::vector<MergeContact> ten(10, ann), eleven(11, ann);
    EXPECT_EQ(MergeContacts(ten, {"", false, "", day}, Prompts()), 10);
    EXPECT_TRUE(messages.empty());

    // Clears the ten earlier calls so the refusal below can be shown to open nothing.
    launcher->calls.clear();
    answer = platform::MessageAnswer::No;
    EXPECT_EQ(MergeContacts(eleven, {"", false, "", day}, Prompts()), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("11 messages"), std::string::npos);
    EXPECT_TRUE(launcher->calls.empty());

    answer = platform::MessageAnswer::Yes;
    EXPECT_EQ(MergeContacts(eleven, {"", false, "", day}, Prompts()), 11);
    EXPECT_EQ(launcher->calls.size(), 11u);
}

}  // namespace
}  // namespace telvo
