#include <gtest/gtest.h>

#include "common/datetime.h"
#include "model.h"
#include "xmldoc.h"

namespace telvo::feeds {
namespace {

class FixedClock : public ::testing::Test {
protected:
    void SetUp() override {
        now_ = EncodeDateTime(2020, 1, 2, 3, 4, 5);
        SetCurrentClock(std::make_shared<FakeClock>(now_));
    }
    void TearDown() override { SetCurrentClock(nullptr); }
    TDateTime now_ = 0;
};

TEST(FeedModel, BlankRequiredTextsReadAsPlaceholders) {
    RSSChannelReq req;
    EXPECT_EQ(req.Title(), "Title Required");
    req.SetTitle(" \t\r\n ");
    EXPECT_EQ(req.Title(), "Title Required");
    req.SetTitle(" News ");
    EXPECT_EQ(req.Title(), " News ");
    EXPECT_EQ(req.Link(), "Link Required");
    EXPECT_EQ(req.Desc(), "Description Required");
    RSSImageReq image;
    EXPECT_EQ(image.URL(), "URL Required");
    EXPECT_EQ(image.Title(), "Title Required");
    EXPECT_EQ(image.Link(), "Link Required");
}

TEST(FeedModel, ImageSizesAreClampedAndFlagged) {
    RSSImageOpt opt;
    opt.SetWidth(0);  // equal to the stored value: no change
    EXPECT_FALSE(opt.HasWidth());
    opt.SetWidth(200);
    EXPECT_EQ(opt.Width(), 144);
    EXPECT_TRUE(opt.HasWidth());
    opt.SetHeight(-5);
    EXPECT_EQ(opt.Height(), 0);
    EXPECT_TRUE(opt.HasHeight());
    opt.SetHeight(500);
    EXPECT_EQ(opt.Height(), 400);
}

TEST(FeedModel, TtlAndTextFlagsFollowTheSetterRules) {
    RSSChannelOpt opt;
    EXPECT_EQ(opt.TTL(), 60);
    opt.SetTTL(60);
    EXPECT_FALSE(opt.HasTTL());
    opt.SetTTL(-1);
    EXPECT_EQ(opt.TTL(), 0);
    EXPECT_TRUE(opt.HasTTL());

    EXPECT_FALSE(opt.Generator.Has());
    EXPECT_EQ(opt.Generator.Value().rfind("FeedParser ", 0), 0u);
    opt.Copyright.Set("(c) me");
    EXPECT_TRUE(opt.Copyright.Has());
    opt.Copyright.Set("");
    EXPECT_FALSE(opt.Copyright.Has());

    RSSCloud cloud;
    cloud.SetPort(1);
    EXPECT_EQ(cloud.Port(), 1);
    cloud.SetPort(-7);
    EXPECT_EQ(cloud.Port(), 1);
    cloud.SetPort(80);
    EXPECT_EQ(cloud.Port(), 80);
}

TEST_F(FixedClock, W3CDates) {
    struct Case {
        const char* text;
        int y, mo, d, h, mi, s;
        const char* zone;
    };
    const Case cases[] = {
        {"2005-03-15", 2005, 3, 15, 0, 0, 0, "GMT"},
        {"2005-03-15T10:20:30+01:00", 2005, 3, 15, 10, 20, 30, "+01:00"},
        {"2004-06-01T12:00:00Z", 2004, 6, 1, 12, 0, 0, "Z"},
        {"2004-06-01T12:00:00.45Z", 2004, 6, 1, 12, 0, 0, ".45Z"},
        {"2004-06-01T12:07", 2004, 6, 1, 12, 7, 0, "GMT"},
    };
    for (const Case& c : cases) {
        RFC822DateTime d;
        d.ParseW3CDate(c.text);
        EXPECT_TRUE(SameDateTime(d.DateTime(), EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s)))
            << c.text;
        EXPECT_EQ(d.TimeZone(), c.zone) << c.text;
        EXPECT_TRUE(d.IsSet()) << c.text;
    }
    for (const char* bad : {"2005-02-30", "2005", "yesterday", "2005-13-01T00:00:00Z"}) {
        RFC822DateTime d;
        d.ParseW3CDate(bad);
        EXPECT_TRUE(SameDateTime(d.DateTime(), now_)) << bad;
    }
}

TEST_F(FixedClock, InternetDates) {
    struct Case {
        const char* text;
        int y, mo, d, h, mi, s;
    };
    const Case cases[] = {
        {"Tue, 10 Jun 2003 04:00:00 GMT", 2003, 6, 10, 4, 0, 0},
        {"Mon, 2 Jan 2006 15:04:05 -0700", 2006, 1, 2, 15, 4, 5},
        {"2 Jan 06 15:04", 2006, 1, 2, 15, 4, 0},
        {"02-Jan-99 1:02:03 PM", 1999, 1, 2, 13, 2, 3},
        {"Jan 2 2006 12:00:00 AM", 2006, 1, 2, 0, 0, 0},
        {"Wednesday, 05 Mar 2008 10:00:00 +0100", 2008, 3, 5, 10, 0, 0},
    };
    for (const Case& c : cases) {
        RFC822DateTime d;
        d.ParseRFC822Date(c.text);
        EXPECT_TRUE(SameDateTime(d.DateTime(), EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s)))
            << c.text;
        EXPECT_EQ(d.TimeZone(), "GMT") << c.text;
    }
    // Unreadable text gives the zero date.
    for (const char* bad : {"", "soon", "2024-01-05T10:00:00Z", "31 Feb 2006"}) {
        RFC822DateTime d;
        d.ParseRFC822Date(bad);
        EXPECT_EQ(d.DateTime(), 0.0) << bad;
        EXPECT_TRUE(d.IsSet()) << bad;
    }
}

