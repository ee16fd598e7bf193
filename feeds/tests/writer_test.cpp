/*
 * Builds one feed model with a helper, writes it as RSS 2.0, iTunes and RDF documents, and checks
 * the order of the written elements and some of their values. The RSS and RDF tests then save the
 * document to a string and load it into a second parser, to see the fields come back through the
 * readers. The item with neither title nor description checks that such an item is left out. The
 * Atom test loads a feed and generates, and expects a document with no root element.
 */
#include <gtest/gtest.h>

#include "common/datetime.h"
#include "feedparser.h"
#include "readers.h"

namespace telvo::feeds {
namespace {

// Only element children are collected, in document order, so an expected element order can be
// compared as a whole vector; text and other nodes are skipped.
std::vector<std::string> ChildNames(pugi::xml_node node) {
    std::vector<std::string> names;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) names.push_back(c.name());
    return names;
}

// Sets fields in the required, optional and iTunes parts of the channel, then adds three items: a
// full one, an empty one, and one with only a description and a link.
void FillModel(FeedParser& feed) {
    RSSChannel& ch = feed.Channel();
    // The ampersand makes the round trip go through escaping in both the writer and the reader.
    ch.Required.SetTitle("Chan & Co");
    ch.Required.SetLink("http://c/");
    ch.AboutURL = "http://c/about";
    RSSChannelOpt& o = ch.Optional;
    o.Language = langX;
    o.XLang = "en-US";
    o.Copyright.Set("(c)");
    o.PubDate.SetDateTime(EncodeDateTime(2004, 6, 1, 12, 0, 0));
    o.Categories.emplace_back().Title = "Cat";
    o.Categories.back().SetDomain("dom");
    o.Cloud.Include = true;
    o.Cloud.Domain = "d";
    o.Cloud.SetPort(80);
    o.Cloud.Path = "/rpc";
    o.Cloud.RegisterProcedure = "ping";
    o.Cloud.Protocol = "xml-rpc";
    o.SetTTL(30);
    o.Image.Include = true;
    o.Image.Required.SetURL("http://c/i.png");
    o.Image.Optional.SetWidth(88);
    // Hours 0 and 5 are set; the RSS test expects them written as 5 first and 0 last.
    o.SkipHours.Hour(0) = true;
    o.SkipHours.Hour(5) = true;
    o.SkipDays.Days[0] = true;
    o.TextInput.Include = true;
    o.TextInput.Title = "Search";
    o.TextInput.Description = "Find";
    o.TextInput.TextInputName = "q";
    o.TextInput.Link = "http://c/find";
    ch.iTunes.Category.Category = "Tech";
    ch.iTunes.Category.SubCategory = "News";
    ch.iTunes.Block = true;
    ch.iTunes.KeyWords = {"a", "b"};

    RSSItem& a = feed.Items().Add();
    a.Title.Set("One");
    a.Link.Set("http://c/1");
    a.Description.Set("<p>first</p>");
    a.Comments.Set("http://c/1#c");
    a.Categories.emplace_back().Title = "ItemCat";
    // Rss20RoundTrip reads this enclosure's length back as 1000.
    a.Enclosure = {"http://c/1.mp3", 1000, "audio/mpeg", true};
    a.GUID.Include = true;
    a.GUID.GUID = "g1";
    a.PubDate.SetDateTime(EncodeDateTime(2005, 3, 15, 10, 20, 30));
    a.Source = {"Src", "http://s/", true};
    // The iTunes test expects this duration written back as "1:5:07".
    a.iTunes.Duration.SetDuration("1:05:07");
    a.iTunes.KeyWords = {"k1", "k2"};
    feed.Items().Add();  // neither title nor description: not written
    RSSItem& c = feed.Items().Add();
    c.Description.Set("only a description");
    c.Link.Set("http://c/3");
}

// The channel description is never set, yet the reread description is "Description Required", so
// the test pins the text written in place of a missing one.
TEST(Writers, Rss20RoundTrip) {
    FeedParser feed;
    FillModel(feed);
    feed.Type = XMLType::xtRSS;
    feed.GenerateDocument();
    pugi::xml_node channel = feed.XMLFile().DocumentElement().child("channel");
    // "docs" is expected although the model sets none, and only two items appear because the empty
    // one is dropped.
    EXPECT_EQ(ChildNames(channel),
              (std::vector<std::string>{"title", "link", "description", "language", "copyright", "pubDate",
                                        "category", "docs", "cloud", "ttl", "image", "skipHours", "skipDays",
                                        "textInput", "item", "item"}));
    EXPECT_EQ(ChildNames(channel.child("skipHours")).size(), 2u);
    EXPECT_STREQ(channel.child("skipHours").first_child().text().get(), "5");
    EXPECT_STREQ(channel.child("skipHours").last_child().text().get(), "0");
    EXPECT_EQ(ChildNames(channel.child("item")),
              (std::vector<std::string>{"title", "link", "description", "category", "comments", "enclosure",
                                        "guid", "pubDate", "source"}));
    // The model never sets the perma-link flag; both the written attribute and the reread flag are
    // false.
    EXPECT_STREQ(channel.child("item").child("guid").attribute("isPermaLink").value(), "false");

    FeedParser back;
    back.LoadFeedData(feed.XMLFile().SaveToString());
    EXPECT_EQ(back.Type, XMLType::xtRSS);
    EXPECT_EQ(back.Channel().Required.Title(), "Chan & Co");
    EXPECT_EQ(back.Channel().Required.Desc(), "Description Required");
    EXPECT_EQ(back.Channel().Optional.XLang, "en-US");
    EXPECT_EQ(back.Channel().Optional.TTL(), 30);
    EXPECT_EQ(back.Channel().Optional.Image.Optional.Width(), 88);
    EXPECT_TRUE(back.Channel().Optional.SkipHours.Hour(0));
    EXPECT_TRUE(back.Channel().Optional.SkipDays.Days[0]);
    EXPECT_EQ(back.Channel().Optional.TextInput.TextInputName, "q");
    // Two items, not three: the item without title or description was not written.
    ASSERT_EQ(back.Items().Count(), 2u);
    const RSSItem& one = back.Items()[0];
    EXPECT_EQ(one.Description.Value(), "<p>first</p>");
    EXPECT_EQ(one.Enclosure.Length, 1000);
    EXPECT_FALSE(one.GUID.IsPermaLink);
    EXPECT_TRUE(SameDateTime(one.PubDate.DateTime(), EncodeDateTime(2005, 3, 15, 10, 20, 30)));
    EXPECT_EQ(one.Source.URL, "http://s/");
    EXPECT_EQ(back.Items()[1].Description.Value(), "only a description");
}

// The iTunes elements are expected as siblings of channel under the root, with the itunes
// namespace declared on the root.
TEST(Writers, ItunesElementsFollowTheChannel) {
    FeedParser feed;
    FillModel(feed);
    feed.Type = XMLType::xtiTunes;
    feed.GenerateDocument();
    pugi::xml_node rss = feed.XMLFile().DocumentElement();
    EXPECT_STREQ(rss.attribute("xmlns:itunes").value(), "http://www.itunes.com/dtds/podcast-1.0.dtd");
    EXPECT_EQ(ChildNames(rss),
              (std::vector<std::string>{"channel", "itunes:author", "itunes:subtitle", "itunes:summary",
                                        "itunes:owner", "itunes:image", "itunes:category", "itunes:block",
                                        "itunes:explicit", "itunes:keywords"}));
    EXPECT_STREQ(rss.child("itunes:category").attribute("text").value(), "Tech");
    EXPECT_STREQ(rss.child("itunes:category").child("itunes:category").attribute("text").value(), "News");
    EXPECT_STREQ(rss.child("itunes:explicit").text().get(), "no");
    // Channel keywords are joined by one space, while item keywords further down carry a leading
    // space; the test pins both forms.
    EXPECT_STREQ(rss.child("itunes:keywords").text().get(), "a b");
    pugi::xml_node item = rss.child("channel").child("item");
    std::vector<std::string> names = ChildNames(item);
    // Only the last seven item children are compared, since the RSS elements before them are
    // checked elsewhere.
    ASSERT_GE(names.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 7, names.end()),
              (std::vector<std::string>{"itunes:author", "itunes:subtitle", "itunes:summary", "itunes:category",
                                        "itunes:duration", "itunes:keywords", "itunes:explicit"}));
    EXPECT_STREQ(item.child("itunes:duration").text().get(), "1:5:07");
    EXPECT_STREQ(item.child("itunes:keywords").text().get(), " k1 k2");
}

