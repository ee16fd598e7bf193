/*
 * Unit tests that pin exact outputs of the notifier's utility functions: wildcard matching, text
 * splitting and blank-line squeezing, Base64, command-line splitting and switches, colour
 * conversions, mailto URLs and reply drafts. Any change in those helpers' behaviour shows up here
 * as a concrete expected string or value.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "notifier/utils.h"

namespace telvo::notifier {
namespace utils_test {

// The table shows several rules. Matching ignores case ("abc" matches "A?C"). The whole text must
// match, so an address with extra domain parts fails. A star may match nothing. A question mark
// needs exactly one character. A star in the text is matched like any other character.
TEST(Wildcard, Table) {
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"anything", "*", true},      {"", "*", true},          {"", "**", true},
        {"abc", "A?C", true},         {"abc", "ab", false},     {"", "?", false},
        {"Joe@Example.COM", "*@example.com", true},
        {"joe@example.com.evil.org", "*@example.com", false},
        {"joe@sub.example.com", "*@example.com", false},
        {"a*b", "a*b", true},         {"aXb", "a?b*", true},    {"ab", "a*b*c", false},
    };
    // The streamed text names the failing pair in the test message.
    for (auto& c : cases) EXPECT_EQ(CheckWildcard(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

// Thirty "*a" pairs over 5000 'a's, ending in a 'b' the text never has: a backtracking matcher
// would try a vast number of splits before failing, and the time bound catches that.
TEST(Wildcard, CraftedInputDoesNotBacktrackWithoutEnd) {
    std::string text(5000, 'a');
    std::string pattern;
    for (int i = 0; i < 30; ++i) pattern += "*a";
    pattern += "b";
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CheckWildcard(text, pattern));
    // generous bound: an exponential search would not end at all
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Both functions split at the first separator. When the separator is absent, StrBefore returns the
// whole text and StrAfter returns nothing. CharsToHex escapes only the characters it is given, as
// %XX in uppercase hex.
TEST(TextHelpers, BeforeAfterAndBlankLines) {
    EXPECT_EQ(StrBefore("no-sep", ":"), "no-sep");
    EXPECT_EQ(StrAfter("no-sep", ":"), "");
    EXPECT_EQ(StrBefore("a:b:c", ":"), "a");
    EXPECT_EQ(StrAfter("a:b:c", ":"), "b:c");
    EXPECT_EQ(RemoveBlankLines("A: 1\r\n\r\n\r\nB: 2\r\n\r\n"), "A: 1\r\nB: 2\r\n");
    EXPECT_EQ(CharsToHex("a b&c", " &"), "a%20b%26c");
}

TEST(Text, RemoveBlankLinesKeepsOneOfEachRun) {
    struct Case {
        std::string in, out;
    };
    // Runs of CRLF pairs, of bare CRs and of bare LFs are each reduced to one. The 200000-LF case
    // checks that very long runs are handled.
    const std::vector<Case> cases = {
        {"", ""},
        {"A: 1\r\nB: 2\r\n", "A: 1\r\nB: 2\r\n"},
        {"\r\n\r\n\r\nA\r\n\r\n", "\r\nA\r\n"},
        {"A\r\r\n\r\nB", "A\r\nB"},          // a stray CR before the pairs
        {"A\r\r\rB\n\n\nC", "A\rB\nC"},     // bare CRs and LFs each squeezed
        {"A\n\r\n\r\nB", "A\n\r\nB"},
        {"A\r\n\n\r\nB", "A\r\n\r\nB"},    // the pass over LFs comes last
        {std::string(200000, '\n'), "\n"},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(RemoveBlankLines(cases[i].in), cases[i].out) << "case " << i;
}

// One or two '=' pad short input. Decode64 stops at the first character outside the alphabet, as
// "YWJj!!!" shows, and all 256 byte values survive a round trip.
TEST(Base64, RoundTripsAndStopsAtPadding) {
    EXPECT_EQ(Encode64("abc"), "YWJj");
    EXPECT_EQ(Decode64("YWJj"), "abc");
    EXPECT_EQ(Encode64("ab"), "YWI=");
    EXPECT_EQ(Encode64("a"), "YQ==");
    EXPECT_EQ(Decode64("YWI="), "ab");
    EXPECT_EQ(Decode64("YQ=="), "a");
    EXPECT_EQ(Decode64("YWJj!!!"), "abc");
    std::string bin;
    for (int i = 0; i < 256; ++i) bin += char(i);
    EXPECT_EQ(Decode64(Encode64(bin)), bin);
}

// A quoted executable path is separated from its arguments. An unquoted line is taken whole as the
// executable, with no parameters, even when it contains a space.
TEST(CommandLine, SplitExeParams) {
    std::string exe, param;
    SplitExeParams("\"C:\\Program Files\\Mail\\mail.exe\" -compose", exe, param);
    EXPECT_EQ(exe, "C:\\Program Files\\Mail\\mail.exe");
    EXPECT_EQ(param, "-compose");
    SplitExeParams("/usr/bin/thunderbird -compose", exe, param);
    EXPECT_EQ(exe, "/usr/bin/thunderbird -compose");
    EXPECT_EQ(param, "");
}

// A switch needs a lead character such as '-' or '/'. The text before ':' is compared without case
// and must equal the name, so "-multiplex" is not "MULTIPLE".
TEST(CommandLine, SwitchesByTextBeforeColonInAnyCase) {
    std::vector<std::string> args{"-action:show", "/Quit", "-multiplex", "ACTION:check"};
    EXPECT_TRUE(IsSwitch(args[0], "ACTION"));
    EXPECT_EQ(ParamSwitchValue(args, 0), "show");
    EXPECT_TRUE(ParamSwitch(args, "QUIT"));
    EXPECT_FALSE(ParamSwitch(args, "MULTIPLE"));
    EXPECT_FALSE(IsSwitch(args[3], "ACTION"));  // no lead character
    EXPECT_EQ(ParamSwitchIndex(args, "QUIT", 0), 1);
    EXPECT_EQ(ParamSwitchIndex(args, "QUIT", 1), 0);
}

// StringToColorDef2 reads clLime as a different value than StringToColorDef does, and
// ColorToString2 maps that value back to the name. Lower-case names and "$"-prefixed hex also
// parse, and unknown text yields the default.
TEST(Colours, StoredLimeAndNames) {
    EXPECT_EQ(StringToColorDef2("clLime", 0), 0x00F900);
    EXPECT_EQ(StringToColorDef("clLime", 0), 0x00FF00);
    EXPECT_EQ(ColorToString2(0x00F900), "clLime");
    EXPECT_EQ(StringToColorDef2("clred", 0), 0x0000FF);
    EXPECT_EQ(StringToColorDef2("$00123456", 0), 0x123456);
    EXPECT_EQ(StringToColorDef2("not a colour", 0x808080), 0x808080);
    EXPECT_EQ(StringToColorDef2(ColorToString2(0x123456), 0), 0x123456);
    EXPECT_TRUE(DarkColor(0x0000FF));
    EXPECT_FALSE(DarkColor(0x00F900));
    EXPECT_TRUE(DarkColor(0x101010));
    // Channels are averaged and rounded down: (0x00 + 0xFF) / 2 = 0x7F in each.
    EXPECT_EQ(MixColors(0x000000, 0xFFFFFF), 0x7F7F7F);
    EXPECT_EQ(ColorToLevel(0xFFFFFF, 255), 0xFFFFFF);
    EXPECT_EQ(ColorToLevel(0x0000FF, 0), 0x141414);
}

// Bodies of 2000 to 2003 characters with a space every third character produce many "%20" escapes.
// The result must stay within 2023 characters, and the cut must not leave a partial %XX at the
// end. The shorter cases show that empty parts are left out and that '?' and CRLF are escaped.
TEST(Mailto, LongBodyIsCutAndNeverEndsInsideAnEscape) {
    for (int extra = 0; extra < 4; ++extra) {
        std::string body(2000 + extra, 'x');
        for (size_t i = 0; i < body.size(); i += 3) body[i] = ' ';
        std::string s = BuildMailto("a@b.c", "Hi there", body);
        EXPECT_LE(s.size(), 2023u);
        auto pct = s.rfind('%');
        ASSERT_NE(pct, std::string::npos);
        EXPECT_LE(pct + 3, s.size()) << "ends inside an escape";
    }
    EXPECT_EQ(BuildMailto("a@b.c", "a b?", ""), "mailto:a@b.c?subject=a%20b%3F");
    EXPECT_EQ(BuildMailto("a@b.c", "", ""), "mailto:a@b.c");
    EXPECT_EQ(BuildMailto("a@b.c", "s", "l1\r\nl2"), "mailto:a@b.c?subject=s&body=l1%0D%0Al2");
}

// The draft is addressed to ReplyTo when set, otherwise to Address. Its From is the item's MailTo,
// X-Unsent marks it as unsent, and the body follows the blank line.
TEST(ReplyDraft, GoesToReplyToElseSenderAddress) {
    TMailItem m;
    m.EditFields().Header = "From: \"Boss\" <boss@corp.example>\r\nTo: me@example.org\r\n"
               "Reply-To: list@corp.example\r\nSubject: Plan\r\n";
    m.EditFields().Body = "text\r\n";
    m.EditFields().Address = "boss@corp.example";
    m.EditFields().ReplyTo = "list@corp.example";
    m.EditFields().MailTo = "me@example.org";
    std::string d = BuildReplyDraft(m);
    EXPECT_NE(d.find("\r\nTo: list@corp.example\r\n"), std::string::npos) << d;
    EXPECT_NE(d.find("From: me@example.org\r\n"), std::string::npos) << d;
    EXPECT_NE(d.find("X-Unsent: 1\r\n"), std::string::npos);
    EXPECT_NE(d.find("\r\n\r\ntext\r\n"), std::string::npos);

    // a subject that mentions "To:" must not be taken for the recipient line
    m.EditFields().Header =
        "Subject: To: everyone\r\nFrom: boss@corp.example\r\nTo: me@example.org\r\n";
    m.EditFields().ReplyTo.clear();
    d = BuildReplyDraft(m);
    EXPECT_NE(d.find("Subject: To: everyone\r\n"), std::string::npos) << d;
    EXPECT_NE(d.find("\r\nTo: boss@corp.example\r\n"), std::string::npos) << d;
}

}  // namespace utils_test
}  // namespace telvo::notifier
