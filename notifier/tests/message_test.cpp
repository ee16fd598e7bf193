/*
 * Tests parsing of mail headers into a ParsedMessage. The cases cover encoded words in address and
 * subject lines, folded lines, the date turned to local time, priority headers and the attachment
 * flag taken from the content type. ProcessMessage takes a whole message and reports progress
 * through a callback, and SplitHeaderBody cuts a text into header and body. The junk test requires
 * only that parsing returns or throws MessageParseError.
 */
#include <gtest/gtest.h>

#include "notifier/message.h"

namespace telvo::notifier {
namespace message_test {

TEST(Message, AddressesSubjectDateAndIds) {
    // From and Subject use RFC 2047 encoded words in two charsets. The Subject is folded onto a
    // second line, and the content type is written in mixed case.
    std::string header =
        "From: =?UTF-8?B?SsO2cmcgTcO8bGxlcg==?= <joerg@example.de>\r\n"
        "To: Anna <anna@example.org>, bob@example.org\r\n"
        "Cc: carl@example.org\r\n"
        "Reply-To: list@example.org, other@example.org\r\n"
        "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?= aus\r\n"
        " Berlin\r\n"
        "Date: Mon, 14 Dec 2026 10:00:00 +0100\r\n"
        "Message-ID: <abc@example.de>\r\n"
        "X-Priority: 1 (Highest)\r\n"
        "Content-Type: Multipart/Mixed; boundary=\"b\"\r\n";
    ParsedMessage m = ParseMessage(header, "");
    // The decoded name comes out as UTF-8 whatever charset the word declared.
    EXPECT_EQ(m.FromName, "J\xC3\xB6rg M\xC3\xBCller");
    EXPECT_EQ(m.FromAddress, "joerg@example.de");
    EXPECT_NE(m.FromText.find("joerg@example.de"), std::string::npos);
    EXPECT_NE(m.FromText.find("J\xC3\xB6rg"), std::string::npos);
    EXPECT_EQ(m.MailTo, "anna@example.org, bob@example.org");
    EXPECT_EQ(m.CC, "carl@example.org");
    // Only the first Reply-To address is kept. To keeps both of its addresses, joined by a comma
    // and a space.
    EXPECT_EQ(m.ReplyTo, "list@example.org");
    // The folded continuation is joined with a single space.
    EXPECT_EQ(m.Subject, "Gr\xC3\xBC\xC3\x9F" "e aus Berlin");
    EXPECT_EQ(m.MessageID, "<abc@example.de>");
    EXPECT_EQ(m.Priority, mpHighest);
    EXPECT_TRUE(m.HasAttachment);
    // Removing the +0100 offset gives 09:00 UTC, which is then converted to local time. The
    // tolerance allows for rounding in the day fraction.
    TDateTime utc = EncodeDateTime(2026, 12, 14, 9, 0, 0);
    EXPECT_NEAR(m.Date, UtcToLocal(utc), 1e-6);
}

TEST(Message, PriorityHeadersTable) {
    struct Case {
        const char* header;
        TMessagePriority p;
    } cases[] = {{"X-Priority: 2\r\n", mpHigh},       {"X-Priority: 5 (Lowest)\r\n", mpLowest},
                 {"X-Priority: 9\r\n", mpNormal},     {"X-MSMail-Priority: Low\r\n", mpLow},
                 {"Importance: high\r\n", mpHigh},    {"", mpNormal}};
    for (auto& c : cases) {
        ParsedMessage m = ParseMessage(std::string("From: a@b.c\r\n") + c.header, "");
        EXPECT_EQ(m.Priority, c.p) << c.header;
    }
}

TEST(Message, UnreadableDateIsZeroAndEightBitTextBecomesUtf8) {
    // An unreadable date leaves Date at 0 but keeps the raw text. A lone 8-bit byte in the subject
    // is converted to UTF-8.
    ParsedMessage m = ParseMessage("From: x@y.z\r\nDate: sometime soon\r\nSubject: Caf\xE9\r\n", "");
    EXPECT_EQ(m.Date, 0);
    EXPECT_EQ(m.RawDate, "sometime soon");
    EXPECT_EQ(m.Subject, "Caf\xC3\xA9");
    EXPECT_FALSE(m.HasAttachment);
}

TEST(Message, GarbageNeverCrashes) {
    std::string junk;
    // 131 and 256 share no factor, so every byte value appears, NUL, CR and LF included.
    for (int i = 0; i < 3000; ++i) junk += char((i * 131 + 7) % 256);
    EXPECT_NO_THROW({
        try {
            ParseMessage(junk, junk);
        } catch (const MessageParseError&) {
        }
    });
    EXPECT_NO_THROW(ParseMessage("", ""));
}

TEST(Message, WholeMessageWithOrWithoutBody) {
    std::string text = "From: a@b.c\r\nSubject: Hi\r\n\r\nBody line\r\n";
    int seen = 0;
    // The callback gets the number of bytes handled, which ends equal to the whole text length.
    ParsedMessage m = ProcessMessage(text, false, [&](int n) { seen = n; });
    EXPECT_EQ(m.Subject, "Hi");
    EXPECT_EQ(m.Body, "Body line\r\n");
    EXPECT_EQ(seen, int(text.size()));
    // With true, the body is skipped and comes back empty.
    EXPECT_EQ(ProcessMessage(text, true).Body, "");
}

TEST(Message, SplitHeaderAndBody) {
    std::string h, b;
    // With true, the cut is at the first blank line, and the second blank line stays in the body.
    SplitHeaderBody("A: 1\r\n\r\nB: 2\r\n\r\nbody\r\n", true, h, b);
    EXPECT_EQ(h, "A: 1\r\n");
    EXPECT_EQ(b, "B: 2\r\n\r\nbody\r\n");
    // With false, the blank line is removed and the rest is joined to the header, leaving the body
    // empty.
    SplitHeaderBody("A: 1\r\n\r\nbody\r\n", false, h, b);
    EXPECT_EQ(h, "A: 1\r\nbody\r\n");
    EXPECT_EQ(b, "");
}

}  // namespace message_test
}  // namespace telvo::notifier
