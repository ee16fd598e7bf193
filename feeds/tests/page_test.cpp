#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testenv.h"
#include "feedparser.h"
#include "page.h"

namespace telvo::feeds {
namespace {

using testing::DataFile;
using testing::ReadAll;

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
    return n;
}

std::string PageOf(const std::string& xml, const std::string& color = "#FFEEDD") {
    FeedParser feed;
    feed.LoadFeedData(xml);
    return JoinLinesCrLf(RenderFeedLines(feed, color));
}

std::string RssWithItems(int count, const std::string& channel = "<title>T</title>") {
    std::string xml = "<?xml version=\"1.0\"?><rss><channel>" + channel;
    for (int i = 1; i <= count; ++i)
        xml += "<item><title>I" + std::to_string(i) + "</title><link>http://x/" + std::to_string(i) +
               "</link></item>";
    return xml + "</channel></rss>";
}

TEST(FeedPage, ColourStandsInItsEightPlacesOnly) {
    std::string header = PageHeader("#FFEEDD", "T");
    EXPECT_EQ(Count(header, "#FFEEDD"), 8u);
    EXPECT_NE(header.find("bgcolor=#FFEEDD>"), std::string::npos);
    EXPECT_NE(header.find("<Title=T</head>"), std::string::npos);
    std::string page = PageOf(RssWithItems(3));
    EXPECT_EQ(Count(page, "#FFEEDD"), 8u);
}

TEST(FeedPage, NoItemsGivesHeaderAndClosingLine) {
    std::string page = PageOf("<rss><channel><title>Unread</title><link>l</link></channel></rss>");
    EXPECT_EQ(Count(page, "\r\n"), 2u);
    EXPECT_NE(page.find("<Title=</head>"), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - 24), "</table></body></html>\r\n");
}

TEST(FeedPage, ItemsArePairedAndTheOddOneSpansTwoColumns) {
    FeedParser feed;
    feed.LoadFeedData(RssWithItems(3));
    std::vector<std::string> lines = RenderFeedLines(feed, "#000000");
    ASSERT_EQ(lines.size(), 1u + 4u + 9u + 1u);
    EXPECT_EQ(lines[5], "<tr>");
    EXPECT_EQ(lines[6], "<td class=\"tdodd\"  valign=\"top\"  ><a class=\"def\" href=\"http://x/1\">I1</a></td>");
    EXPECT_EQ(lines[9], "<td class=\"tdodd\"  valign=\"top\" ><a class=\"def\" href=\"http://x/2\">I2</a></td>");
    EXPECT_EQ(lines[12],
              "<td class=\"tdodd\"  valign=\"top\"  colspan= 2 ><a class=\"def\" href=\"http://x/3\">I3</a></td>");
    EXPECT_EQ(lines[13], "</tr>");
}

TEST(FeedPage, ChannelRowsEscapeTitlesAndUsePlaceholders) {
    FeedParser feed;
    feed.LoadFeedData(RssWithItems(1, "<title>A &amp; &lt;B&gt; \"C\"</title>"));
    std::vector<std::string> lines = RenderFeedLines(feed, "#000000");
    EXPECT_EQ(lines[1], "<tr><td colspan=2 ><a class=\"defmain\" href=\"Link Required\">"
                        "A &amp; &lt;B&gt; &quot;C&quot;</a></td></tr>");
    EXPECT_EQ(lines[2], "<tr><td colspan=2 >Description Required</td></tr>");
    EXPECT_EQ(lines[3], "<tr><td colspan=2 ></td></tr>");
    EXPECT_NE(lines[0].find("<Title=A &amp; &lt;B&gt; &quot;C&quot;</head>"), std::string::npos);
}

TEST(FeedPage, ItemCellEscapesTitleAndHref) {
    RSSItem item;
    item.Title.Set("Fish & <Chips>");
    item.Link.Set("http://x/?a=1&b=\"2\"");
    EXPECT_EQ(ItemCell(item), "<a class=\"def\" href=\"http://x/?a=1&amp;b=&quot;2&quot;\">Fish &amp; &lt;Chips&gt;</a>");
    item.Link.Set(" JavaScript:alert(1)");
    EXPECT_EQ(ItemCell(item), "<a class=\"def\" href=\"\">Fish &amp; &lt;Chips&gt;</a>");
}

TEST(FeedPage, LinkSchemes) {
    const std::pair<const char*, bool> cases[] = {
        {"http://a/", true},         {"HTTPS://a/", true},       {"mailto:a@b", true},
        {"relative/page.html", true}, {"Link Required", true},   {"/a:b", true},
        {"?q=a:b", true},            {"javascript:x", false},    {"JAVASCRIPT:x", false},
        {" java\tscript:x", false},  {"jav&#x61;script:x", false}, {"javascript&colon;x", false},
        {"data:text/html,x", false}, {"file:///etc/passwd", false}, {"vbscript:x", false},
        {"//host/share", false},     {"\\\\host\\share", false},  {"/\\host", false},
    };
    for (const auto& [link, allowed] : cases) EXPECT_EQ(IsAllowedLink(link), allowed) << link;
}