TEST(Writers, RdfDocument) {
    FeedParser feed;
    FillModel(feed);
    feed.Items()[2].Title.Set("Three");  // the reader needs every item text
    feed.Type = XMLType::xtRDF;
    feed.GenerateDocument();
    pugi::xml_node root = feed.XMLFile().DocumentElement();
    EXPECT_STREQ(root.name(), "rdf:RDF");
    EXPECT_STREQ(root.attribute("xmlns").value(), "http://purl.org/rss/1.0/");
    // Image and text input appear twice: as children of channel and as elements of their own after
    // the items.
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"channel", "image", "item", "item", "textInput"}));
    pugi::xml_node channel = root.child("channel");
    EXPECT_STREQ(channel.attribute("rdf:about").value(), "http://c/about");
    EXPECT_EQ(ChildNames(channel),
              (std::vector<std::string>{"title", "link", "description", "image", "items", "textInput"}));
    // The item sequence lists two entries, matching the two items written.
    EXPECT_EQ(ChildNames(channel.child("items").child("rdf:Seq")).size(), 2u);
    EXPECT_STREQ(root.child("image").attribute("rdf:about").value(), "http://c/i.png");

    FeedParser back;
    back.LoadFeedData(feed.XMLFile().SaveToString());
    EXPECT_EQ(back.Type, XMLType::xtRDF);
    EXPECT_EQ(back.Channel().Required.Title(), "Chan & Co");
    ASSERT_EQ(back.Items().Count(), 2u);
    EXPECT_EQ(back.Items()[0].Link.Value(), "http://c/1");
    EXPECT_TRUE(back.Channel().Optional.TextInput.Include);
}

// Loading an Atom feed and generating afterwards is expected to leave a document without a root
// element.
TEST(Writers, AtomWritesAnEmptyDocument) {
    FeedParser feed;
    feed.LoadFeedData("<feed><title>t</title></feed>");
    feed.GenerateDocument();
    EXPECT_FALSE(feed.XMLFile().DocumentElement());
}

}  // namespace
}  // namespace telvo::feeds
