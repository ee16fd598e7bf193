/*
 * Tests FeedParser by feeding it XML strings and data files and checking the resulting model: the
 * detected format, channel fields, items and the exact messages thrown on bad input. Small
 * builders wrap a body in an RSS 2.0, RDF, Atom 0.3 or podcast-flagged RSS envelope. Load turns a
 * thrown exception into a string, so each case compares one value. Several tests reuse one
 * FeedParser across loads to show which fields a later load replaces or leaves alone. The last
 * tests read shared data files, render one of them to page lines, and cross-check titles against
 * python3-feedparser run as a child process.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testenv.h"
#include "common/datetime.h"
#include "feedparser.h"
#include "page.h"
#include "readers.h"

namespace telvo::feeds {
namespace {

using testing::DataFile;
using testing::ReadAll;

// Parses xml; returns the failure's message, or "" on success.
std::string Load(FeedParser& feed, const std::string& xml) {
    // Only exceptions derived from std::exception become text; anything else thrown escapes Load
    // and fails the test.
    try {
        feed.LoadFeedData(xml);
        return {};
    } catch (const std::exception& e) {
        // The prefix lets failure strings be compared whole, as in the unknown-format messages
        // below, and keeps any failure distinct from the empty success value.
        return std::string("ERROR: ") + e.what();
    }
}

// rootAttrs is pasted straight after the version attribute, so it must start with a space, as in "
// itunes=\"1\"". Every document built here carries version 2.0 on its root.
std::string Rss(const std::string& channelBody, const std::string& rootAttrs = "") {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"" + rootAttrs + "><channel>" + channelBody +
           "</channel></rss>";
}

std::string Rdf(const std::string& body) {
    // Declares the rdf prefix, the RSS 1.0 default namespace and the dc prefix, so bodies can use
    // item, channel and dc:date without declaring them.
    return "<?xml version=\"1.0\"?><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
           "xmlns=\"http://purl.org/rss/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
           body + "</rdf:RDF>";
}

std::string Atom(const std::string& body) {
    // Atom 0.3 envelope; the body goes straight under feed, with no head wrapper.
    return "<?xml version=\"1.0\"?><feed version=\"0.3\" xmlns=\"http://purl.org/atom/ns#\">" + body +
           "</feed>";
}

// The title, link and description that the podcast format needs at channel level; without them the
// load fails with a bare field name, as RequiredFieldFailures shows.
const char* kItunesChannel = "<title>Pod</title><link>http://p/</link><description>D</description>";

std::string Itunes(const std::string& channelBody) {
    // The itunes attribute on the root selects the xtiTunes type here; in ByRootElement the
    // namespace declaration alone still gives xtRSS.
    return Rss(std::string(kItunesChannel) + channelBody, " itunes=\"1\"");
}

TEST(FormatDetection, ByRootElement) {
    struct Case {
        std::string xml;
        XMLType type;
    };
    // Root names match without regard to case (RSS, RDF:RDF, Feed). The podcast type needs both
    // the itunes attribute and the three channel fields; declaring the itunes namespace alone
    // leaves the type as xtRSS.
    const Case cases[] = {
        {"<RSS><channel/></RSS>", XMLType::xtRSS},
        {"<rss xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"><channel/></rss>",
         XMLType::xtRSS},
        {"<rss itunes=\"x\"><channel><title>t</title><link>l</link><description>d</description>"
         "</channel></rss>",
         XMLType::xtiTunes},
        {"<RDF:RDF xmlns:RDF=\"x\"/>", XMLType::xtRDF},
        {"<Feed/>", XMLType::xtAtom},
    };
    for (const Case& c : cases) {
        FeedParser feed;
        EXPECT_EQ(Load(feed, c.xml), "") << c.xml;
        EXPECT_EQ(feed.Type, c.type) << c.xml;
    }
    // An unknown root, including a prefixed atom:feed, fails with its name exactly as written in
    // the document.
    for (const char* root : {"html", "HTML", "atom:feed"}) {
        FeedParser feed;
        EXPECT_EQ(Load(feed, std::string("<") + root + " xmlns:atom=\"a\"/>"),
                  std::string("ERROR: unkown format: ") + root);
    }
}

TEST(FormatDetection, VersionComesFromTheRoot) {
    FeedParser feed;
    // An rss root with no version attribute is expected to report 2.0.
    EXPECT_EQ(Load(feed, "<rss><channel/></rss>"), "");
    EXPECT_EQ(feed.Version, "2.0");
    EXPECT_EQ(Load(feed, "<rss version=\"0.91\"><channel/></rss>"), "");
    EXPECT_EQ(feed.Version, "0.91");
    int fired = 0;
    // The hook is set only after two loads, so a count of one proves it fires once per later load.
    feed.OnParseXML = [&](FeedParser&) { ++fired; };
    EXPECT_EQ(Load(feed, "<feed/>"), "");
    // The Atom root carries no version, so the value from the previous load stays.
    EXPECT_EQ(feed.Version, "0.91");
    EXPECT_EQ(fired, 1);
}

TEST(FormatDetection, MalformedXmlFails) {
    FeedParser feed;
    // Three failure kinds: an unclosed channel, a declaration with no root element, and an
    // encoding name that cannot be resolved.
    EXPECT_NE(Load(feed, "<?xml version=\"1.0\"?><rss><channel></rss>"), "");
    EXPECT_NE(Load(feed, "<?xml version=\"1.0\"?>"), "");
    EXPECT_NE(Load(feed, "<?xml version=\"1.0\" encoding=\"x-no-such-charset\"?><rss/>"), "");
}

TEST(FormatDetection, EntitiesOfADoctypeAreNotExpanded) {
    FeedParser feed;
    const std::string xml =
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY boom \"BOOM\">]>"
        "<rss><channel><title>a &boom; b</title><item><title>&amp;&#233;</title></item>"
        "</channel></rss>";
    // Loading must succeed even though the internal subset declares an entity.
    ASSERT_EQ(Load(feed, xml), "");
    // The declared entity reference stays in the title as literal text.
    EXPECT_EQ(feed.Channel().Required.Title(), "a &boom; b");
    // Predefined and numeric references are still expanded: &amp; gives '&' and &#233; gives the
    // UTF-8 encoding of character 233.
    EXPECT_EQ(feed.Items()[0].Title.Value(), "&\xC3\xA9");
}

// Every required-field failure, with the exact message.
TEST(Readers, RequiredFieldFailures) {
    struct Case {
        const char* name;
        std::string xml;
        const char* message;
    };
    // Messages name the parent element and then the missing child, as "enclosure -> url"; the
    // podcast channel's own fields appear with no parent. Each enclosure case leaves out a
    // different attribute and expects that one in the message, so all three checks are exercised.
    const Case cases[] = {
        {"rss item", Rss("<item><link>l</link></item>"), "item -> title"},
        {"rss enclosure url", Rss("<item><title>t</title><enclosure length=\"1\" type=\"a\"/></item>"),
         "enclosure -> url"},
        {"rss enclosure length", Rss("<item><title>t</title><enclosure url=\"u\" type=\"a\"/></item>"),
         "enclosure -> length"},
        {"rss enclosure type", Rss("<item><title>t</title><enclosure url=\"u\" length=\"1\"/></item>"),
         "enclosure -> type"},
        {"rss image url", Rss("<item><title>t</title></item><image><title>t</title><link>l</link></image>"),
         "image -> url"},
        {"rss image link", Rss("<item><title>t</title></item><image><url>u</url><title>t</title></image>"),
         "image -> link"},
        {"rss text input name",
         Rss("<item><title>t</title></item><textInput><title>t</title><description>d</description>"
             "<link>l</link></textInput>"),
         "textInput -> name"},
        {"rdf item", Rdf("<item><link>l</link></item>"), "item -> title"},
        {"rdf image title", Rdf("<image><url>u</url><link>l</link></image>"), "image -> title"},
        {"rdf source", Rdf("<item><title>t</title><source>s</source></item>"), "source -> url"},
        {"rdf text input", Rdf("<textInput><title>t</title></textInput>"), "textInput -> description"},
        {"atom entry", Atom("<entry><id>1</id></entry>"), "entry -> title"},
        {"atom source", Atom("<entry><title>t</title><source>s</source></entry>"), "source -> url"},
        {"atom enclosure", Atom("<entry><title>t</title><enclosure url=\"u\" length=\"1\"/></entry>"),
         "enclosure -> type"},
        {"itunes title", "<rss itunes=\"1\"/>", "title"},
        {"itunes link", Rss("<title>t</title><description>d</description>", " itunes=\"1\""), "link"},
        {"itunes description", Rss("<title>t</title><link>l</link>", " itunes=\"1\""), "description"},
        {"itunes item", Itunes("<item><link>l</link></item>"), "item -> title"},
        {"itunes source", Itunes("<item><title>t</title><source>s</source></item>"), "source -> url"},
    };
    for (const Case& c : cases) {
        FeedParser feed;
        // The loop creates a fresh FeedParser for each case, so no state from an earlier failure
        // carries over.
        EXPECT_EQ(Load(feed, c.xml), std::string("ERROR: Required Field Missing. Field: ") + c.message)
            << c.name;
    }
}

// Empty or malformed values where a value is needed end the parse.
TEST(Readers, ValueFailures) {
    // Whether an empty value fails depends on format and element: an empty description fails in
    // RDF but not in RSS, and empty comments fail only in the podcast format. Text mixed with
    // child markup or CDATA in a title fails, and so do non-numeric numbers such as ttl "soon" or
    // length "abc".
    const std::pair<const char*, std::string> failing[] = {
        {"rss empty item title", Rss("<item><title></title></item>")},
        {"rss empty content:encoded", Rss("<item><title>t</title><content:encoded/></item>")},
        {"rss length not a number",
         Rss("<item><title>t</title><enclosure url=\"u\" length=\"abc\" type=\"a\"/></item>")},
        {"rss markup in title", Rss("<item><title>a <b>b</b></title></item>")},
        {"rss markup before text", Rss("<item><title><b>b</b> a</title></item>")},
        {"rss cdata and text", Rss("<item><title><![CDATA[a]]> b</title></item>")},
        {"rss ttl", Rss("<item><title>t</title></item><ttl>soon</ttl>")},
        {"rss empty managingEditor", Rss("<item><title>t</title></item><managingEditor/>")},
        {"rss cloud without port",
         Rss("<item><title>t</title></item><cloud domain=\"d\" path=\"p\" registerProcedure=\"r\" "
             "protocol=\"x\"/>")},
        {"rdf empty description", Rdf("<item><title>t</title><description/></item>")},
        {"rdf empty channel title", Rdf("<channel><title/></channel>")},
        {"atom empty content", Atom("<entry><title>t</title><content/></entry>")},
        {"atom div with markup", Atom("<entry><content><div>a <b>b</b></div></content></entry>")},
        {"itunes empty comments", Itunes("<item><title>t</title><comments/></item>")},
        {"itunes category without text", Itunes("<item><title>t</title></item><itunes:category/>")},
        {"itunes image without href", Itunes("<item><title>t</title></item><itunes:image/>")},
        {"itunes image with empty href", Itunes("<item><title>t</title></item><itunes:image href=\"\"/>")},
        {"itunes owner without email",
         Itunes("<item><title>t</title></item><itunes:owner><itunes:name>n</itunes:name></itunes:owner>")},
    };
    for (const auto& [name, xml] : failing) {
        FeedParser feed;
        EXPECT_NE(Load(feed, xml), "") << name;
    }
    // Each accepted case pairs with a failing one above; an unparsable pubDate, in an item or on
    // the channel, does not stop the load.
    const std::pair<const char*, std::string> accepted[] = {
        {"rss empty comments", Rss("<item><title>t</title><comments/></item>")},
        {"rss empty description", Rss("<item><title>t</title><description/></item>")},
        {"rss empty channel title", Rss("<item><title>t</title></item><title/>")},
        {"rss bad pubDate", Rss("<item><title>t</title><pubDate>when?</pubDate></item><pubDate>x</pubDate>")},
    };
    for (const auto& [name, xml] : accepted) {
        FeedParser feed;
        EXPECT_EQ(Load(feed, xml), "") << name;
    }
}

TEST(RssReader, ChannelWithoutItemsOrCategoriesIsNotRead) {
    FeedParser feed;
    // With no item and no category the channel is not read at all, so its title stays the "Title
    // Required" placeholder.
    ASSERT_EQ(Load(feed, Rss("<title>T</title><link>L</link><description>D</description>")), "");
    EXPECT_EQ(feed.Channel().Required.Title(), "Title Required");
    EXPECT_EQ(feed.Items().Count(), 0u);
    // An empty rss root also loads without error.
    ASSERT_EQ(Load(feed, "<rss/>"), "");
    // One category is enough for the channel to be read; its title T replaces the placeholder left
    // by the first load.
    ASSERT_EQ(Load(feed, Rss("<title>T</title><category>c</category>")), "");
    EXPECT_EQ(feed.Channel().Required.Title(), "T");
    ASSERT_EQ(feed.Channel().Optional.Categories.size(), 1u);
    // A category with no domain attribute is expected to report none.
    EXPECT_FALSE(feed.Channel().Optional.Categories[0].HasDomain());
}

TEST(RssReader, ItemValuesAndPrecedence) {
    FeedParser feed;
    // The order inside the first item makes precedence visible: dc:title comes before title,
    // pubDate before dc:date, and content and content:encoded before description. The second item
    // has a description but no title, which the parser is expected to accept.
    const std::string xml = Rss(
        "<title>T</title><item>"
        "<dc:title>first wins</dc:title><title>plain</title><link>http://a/1</link>"
        "<content>c</content><content:encoded><![CDATA[<p>enc</p>]]></content:encoded>"
        "<description>desc</description><author>me@x (Me)</author><comments/>"
        "<pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate><dc:date>2001-01-01T00:00:00Z</dc:date>"
        "<guid>g1</guid><source url=\"http://s/\">Src</source>"
        "<category domain=\"d\">One</category><dc:category>Two</dc:category><category/>"
        "<enclosure url=\"\" length=\"12\" type=\"audio/mpeg\"/>"
        "</item><item><description>only</description><guid isPermaLink=\"True\">g2</guid>"
        "<content:encoded>e</content:encoded></item>",
        " xmlns:dc=\"dc\" xmlns:content=\"c\"");
    ASSERT_EQ(Load(feed, xml), "");
    ASSERT_EQ(feed.Items().Count(), 2u);
    const RSSItem& a = feed.Items()[0];
    // The earlier dc:title wins over the later plain title.
    EXPECT_EQ(a.Title.Value(), "first wins");
    EXPECT_EQ(a.Link.Value(), "http://a/1");
    // Description comes from the description element, not from the content or content:encoded
    // elements before it.
    EXPECT_EQ(a.Description.Value(), "desc");
    EXPECT_EQ(a.Author.Name, "me@x (Me)");
    // An empty comments element leaves Comments unset and does not fail an RSS load.
    EXPECT_FALSE(a.Comments.Has());
    // The pubDate wins over the later dc:date: 2003-06-10 04:00:00, not 2001.
    EXPECT_TRUE(SameDateTime(a.PubDate.DateTime(), EncodeDateTime(2003, 6, 10, 4, 0, 0)));
    EXPECT_TRUE(a.GUID.Include);
    // A guid with no isPermaLink attribute is expected to count as a permalink.
    EXPECT_TRUE(a.GUID.IsPermaLink);
    EXPECT_EQ(a.GUID.GUID, "g1");
    EXPECT_TRUE(a.Source.Include);
    EXPECT_EQ(a.Source.URL, "http://s/");
    // One, the dc:category Two and the empty category element each add an entry, giving three; the
    // empty element gives an empty title.
    ASSERT_EQ(a.Categories.size(), 3u);
    EXPECT_EQ(a.Categories[0].Domain(), "d");
    EXPECT_EQ(a.Categories[1].Title, "Two");
    EXPECT_EQ(a.Categories[2].Title, "");
    // An empty url attribute still includes the enclosure; only an absent attribute fails.
    EXPECT_TRUE(a.Enclosure.Include);
    EXPECT_EQ(a.Enclosure.Length, 12);
    const RSSItem& b = feed.Items()[1];
    // This item loads without a title because it has a description; the first
    // RequiredFieldFailures case, which has only a link, fails.
    EXPECT_EQ(b.Title.Value(), "");
    EXPECT_EQ(b.Description.Value(), "only");
    // isPermaLink="True" is expected to give false, the opposite of the default seen in item a.
    EXPECT_FALSE(b.GUID.IsPermaLink);
}

TEST(RssReader, ChannelOptionalParts) {
    FeedParser feed;
    // The real channel link appears only after atom:link, so the final assertion shows that the
    // namespaced link is skipped.
    const std::string xml = Rss(
        "<item><title>t</title></item><language>en-US</language><copyright>C</copyright>"
        "<ttl>30</ttl><image><url>u</url><title>t</title><link>l</link><width>200</width>"
        "<height>-5</height><description/></image>"
        "<skipHours><hour>0</hour><hour>23</hour><hour>05</hour><hour/></skipHours>"
        "<skipDays><day>Monday</day><day>sunday</day></skipDays>"
        "<cloud domain=\"d\" port=\"0\" path=\"/p\" registerProcedure=\"r\" protocol=\"soap\"/>"
        "<textInput><title>t</title><description>d</description><name>n</name><link>l</link></textInput>"
        "<atom:link href=\"http://self/\" xmlns:atom=\"a\"/><link>http://real/</link>");
    ASSERT_EQ(Load(feed, xml), "");
    const RSSChannelOpt& o = feed.Channel().Optional;
    // A language code with no matching constant maps to langX, and its text is kept in XLang.
    EXPECT_EQ(o.Language, langX);
    EXPECT_EQ(o.XLang, "en-US");
    EXPECT_TRUE(o.Copyright.Has());
    EXPECT_EQ(o.TTL(), 30);
    EXPECT_TRUE(o.Image.Include);
    // Out-of-range image sizes are replaced: width 200 is expected to become 144, and height -5 to
    // become 0.
    EXPECT_EQ(o.Image.Optional.Width(), 144);
    EXPECT_EQ(o.Image.Optional.Height(), 0);
    // An empty image description is accepted and leaves no description.
    EXPECT_FALSE(o.Image.Optional.HasDescription());
    // Only 0 and 23 are set: 05, with its leading zero, sets nothing, and neither does the empty
    // hour.
    for (int h = 0; h < 24; ++h) EXPECT_EQ(o.SkipHours.Hour(h), h == 0 || h == 23) << h;
    // Days counts from Monday as 0; the lowercase sunday is expected to leave index 6 unset.
    EXPECT_TRUE(o.SkipDays.Days[0]);
    EXPECT_FALSE(o.SkipDays.Days[6]);
    EXPECT_TRUE(o.Cloud.Include);
    // Port 0 is expected to be read as 1.
    EXPECT_EQ(o.Cloud.Port(), 1);
    EXPECT_EQ(o.TextInput.TextInputName, "n");
    EXPECT_EQ(feed.Channel().Required.Link(), "http://real/");

    // A bare text child counts like an element child; names are not looked at.
    ASSERT_EQ(Load(feed, Rss("<item><title>t</title></item><skipHours>5<h>7</h></skipHours>"
                             "<skipDays><x>Friday</x>Monday</skipDays>")),
              "");
    EXPECT_TRUE(feed.Channel().Optional.SkipHours.Hour(5));
    EXPECT_TRUE(feed.Channel().Optional.SkipHours.Hour(7));
    EXPECT_TRUE(feed.Channel().Optional.SkipDays.Days[0]);
    EXPECT_TRUE(feed.Channel().Optional.SkipDays.Days[4]);

    // The parser is reused here: a known code maps to its constant, and XLang is expected to be
    // emptied rather than keep en-US from the first load.
    ASSERT_EQ(Load(feed, Rss("<item><title>t</title></item><language>de-de</language>")), "");
    EXPECT_EQ(feed.Channel().Optional.Language, langDE_DE);
    EXPECT_EQ(feed.Channel().Optional.XLang, "");
}

TEST(RssReader, FailureKeepsWhatWasRead) {
    FeedParser feed;
    // The second item's enclosure lacks length and type, so the load fails after both items were
    // added.
    EXPECT_NE(Load(feed, Rss("<title>T</title><item><title>a</title></item><item><title>b</title>"
                             "<enclosure url=\"u\"/></item>")),
              "");
    // A failed load keeps the channel and items read before the throw, so callers cannot assume a
    // failure leaves an empty model.
    EXPECT_EQ(feed.Channel().Required.Title(), "T");
    ASSERT_EQ(feed.Items().Count(), 2u);
    EXPECT_EQ(feed.Items()[1].Title.Value(), "b");
}

TEST(RdfReader, TypicalDocument) {
    FeedParser feed;
    // Channel, image, items and textinput are siblings under the RDF root, as RSS 1.0 lays them
    // out; language appears inside the channel and again after the items.
    const std::string xml = Rdf(
        "<channel rdf:about=\"http://x/\"><title>Chan</title><link>http://x/</link>"
        "<description>About x</description><language>fr</language>"
        "<items><rdf:Seq><rdf:li rdf:resource=\"http://x/1\"/></rdf:Seq></items></channel>"
        "<image rdf:about=\"http://x/i.png\"><title>Logo</title><url>http://x/i.png</url><link>http://x/</link></image>"
        "<item rdf:about=\"http://x/1\"><title>One</title><link>http://x/1</link>"
        "<dc:date>2005-03-15T10:20:30+01:00</dc:date><guid>g</guid><dc:category>c</dc:category></item>"
        "<item><description>Two only</description><pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate>"
        "<dc:date>2005-03-15T10:20:30+01:00</dc:date><guid isPermaLink=\"True\">g2</guid></item>"
        "<textinput><title>t</title></textinput><dc:language>de</dc:language><language>it</language>");
    ASSERT_EQ(Load(feed, xml), "");
    const RSSChannel& ch = feed.Channel();
    EXPECT_EQ(ch.Required.Title(), "Chan");
    EXPECT_EQ(ch.Required.Desc(), "About x");
    // The language after the items, not fr inside the channel nor the earlier dc:language, is
    // expected to become the channel language.
    EXPECT_EQ(ch.Optional.Language, langIT);
    EXPECT_TRUE(ch.Optional.Image.Include);
    EXPECT_EQ(ch.Optional.Image.Required.Title(), "Logo");
    // The lowercase textinput element is not read as a text input.
    EXPECT_FALSE(ch.Optional.TextInput.Include);
    // The channel's rdf:about is not copied into AboutURL.
    EXPECT_EQ(ch.AboutURL, "");
    ASSERT_EQ(feed.Items().Count(), 2u);
    const RSSItem& one = feed.Items()[0];
    // A dc:date with an offset keeps its wall-clock time, 10:20:30, and stores the offset
    // separately in TimeZone.
    EXPECT_TRUE(SameDateTime(one.PubDate.DateTime(), EncodeDateTime(2005, 3, 15, 10, 20, 30)));
    EXPECT_EQ(one.PubDate.TimeZone(), "+01:00");
    // Unlike the RSS reader, this reader treats a guid with no isPermaLink attribute as not a
    // permalink.
    EXPECT_FALSE(one.GUID.IsPermaLink);
    ASSERT_EQ(one.Categories.size(), 1u);
    const RSSItem& two = feed.Items()[1];
    EXPECT_EQ(two.Title.Value(), "");
    // As in RSS, pubDate comes before dc:date and wins.
    EXPECT_TRUE(SameDateTime(two.PubDate.DateTime(), EncodeDateTime(2003, 6, 10, 4, 0, 0)));
    // isPermaLink="True" also gives false.
    EXPECT_FALSE(two.GUID.IsPermaLink);
}

TEST(RdfReader, ChannelIsReadWithoutItems) {
    FeedParser feed;
    // RDF reads the channel even with no items, unlike RSS in
    // ChannelWithoutItemsOrCategoriesIsNotRead.
    ASSERT_EQ(Load(feed, Rdf("<channel><title>Only</title><language>de</language></channel>")), "");
    EXPECT_EQ(feed.Channel().Required.Title(), "Only");
    // The language inside the channel element is expected to leave the default langEN; in
    // TypicalDocument the language came from outside the channel.
    EXPECT_EQ(feed.Channel().Optional.Language, langEN);
}

TEST(AtomReader, Atom03Feed) {
    FeedParser feed;
    // The channel's first alternate link has no href and the second has one; entry two has no
    // title and an empty href; entry three holds its content in a div.
    const std::string xml = Atom(
        "<title>Blog</title><link rel=\"alternate\"/><link rel=\"alternate\" href=\"http://b/\"/>"
        "<tagline>Tag</tagline><modified>2004-06-01T12:00:00Z</modified><generator>Gen</generator>"
        "<entry><title>E1</title><link rel=\"x\"/><link href=\"http://b/1\"/><id>tag:1</id>"
        "<modified>2004-06-01T12:00:00Z</modified><author><name>N</name><email>e@x</email></author>"
        "<content mode=\"base64\">SGVsbG8g\r\nV29ybGQ=</content><category term=\"t\"/></entry>"
        "<entry><content mode=\"Base64\">SGVsbG8=</content><link href=\"\"/></entry>"
        "<entry><title>E3</title><content><div>plain</div></content></entry>");
    ASSERT_EQ(Load(feed, xml), "");
    const RSSChannel& ch = feed.Channel();
    EXPECT_EQ(ch.Required.Title(), "Blog");
    // The alternate link that has an address gives the channel link.
    EXPECT_EQ(ch.Required.Link(), "http://b/");
    // tagline is read as the channel description.
    EXPECT_EQ(ch.Required.Desc(), "Tag");
    // modified gives the channel publication date.
    EXPECT_TRUE(SameDateTime(ch.Optional.PubDate.DateTime(), EncodeDateTime(2004, 6, 1, 12, 0, 0)));
    EXPECT_TRUE(ch.Optional.Generator.Has());
    ASSERT_EQ(feed.Items().Count(), 3u);
    const RSSItem& e1 = feed.Items()[0];
    EXPECT_EQ(e1.Link.Value(), "");  // the first link has no href
    // The id becomes a GUID that is included but not marked as a permalink.
    EXPECT_TRUE(e1.GUID.Include);
    EXPECT_FALSE(e1.GUID.IsPermaLink);
    // Base64 content with a CRLF in the middle still decodes in full to Hello World.
    EXPECT_EQ(e1.Description.Value(), "Hello World");
    EXPECT_EQ(e1.PubDate.TimeZone(), "Z");
    EXPECT_EQ(e1.Author.EMail, "e@x");
    ASSERT_EQ(e1.Categories.size(), 1u);  // a term-only category does not fail the feed
    // mode="Base64" with a capital B is not treated as base64, so the encoded text is kept as it
    // is.
    EXPECT_EQ(feed.Items()[1].Description.Value(), "SGVsbG8=");
    // An entry with content but no title loads with an empty title.
    EXPECT_EQ(feed.Items()[1].Title.Value(), "");
    // A div holding only text gives that text; a div with markup inside fails, as ValueFailures
    // shows.
    EXPECT_EQ(feed.Items()[2].Description.Value(), "plain");
}

// Atom 1.0 lists comment feeds, edit and self addresses beside the page: the
// link marked "alternate" is the page.
TEST(AtomReader, AlternateLinksStandForThePage) {
    FeedParser feed;
    // The channel puts its alternate link before another link, and the first entry puts it after
    // one, so the results show that rel, not position, picks the address.
    ASSERT_EQ(Load(feed, Atom("<title>t</title><link rel=\"alternate\" href=\"http://site/\"/>"
                              "<link rel=\"next\" href=\"http://site/feed?page=2\"/>"
                              "<entry><title>e</title><link rel=\"replies\" href=\"http://site/c.atom\"/>"
                              "<link rel=\"alternate\" href=\"http://site/post\"/></entry>"
                              "<entry><title>f</title><link rel=\"alternate\"/><link href=\"http://site/x\"/></entry>")),
              "");
    EXPECT_EQ(feed.Channel().Required.Link(), "http://site/");
    EXPECT_EQ(feed.Items()[0].Link.Value(), "http://site/post");
    EXPECT_EQ(feed.Items()[1].Link.Value(), "");  // the alternate has no address
}

TEST(AtomReader, HeadHoldsHeaderAndEntries) {
    FeedParser feed;
    // The title inside head becomes the channel title, while the entry placed after head is not
    // read, leaving no items.
    ASSERT_EQ(Load(feed, Atom("<head><title>H</title></head><entry><title>x</title></entry>")), "");
    EXPECT_EQ(feed.Channel().Required.Title(), "H");
    EXPECT_EQ(feed.Items().Count(), 0u);
}

TEST(ItunesReader, PodcastExtras) {
    FeedParser feed;
    // The channel's block says "no", its explicit says "Yes" with a capital, and its keywords hold
    // a double space; the first item has explicit twice, the second time empty, and an empty
    // block.
    const std::string xml = Itunes(
        "<itunes:block>no</itunes:block><itunes:category>Tech</itunes:category>"
        "<itunes:explicit>Yes</itunes:explicit><itunes:keywords>a b  c</itunes:keywords>"
        "<itunes:owner><itunes:name>O</itunes:name><itunes:email>o@x</itunes:email></itunes:owner>"
        "<itunes:summary>" + std::string(5000, 's') + "</itunes:summary>"
        "<item><title>Ep</title><itunes:explicit>yes</itunes:explicit><itunes:explicit/>"
        "<guid>g</guid><itunes:block/><itunes:keywords>k1 k2</itunes:keywords>"
        "<description>d</description><content:encoded>e</content:encoded></item>"
        "<item><title>Ep2</title><itunes:explicit/></item>");
    ASSERT_EQ(Load(feed, xml), "");
    const iTunesChannelExtra& it = feed.Channel().iTunes;
    // Block is set by the element being present; its text "no" does not clear it.
    EXPECT_TRUE(it.Block);
    EXPECT_EQ(it.Category.Category, "Tech");
    // A category given only as text fills both Category and SubCategory.
    EXPECT_EQ(it.Category.SubCategory, "Tech");
    // A capitalised Yes is expected not to count as explicit.
    EXPECT_FALSE(it.Explict);
    // Four keywords are expected from "a b  c", which is what splitting at each single space
    // gives: a, b, an empty entry and c.
    EXPECT_EQ(it.KeyWords.size(), 4u);
    EXPECT_EQ(it.Owner.EmailAddress, "o@x");
    // The 5000-character summary is cut to 4000.
    EXPECT_EQ(it.Summary().size(), 4000u);
    EXPECT_EQ(feed.Channel().Required.Title(), "Pod");
    ASSERT_EQ(feed.Items().Count(), 2u);
    const RSSItem& ep = feed.Items()[0];
    // The lowercase yes sets Explict, and the later empty explicit element does not clear it.
    EXPECT_TRUE(ep.iTunes.Explict);
    EXPECT_TRUE(ep.iTunes.Block);
    // As in RSS, a guid with no isPermaLink attribute counts as a permalink.
    EXPECT_TRUE(ep.GUID.IsPermaLink);
    EXPECT_EQ(ep.iTunes.KeyWords.size(), 2u);
    // description wins over content:encoded here too.
    EXPECT_EQ(ep.Description.Value(), "d");
    // An item whose only explicit element is empty is not explicit.
    EXPECT_FALSE(feed.Items()[1].iTunes.Explict);
}

TEST(ItunesReader, ChannelWithoutItemsGivesAnEmptyModel) {
    FeedParser feed;
    // A podcast channel with its required fields but no items loads without error, yet keeps the
    // placeholder title, as the RSS reader does.
    ASSERT_EQ(Load(feed, Itunes("")), "");
    EXPECT_EQ(feed.Channel().Required.Title(), "Title Required");
}

TEST(Encodings, DeclaredCharsetsAndByteOrderMarks) {
    // "Caf\u00e9 \u2019" in each encoding: U+2019 is 0x92 in windows-1252 and in
    // the ISO-8859-1 label, as browsers read it.
    const std::string want = "Caf\xC3\xA9 \xE2\x80\x99";
    // Builds a one-item RSS document whose declaration carries decl, so each case varies only the
    // charset label and the title bytes.
    auto doc = [](const std::string& decl, const std::string& title) {
        return "<?xml version=\"1.0\"" + decl + "?>\n<rss><channel><item><title>" + title +
               "</title></item></channel></rss>";
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The 8-bit cases hold E9 and 92 as single bytes; an undeclared 8-bit document is expected to
    // be read the same way as windows-1252, not rejected as invalid UTF-8.
    std::vector<Case> cases = {
        {"utf-8", doc(" encoding=\"UTF-8\"", want)},
        {"no declaration", doc("", want)},
        {"utf-8 bom", "\xEF\xBB\xBF" + doc("", want)},
        {"windows-1252", doc(" encoding=\"windows-1252\"", "Caf\xE9 \x92")},
        {"iso-8859-1", doc(" encoding='ISO-8859-1'", "Caf\xE9 \x92")},
        {"undeclared 8-bit", doc("", "Caf\xE9 \x92")},
    };
    // Widens each byte of an ASCII template to a 16-bit unit and writes it in the chosen byte
    // order after the BOM. Bytes 0x01 and 0x02 become U+00E9 and U+2019. For example, U+2019 is
    // written 0x19 0x20 little-endian and 0x20 0x19 big-endian, and 'C' (0x43) becomes 0x43 0x00
    // little-endian.
    auto utf16 = [](const std::string& ascii, bool bigEndian, const std::string& bom) {
        std::string out = bom;
        for (unsigned char c : ascii) {
            char16_t u = c;
            if (c == 0x01) u = 0xE9;
            if (c == 0x02) u = 0x2019;
            char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += bigEndian ? hi : lo;
            out += bigEndian ? lo : hi;
        }
        return out;
    };
    // The template itself declares UTF-16, so the no-BOM case has only this declaration and the
    // zero bytes of widened ASCII to go by.
    const std::string wide = doc(" encoding=\"UTF-16\"", "Caf\x01 \x02");
    cases.push_back({"utf-16le bom", utf16(wide, false, "\xFF\xFE")});
    cases.push_back({"utf-16be bom", utf16(wide, true, "\xFE\xFF")});
    cases.push_back({"utf-16le no bom", utf16(wide, false, "")});
    for (const Case& c : cases) {
        FeedParser feed;
        ASSERT_EQ(Load(feed, c.bytes), "") << c.name;
        ASSERT_EQ(feed.Items().Count(), 1u) << c.name;
        EXPECT_EQ(feed.Items()[0].Title.Value(), want) << c.name;
        // FirstLineAsUtf8 must also turn each encoding's first line back into text that contains
        // the declaration, in both UTF-16 byte orders.
        EXPECT_NE(FirstLineAsUtf8(c.bytes).find("<?xml version"), std::string::npos) << c.name;
    }
}

TEST(Encodings, OtherCharsetsGoThroughIconv) {
    FeedParser feed;
    // Each expected title is the UTF-8 result of converting the title bytes under the declared
    // charset.
    ASSERT_EQ(Load(feed, "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><rss><channel><item><title>"
                         "\xA4 5</title></item></channel></rss>"),
              "");
    EXPECT_EQ(feed.Items()[0].Title.Value(), "\xE2\x82\xAC 5");
    ASSERT_EQ(Load(feed, "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><rss><channel><item><title>"
                         "\xF0\xD2\xC9\xD7\xC5\xD4</title></item></channel></rss>"),
              "");
    EXPECT_EQ(feed.Items()[0].Title.Value(), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
}

TEST(SharedRoutines, Base64) {
    // Padding is honoured and CR/LF inside the input are skipped; empty input gives an empty
    // string.
    EXPECT_EQ(DecodeBase64("SGVsbG8gV29ybGQ="), "Hello World");
    EXPECT_EQ(DecodeBase64("SGVs\r\nbG8="), "Hello");
    EXPECT_EQ(DecodeBase64(""), "");
    // With true the content is returned unchanged; with false it is base64-decoded.
    EXPECT_EQ(DecodeContent(true, "SGVsbG8="), "SGVsbG8=");
    EXPECT_EQ(DecodeContent(false, "SGVsbG8="), "Hello");
}

// Podcast directories write the image and categories as empty elements with
// the value in an attribute; text of the element's own is still read.
TEST(ItunesReader, AttributeFormsOfImageAndCategory) {
    struct Case {
        const char* name;
        std::string channel, item;
        const char* image;
        const char* category;
        const char* subCategory;
        const char* itemCategory;
    };
    // The first case takes the image and categories from attributes only. The second nests a
    // category, and the inner text attribute becomes SubCategory. In the third the element's own
    // text wins over the attribute, and, as with plain text, the category value fills SubCategory
    // too.
    const Case cases[] = {
        {"attributes", "<itunes:image href=\"http://p/c.jpg\"/><itunes:category text=\"Arts\"/>",
         "<itunes:category text=\"Books\"/>", "http://p/c.jpg", "Arts", "", "Books"},
        {"nested category",
         "<itunes:category text=\"Technology\">\n  <itunes:category text=\"Tech News\"/>\n</itunes:category>",
         "", "", "Technology", "Tech News", ""},
        {"own text wins", "<itunes:image href=\"http://p/a.jpg\">http://p/b.jpg</itunes:image>"
                          "<itunes:category text=\"A\">B</itunes:category>",
         "", "http://p/b.jpg", "B", "B", ""},
    };
    for (const Case& c : cases) {
        FeedParser feed;
        // The item wrapper supplies the item the feed needs and carries each case's item-level
        // category.
        ASSERT_EQ(Load(feed, Itunes(c.channel + "<item><title>Ep</title>" + c.item + "</item>")), "") << c.name;
        EXPECT_EQ(feed.Type, XMLType::xtiTunes) << c.name;
        const iTunesChannelExtra& it = feed.Channel().iTunes;
        EXPECT_EQ(it.Image, c.image) << c.name;
        EXPECT_EQ(it.Category.Category, c.category) << c.name;
        EXPECT_EQ(it.Category.SubCategory, c.subCategory) << c.name;
        ASSERT_EQ(feed.Items().Count(), 1u) << c.name;
        // An item category is read from its text attribute, like the channel one.
        EXPECT_EQ(feed.Items()[0].iTunes.Category.Category, c.itemCategory) << c.name;
    }
}

// A podcast as hosts publish it, detected as iTunes: every item reaches the page.
TEST(ItunesReader, PodcastWithEmptyElementsGivesItsPage) {
    FeedParser feed;
    // A hosted podcast file is expected to be detected as the xtiTunes type, with its cover image
    // read from the attribute form.
    ASSERT_EQ(Load(feed, DataFile("podcast-itunes.xml")), "");
    EXPECT_EQ(feed.Type, XMLType::xtiTunes);
    EXPECT_EQ(feed.Channel().iTunes.Image, "https://show.example.net/cover.jpg");
    ASSERT_EQ(feed.Items().Count(), 2u);
    std::string page;
    // The lines from RenderFeedLines are joined with newlines, so each title can be found with one
    // search whatever line it lands on.
    for (const std::string& line : RenderFeedLines(feed, "#FFFFFF")) page += line + "\n";
    for (const char* title : {"Episode 2: Follow-up", "Episode 1: Hello"})
        EXPECT_NE(page.find(title), std::string::npos) << title;
}

// Feeds in the shapes that popular sites and podcast hosts publish.
TEST(RealWorldShapes, AreReadIntoTheModel) {
    struct Case {
        const char* file;
        XMLType type;
        size_t items;
        const char* channelTitle;
        const char* firstTitle;
        const char* firstLink;
    };
    // Each row fixes, for one data file, the expected type, item count, channel title, and the
    // first item's title and link.
    const Case cases[] = {
        {"wordpress.xml", XMLType::xtRSS, 3, "Example Blog", "Hello world!", "https://blog.example.org/2024/01/hello-world/"},
        {"podcast.xml", XMLType::xtRSS, 2, "The Example Show", "Episode 2: Follow-up",
         "https://show.example.net/episodes/2"},
        {"youtube.xml", XMLType::xtAtom, 2, "Example Channel", "First video",
         "https://www.youtube.com/watch?v=aaaaaaaaaaa"},
        {"blogger.xml", XMLType::xtAtom, 2, "Notes from the Lab", "Calibrating the rig",
         "https://lab.example.com/2023/05/calibrating.html"},
        {"rdf-news.xml", XMLType::xtRDF, 3, "Example Preprints", "On the number of things",
         "https://preprints.example.org/abs/2401.00001"},
        {"news-site.xml", XMLType::xtRSS, 3, "World News - Example Times", "Talks resume after storm",
         "https://news.example.com/world/talks-resume"},
    };
    for (const Case& c : cases) {
        FeedParser feed;
        // A fresh parser is used for each file; ASSERT ends the test at the first file that fails
        // to load or has the wrong count, which also guarantees index 0 exists below.
        ASSERT_EQ(Load(feed, DataFile(c.file)), "") << c.file;
        EXPECT_EQ(feed.Type, c.type) << c.file;
        ASSERT_EQ(feed.Items().Count(), c.items) << c.file;
        EXPECT_EQ(feed.Channel().Required.Title(), c.channelTitle) << c.file;
        EXPECT_EQ(feed.Items()[0].Title.Value(), c.firstTitle) << c.file;
        EXPECT_EQ(feed.Items()[0].Link.Value(), c.firstLink) << c.file;
    }
}

// The same files through python3-feedparser: the channel title and every item
// title agree with what an independent reader finds.
TEST(RealWorldShapes, TitlesAgreeWithFeedparser) {
    for (const char* file : {"wordpress.xml", "podcast.xml", "youtube.xml", "blogger.xml", "rdf-news.xml",
                             "news-site.xml", "golden-rss.xml", "golden-rdf.xml", "golden-atom.xml",
                             "golden-itunes.xml"}) {
        // The path is appended without quoting, so it must contain no spaces or shell
        // metacharacters. The script prints the feed title first, then one entry title per line.
        std::string cmd = "/usr/bin/python3 -c 'import feedparser,sys; d=feedparser.parse(sys.argv[1]); "
                          "print(d.feed.title); [print(e.title) for e in d.entries]' " +
                          testing::TestData() + "/" + file;
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::vector<std::string> lines;
        char buf[4096];
        // fgets returns a line over 4095 bytes in pieces, each counted as a separate line, so
        // titles must stay shorter than that.
        while (fgets(buf, sizeof buf, p)) {
            std::string line = buf;
            // Only the trailing newline is dropped; any other trailing whitespace stays and must
            // match the parser's title.
            if (!line.empty() && line.back() == '\n') line.pop_back();
            lines.push_back(line);
        }
        // A nonzero exit status covers both a missing module and a script error.
        ASSERT_EQ(pclose(p), 0) << file << ": is python3-feedparser installed?";
        FeedParser feed;
        ASSERT_EQ(Load(feed, DataFile(file)), "") << file;
        // One line more than the item count is expected, because the first line is the channel
        // title.
        ASSERT_EQ(lines.size(), feed.Items().Count() + 1) << file;
        EXPECT_EQ(lines[0], feed.Channel().Required.Title()) << file;
        for (size_t i = 0; i < feed.Items().Count(); ++i)
            EXPECT_EQ(lines[i + 1], feed.Items()[i].Title.Value()) << file << " item " << i;
    }
}

}  // namespace
}  // namespace telvo::feeds
