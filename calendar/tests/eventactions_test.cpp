// Action kinds, the edit field's text and what a drop on an actions list
// turns into.
#include "calendar/eventactions.h"

#include <gtest/gtest.h>

namespace telvo::calendar {
namespace eventactions_test {

TEST(EventActions, KindFieldTextAndAddressBothWays) {
    struct Case {
        const char* url;
        ActionUrlKind kind;
        const char* field;
    };
    const Case cases[] = {
        {"http://example.org/a", ActionUrlKind::InternetLink, "http://example.org/a"},
        // No "http://" in it: the file page, as the list of kinds has it.
        {"https://example.org/a", ActionUrlKind::FileOrApplication, "https://example.org/a"},
        {"dial:123", ActionUrlKind::Dial, "123"},
        {"DIAL:+44 20", ActionUrlKind::Dial, "+44 20"},
        {"skype:echo123", ActionUrlKind::Skype, "echo123"},
        {"email:a@b", ActionUrlKind::Email, "a@b"},
        {"/home/ann/report.pdf", ActionUrlKind::FileOrApplication, "/home/ann/report.pdf"},
        // Prefixes count at the start only: a page is no number.
        {"https://x.org/dial:1", ActionUrlKind::FileOrApplication, "https://x.org/dial:1"},
        {"see email:a@b", ActionUrlKind::FileOrApplication, "see email:a@b"},
        {"", ActionUrlKind::FileOrApplication, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActionKindOfUrl(c.url), c.kind) << c.url;
        EXPECT_EQ(ActionFieldText(c.url), c.field) << c.url;
        // The field on its kind's page writes the address back unchanged
        // (the prefix in its usual spelling).
        const std::string back = ActionUrl(c.kind, c.field);
        EXPECT_EQ(ActionKindOfUrl(back), c.kind) << c.url;
        EXPECT_EQ(ActionFieldText(back), c.field) << c.url;
    }
    EXPECT_EQ(ActionUrl(ActionUrlKind::Dial, "555 0100"), "dial:555 0100");
    EXPECT_EQ(ActionUrl(ActionUrlKind::Skype, "echo"), "skype:echo");
    EXPECT_EQ(ActionUrl(ActionUrlKind::Email, "ann@example.org"), "email:ann@example.org");
    EXPECT_EQ(ActionUrl(ActionUrlKind::InternetLink, "http://a"), "http://a");
}

TEST(EventActions, DescriptionIsTheFileNameCutAtACharacterBoundary) {
    EXPECT_EQ(ActionDescription("/home/ann/Budget 2026.xlsx"), "Budget 2026");
    EXPECT_EQ(ActionDescription("/home/ann/archive.tar.gz"), "archive.tar");
    EXPECT_EQ(ActionDescription("https://example.org/news/page.html"), "page");
    EXPECT_EQ(ActionDescription("dial:123"), "dial:123");
    EXPECT_EQ(ActionDescription("/home/ann/.profile"), "");
    // 39 ASCII bytes and a two-byte letter: the letter would end past byte
    // 40, so it goes whole.
    const std::string name = std::string(39, 'a') + "\xC3\xA9" + "b";
    EXPECT_EQ(ActionDescription("/x/" + name + ".txt"), std::string(39, 'a'));
    EXPECT_EQ(ActionDescription("/x/" + std::string(38, 'a') + "\xC3\xA9" + "b.txt"),
              std::string(38, 'a') + "\xC3\xA9");
}

TEST(EventActions, DroppedDataGivesLines) {
    // Three files from a file manager, one with escaped blanks and letters.
    const auto files = UriListLines(
        "file:///home/ann/Plan.odt\r\nfile:///home/ann/My%20Notes.txt\r\n"
        "# a comment of the list\r\nfile://localhost/home/ann/%C3%89t%C3%A9.pdf\r\n");
    ASSERT_EQ(files, (std::vector<std::string>{"/home/ann/Plan.odt", "/home/ann/My Notes.txt",
                                                "/home/ann/\xC3\x89t\xC3\xA9.pdf"}));
    std::vector<std::string> descs;
    for (const auto& f : files) descs.push_back(ActionDescription(f));
    EXPECT_EQ(descs, (std::vector<std::string>{"Plan", "My Notes", "\xC3\x89t\xC3\xA9"}));

    // Addresses stay as they are; a file of another host or one that
    // decodes to a control character is no local path.
    EXPECT_EQ(UriListLines("https://example.org/a%20b\nfile://server/share/x.txt\nfile:///tmp/a%0Ab\n"),
              (std::vector<std::string>{"https://example.org/a%20b", "file://server/share/x.txt",
                                        "file:///tmp/a%0Ab"}));

    EXPECT_EQ(PlainTextLines("  dial:123 \r\n\r\nemail:a@b\n\nhttp://x.org"),
              (std::vector<std::string>{"dial:123", "email:a@b", "http://x.org"}));

    EXPECT_EQ(HtmlTextLines("<html><head><style>p{color:red}</style></head><body>"
                            "<a href=\"http://x.org\">http://x.org/a?b=1&amp;c=2</a><br>"
                            "<p>Tom &lt;tom@x.org&gt; &#233;t&#xE9;</p><script>alert(1)</script>"
                            "<div>last&nbsp;line</div></body></html>"),
              (std::vector<std::string>{"http://x.org/a?b=1&c=2", "Tom <tom@x.org> \xC3\xA9t\xC3\xA9",
                                        "last line"}));
    EXPECT_EQ(HtmlTextLines("a &bogus; b &#0; <unfinished"), (std::vector<std::string>{"a &bogus; b &#0;"}));
}

TEST(EventActions, OverLongLinesAreRefusedWhole) {
    const std::string fits = "/" + std::string(159, 'a');
    const std::string tooLong = "/" + std::string(160, 'b');
    // 159 bytes and a two-byte letter: 161 bytes, refused though it has
    // 160 characters.
    const std::string wide = std::string(159, 'c') + "\xC3\xA9";
    const DroppedLines d = CheckDroppedLines({fits, tooLong, "dial:1", wide});
    EXPECT_EQ(d.accepted, (std::vector<std::string>{fits, "dial:1"}));
    EXPECT_EQ(d.refused, (std::vector<std::string>{tooLong, wide}));
    const std::string message = RefusedLinesMessage(d.refused);
    EXPECT_NE(message.find("160"), std::string::npos);
    EXPECT_NE(message.find(tooLong), std::string::npos);
    EXPECT_NE(message.find(wide), std::string::npos);
    EXPECT_EQ(RefusedLinesMessage({}), "");
}

}  // namespace eventactions_test
}  // namespace telvo::calendar