TEST_F(FixedClock, DateSettersFlagOnlyChanges) {
    RFC822DateTime d;
    EXPECT_FALSE(d.IsSet());
    d.SetDateTime(now_);
    d.SetTimeZone("GMT");
    EXPECT_FALSE(d.IsSet());
    d.SetTimeZone("Z");
    EXPECT_TRUE(d.IsSet());
    d.SetDateTime(EncodeDateTime(2004, 6, 1, 12, 0, 0));
    EXPECT_EQ(d.AsRFC822Text(), "Tue, 01 Jun 2004 12:00:00 Z");
}

TEST(FeedModel, Durations) {
    iTunesDuration d;
    EXPECT_EQ(d.Duration(), "0:0:00");
    d.SetDuration("1:05:07");
    EXPECT_EQ(d.Duration(), "1:5:07");
    d.SetDuration("0:0:10");
    EXPECT_EQ(d.Duration(), "0:0:10");
    for (const char* bad : {"12:34", "a:b:c", "1::2", ""})
        EXPECT_THROW(d.SetDuration(bad), ConversionError) << bad;
}

TEST(FeedModel, SummaryKeepsTheFirst4000Characters) {
    iTunesChannelExtra extra;
    extra.SetSummary(std::string(5000, 'a'));
    EXPECT_EQ(extra.Summary().size(), 4000u);
    // Characters, not bytes: no multi-byte character is cut.
    std::string wide;
    for (int i = 0; i < 4001; ++i) wide += "\xC3\xA9";
    iTunesItemExtra item;
    item.SetSummary(wide);
    EXPECT_EQ(item.Summary().size(), 8000u);
}

TEST(FeedModel, Languages) {
    EXPECT_EQ(LanguageFromCode("pt-br"), langPT_BR);
    EXPECT_EQ(static_cast<int>(langPT_BR), 60);
    EXPECT_EQ(LanguageFromCode("af"), langAF);
    EXPECT_EQ(LanguageFromCode("uk"), langUK);
    EXPECT_EQ(static_cast<int>(langX), 96);
    EXPECT_EQ(LanguageFromCode("en-US"), langX);
    EXPECT_EQ(LanguageFromCode("xx"), langX);
    EXPECT_EQ(LanguageFromCode(" de"), langX);
    EXPECT_EQ(LanguageCode(langZH_TW), "zh-tw");
}

TEST(FeedModel, Keywords) {
    iTunesKeywords k;
    SplitKeywords("  a b  c ", k);
    ASSERT_EQ(k.size(), 4u);
    EXPECT_EQ(k[2], "");
    EXPECT_EQ(k[3], "c");
    SplitKeywords("   ", k);
    EXPECT_EQ(k.size(), 4u);
    std::string joined = "x:";
    JoinKeywords(k, joined);
    EXPECT_EQ(joined, "x:a b  c");
    EXPECT_EQ(JoinKeywordsLeading({"a", "b"}), " a b");
    EXPECT_EQ(JoinKeywordsLeading({}), "");
}

TEST(FeedModel, NewItemsGetDistinctGuids) {
    RSSItems items;
    RSSItem& a = items.Add();
    RSSItem& b = items.Add();
    EXPECT_EQ(a.GUID.GUID.size(), 38u);
    EXPECT_EQ(a.GUID.GUID.front(), '{');
    EXPECT_EQ(a.GUID.GUID[9], '-');
    EXPECT_NE(a.GUID.GUID, b.GUID.GUID);
    EXPECT_FALSE(a.GUID.Include);
}

}  // namespace
}  // namespace telvo::feeds