TEST(FeedPage, FeedMarkupIsKeptWithoutScriptsHandlersOrBadLinks) {
    const std::pair<const char*, const char*> cases[] = {
        {"<b>bold</b> &amp; <i>it</i>", "<b>bold</b> &amp; <i>it</i>"},
        {"a<script>alert(1)</script>b", "ab"},
        {"a<SCRIPT src=\"x.js\"></SCRIPT >b", "ab"},
        {"a<script>never closed", "a"},
        {"<img src=\"http://x/i.png\" onerror=\"alert(1)\" alt='p'>", "<img src=\"http://x/i.png\" alt=\"p\">"},
        {"<a href=\"javascript:alert(1)\" title=t>x</a>", "<a title=\"t\">x</a>"},
        {"<a href='https://ok/?a=1&amp;b=2'>ok</a>", "<a href=\"https://ok/?a=1&amp;b=2\">ok</a>"},
        {"<a href=mailto:me@x>m</a>", "<a href=\"mailto:me@x\">m</a>"},
        {"<iframe src=\"data:text/html,x\"></iframe>", ""},
        {"<br/><hr />", "<br /><hr />"},
        {"1 < 2 and 3 > 2", "1 &lt; 2 and 3 > 2"},
        {"<!-- hidden <script>x</script> -->shown", "shown"},
        {"<div ONCLICK=x onMouseOver = \"y\">d</div>", "<div>d</div>"},
        {"<p title='a\"b'>q</p>", "<p title=\"a&quot;b\">q</p>"},
        {"<scr<script>x</script>ipt>alert(1)</script>", "<scr>xipt>alert(1)"},
        {"text <b", "text &lt;b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SanitizeHtml(in), out) << in;
}

// Markup that brings a document or a script of its own goes as a script
// does; so does a value that would end a text-only element early and start
// markup that was never checked.
TEST(FeedPage, NoMarkupCarriesAScriptPastTheSanitiser) {
    const std::pair<const char*, const char*> cases[] = {
        {"<iframe srcdoc=\"&lt;script&gt;window.open('http://127.0.0.2:8874/x')&lt;/script&gt;\"></iframe>", ""},
        {"<IFRAME SRCDOC='<script>top.location=1</script>' src=\"http://x/\">fallback</IFRAME>", "fallback"},
        {"<p srcdoc=\"&lt;script&gt;x&lt;/script&gt;\">p</p>", "<p>p</p>"},
        {"<frameset><frame src=\"http://x/\"></frameset>", ""},
        {"<object data=\"http://x/page.htm\">alt</object><embed src=\"http://x/y\">", "alt"},
        {"<meta http-equiv=\"refresh\" content=\"0;url=http://127.0.0.2:8874/x\">", ""},
        {"<svg><a><animate attributeName=\"href\" values=\"javascript:alert(1)\"/>"
         "<set attributeName=\"href\" to=\"javascript:alert(1)\"/>x</a></svg>",
         "<svg><a>x</a></svg>"},
        {"<style><a title=\"</style><img src=x onerror=alert(1)>\">", "<style><a title=\"&lt;/style&gt;&lt;img src=x onerror=alert(1)&gt;\">"},
        {"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
         "<noscript><p title=\"&lt;/noscript&gt;&lt;img src=x onerror=alert(1)&gt;\"></noscript>"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SanitizeHtml(in), out) << in;
}

TEST(FeedPage, ChannelDescriptionAndCopyrightAreSanitised) {
    std::string page = PageOf(RssWithItems(
        1, "<description><![CDATA[<p onclick='x()'>Hi<script>bad()</script></p>]]></description>"
           "<copyright>&lt;b&gt;(c)&lt;/b&gt;</copyright>"));
    EXPECT_NE(page.find("<tr><td colspan=2 ><p>Hi</p></td></tr>\r\n"), std::string::npos);
    EXPECT_NE(page.find("<tr><td colspan=2 ><b>(c)</b></td></tr>\r\n"), std::string::npos);
}

// Whole pages, byte for byte, for a small feed of each format.
TEST(FeedPage, GoldenPages) {
    for (const char* name : {"golden-rss", "golden-rdf", "golden-atom", "golden-itunes"}) {
        FeedParser feed;
        feed.LoadFeedFile(testing::TestData() + "/" + name + ".xml");
        EXPECT_EQ(JoinLinesCrLf(RenderFeedLines(feed, "#FFEEDD")), DataFile(std::string(name) + ".htm"))
            << name;
    }
}

}  // namespace
}  // namespace telvo::feeds
