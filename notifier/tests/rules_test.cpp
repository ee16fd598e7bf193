/*
 * Tests the rule checks: how one condition row reads an area of a parsed message and compares it,
 * how a rule joins its rows with all or any, which rules every message would meet, white and black
 * list matching, the tab-separated rule log, and how a rule's program line becomes a program and
 * arguments. Most tests share the message from Sample() and a fresh RegexCache, passed as the last
 * argument of CheckRuleRow and CheckRule.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "common/text.h"
#include "notifier/rules.h"
#include "test_support.h"

namespace telvo::notifier {
namespace rules_test {

// The body's two lines, the second starting with URGENT, are what the regular expression cases
// below test against.
ParsedMessage Sample() {
    return ParseMessage(
        "From: \"Big Boss\" <boss@corp.example>\r\nTo: me@example.org\r\nCc: team@corp.example\r\n"
        "Subject: Quarterly \"numbers\"\r\nX-Spam: yes\r\n",
        "Line one\r\nURGENT line two\r\n");
}

TEST(RuleRows, ConditionTable) {
    RegexCache rx;
    ParsedMessage m = Sample();
    // GetRuleAreaText takes the case's area out of the sample and CheckRuleRow compares it; the
    // rows show that contains and equals ignore case, and that an unclosed expression counts as no
    // match, so inverting it gives true.
    struct Case {
        TRuleArea area;
        TRuleCompare cmp;
        bool inv;
        const char* text;
        bool expect;
    } cases[] = {
        {raSubject, rcContains, false, "QUARTERLY", true},
        {raSubject, rcContains, true, "quarterly", false},
        {raFromAddress, rcEquals, false, "BOSS@corp.example", true},
        {raFromAddress, rcWildcard, false, "*@corp.example", true},
        {raFromName, rcEquals, false, "Big Boss", true},
        {raFrom, rcContains, false, "boss@corp", true},
        {raTo, rcContains, false, "me@example.org", true},
        {raCC, rcEquals, false, "team@corp.example", true},
        {raHeader, rcContains, false, "X-Spam: yes", true},
        {raBody, rcRegExpr, false, "^urgent", true},      // multi-line, no case
        {raBody, rcRegExpr, false, "one.URGENT", false},  // "." stops at line ends
        {raBody, rcRegExpr, false, "two$", true},
        {raSubject, rcRegExpr, false, "(unclosed", false},
        {raSubject, rcRegExpr, true, "(unclosed", true},
        {raSubject, rcEmpty, false, "", false},
        {raCC, rcEmpty, true, "", true},
    };
    // The area and comparison numbers in the message tell which case failed.
    for (auto& c : cases)
        EXPECT_EQ(CheckRuleRow(GetRuleAreaText(m, c.area), c.cmp, c.inv, c.text, rx), c.expect)
            << int(c.area) << "/" << int(c.cmp) << " " << c.text;
}

// A nested quantifier over forty a's and a final '!' makes a backtracking match; Matches has to
// give false within ten seconds rather than run on.
TEST(RuleRows, CatastrophicExpressionFailsInsteadOfHanging) {
    RegexCache rx;
    std::string subject(40, 'a');
    subject += "!";
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(rx.Matches("^(a+)+$", subject));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(RegexCache::SyntaxError("a+b"), "");
    EXPECT_NE(RegexCache::SyntaxError("a(b"), "");
}

// With no rows, roAll is true and roAny false.
TEST(Rules, OperatorsStatusRowsAndBrokenRows) {
    RegexCache rx;
    ParsedMessage m = Sample();
    TMailItem item;
    item.New = true;
    TRuleItem all;
    all.Operator = roAll;
    EXPECT_TRUE(CheckRule(all, item, m, rx));
    TRuleItem any;
    any.Operator = roAny;
    EXPECT_FALSE(CheckRule(any, item, m, rx));

    TRuleItem status;
    // A status row's text is a number compared with the item's status; item.New makes that status
    // misNew.
    status.Rows = {{raStatus, rcContains, std::to_string(int(misNew)), false}};
    EXPECT_TRUE(CheckRule(status, item, m, rx));
    status.Rows[0].Text = std::to_string(256 + misNew);  // only the low byte counts
    EXPECT_TRUE(CheckRule(status, item, m, rx));
    status.Rows[0].Text = "9";
    EXPECT_FALSE(CheckRule(status, item, m, rx));
    status.Rows[0].Text = "new";  // broken row: false, no exception
    EXPECT_FALSE(CheckRule(status, item, m, rx));
    // Inverting does not rescue a row whose text is no number.
    status.Rows[0].RuleNot = true;
    EXPECT_FALSE(CheckRule(status, item, m, rx));

    // Only the first row holds, since the subject contains "numbers", so roAll fails and roAny
    // passes.
    TRuleItem mixed;
    mixed.Operator = roAll;
    mixed.Rows = {{raSubject, rcContains, "numbers", false}, {raFromName, rcEquals, "Someone", false}};
    EXPECT_FALSE(CheckRule(mixed, item, m, rx));
    mixed.Operator = roAny;
    EXPECT_TRUE(CheckRule(mixed, item, m, rx));
}

// Which rules every message meets, told before such a rule is saved
// enabled; each verdict agrees with the check on a full and a bare message.
TEST(Rules, WhichRulesEveryMessageMeets) {
    // MatchesEveryMessage judges the rule alone, with no message.
    RegexCache rx;
    const ParsedMessage full = Sample();
    const ParsedMessage bare = ParseMessage("X-Nothing: here\r\n", "");
    TMailItem item;
    const TRuleRow blank{raHeader, rcContains, "", false};
    const TRuleRow subject{raSubject, rcContains, "numbers", false};
    struct Case {
        const char* what;
        TRuleOperator op;
        std::vector<TRuleRow> rows;
        bool every;
    } cases[] = {
        {"a new rule's blank row", roAny, {blank}, true},
        {"a blank row beside another", roAny, {subject, blank}, true},
        {"all of a blank row and another", roAll, {subject, blank}, false},
        {"all of two blank rows", roAll, {blank, {raBody, rcRegExpr, "", false}}, true},
        {"all of no rows", roAll, {}, true},
        {"any of no rows", roAny, {}, false},
        {"an inverted blank row", roAny, {{raHeader, rcContains, "", true}}, false},
        {"a wildcard of stars", roAny, {{raFrom, rcWildcard, "**", false}}, true},
        {"an empty wildcard", roAny, {{raFrom, rcWildcard, "", false}}, false},
        {"an empty equals", roAny, {{raSubject, rcEquals, "", false}}, false},
        {"a text to contain", roAny, {subject}, false},
        {"a status row", roAny, {{raStatus, rcContains, "", false}}, false},
    };
    // Only the cases said to meet every message are also run through CheckRule on both samples.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRuleItem rule;
        rule.Operator = c.op;
        rule.Rows = c.rows;
        EXPECT_EQ(MatchesEveryMessage(rule), c.every);
        if (!c.every) continue;
        for (const ParsedMessage* m : {&full, &bare}) EXPECT_TRUE(CheckRule(rule, item, *m, rx));
    }
}

// The wildcard entry matches its domain in any case but not a longer domain, while empty and blank
// entries match nothing, not even an empty address.
TEST(Lists, WildcardDomainMatchesInAnyCaseOnly) {
    std::vector<std::string> list{"*@Corp.Example", "single@x.org"};
    EXPECT_TRUE(InWhiteBlackList(list, "boss@corp.example"));
    EXPECT_TRUE(InWhiteBlackList(list, "BOSS@CORP.EXAMPLE"));
    EXPECT_FALSE(InWhiteBlackList(list, "boss@corp.example.net"));
    EXPECT_TRUE(InWhiteBlackList(list, "Single@X.org"));
    EXPECT_FALSE(InWhiteBlackList({}, "a@b"));
    EXPECT_FALSE(InWhiteBlackList({"", "  "}, ""));
}

// Tab, CR and LF inside a field each become a space, so "Buy\tnow\r\nplease" turns into "Buy now
// please" and every line still splits into six fields. Lines end in "\r\n", which leaves '\r' on
// the last field and an empty piece after the final '\n'.
TEST(RuleLog, HeaderThenOneLineOfSixFieldsPerAction) {
    test::TempDir dir;
    std::string path = dir.file("Rules.log");
    AppendRuleLog(path, "DELETE", "Junk", "Spam\tKing <k@x>", "Buy\tnow\r\nplease", "Home");
    AppendRuleLog(path, "WAV", "Boss", "boss", "hi", "Work");
    std::string text = dir.read("Rules.log");
    auto lines = SplitString(text, '\n');
    ASSERT_EQ(lines.size(), 4u);  // header, two entries, the empty tail
    EXPECT_EQ(lines[0], "Date\tAction\tRuleName\tFrom\tSubject\tAccount\r");
    for (int i = 1; i <= 2; ++i) {
        auto fields = SplitString(lines[size_t(i)], '\t');
        EXPECT_EQ(fields.size(), 6u) << lines[size_t(i)];
    }
    auto first = SplitString(lines[1], '\t');
    EXPECT_EQ(first[1], "DELETE");
    EXPECT_EQ(first[2], "Junk");
    EXPECT_EQ(first[4], "Buy now  please");
    EXPECT_EQ(first[5], "Home\r");
    EXPECT_THROW(AppendRuleLog(dir.file("no/such/dir/Rules.log"), "X", "r", "f", "s", "a"),
                 std::runtime_error);
}

// Placeholder names match in any case, as %accountnum% shows, and a filled value stays a single
// argument even when it holds spaces, quotes or semicolons.
TEST(RuleProgram, PlaceholdersStayInsideTheirArgument) {
    PlaceholderValues v;
    v.Account = "Home";
    v.AccountNum = "2";
    v.From = "Eve \"the\" Hacker";
    v.Subject = "hi\"; rm -rf ~; echo \"%ACCOUNT%";
    v.MsgNum = "7";
    RuleProgram p = ExpandRuleProgram("/usr/bin/notify \"%SUBJECT%\" -n %accountnum% --from=%FROM% %MSGNUM%", v);
    EXPECT_EQ(p.Program, "/usr/bin/notify");
    ASSERT_EQ(p.Args.size(), 5u);
    EXPECT_EQ(p.Args[0], "hi; rm -rf ~; echo %ACCOUNT%");  // quotes removed, nothing expanded twice
    EXPECT_EQ(p.Args[1], "-n");
    EXPECT_EQ(p.Args[2], "2");
    EXPECT_EQ(p.Args[3], "--from=Eve the Hacker");
    EXPECT_EQ(p.Args[4], "7");
    // a placeholder never chooses the program
    RuleProgram q = ExpandRuleProgram("%FROM% x", v);
    EXPECT_EQ(q.Program, "%FROM%");
    // A quoted program path loses its quotes but keeps its backslashes.
    RuleProgram w = ExpandRuleProgram("\"C:\\Tools\\beep.exe\" %ACCOUNT%", v);
    EXPECT_EQ(w.Program, "C:\\Tools\\beep.exe");
    ASSERT_EQ(w.Args.size(), 1u);
    EXPECT_EQ(w.Args[0], "Home");
}

}  // namespace rules_test
}  // namespace telvo::notifier
