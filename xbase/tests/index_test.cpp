/*
 * Checks the table's tags against what the stored field values predict. One test runs thousands of
 * random appends, edits and deletes against a std::map model, and the others cover seeks that
 * match a leading part of a key, records removed from tags by delete or edit, tag names and
 * expressions kept after reopening, and unsupported tag expressions refused at creation. The tests
 * share one four-tag definition. The NAME tag joins an upper-cased name with a number formatted to
 * six places.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "test_support.h"
#include "xbase.h"

using namespace telvo::xbase;

namespace {
TableDef KeyedTable() {
    TableDef d;
    d.fields = {{"ID", FieldType::Character, 38, 0, false},
                {"NAME", FieldType::Character, 30, 0, true},
                {"NUM", FieldType::Integer, 0, 0, true},
                {"DAY", FieldType::Date, 0, 0, true}};
    d.tags = {{"ID", "ID"}, {"NAME", "UPPER(NAME)+STR(NUM,6)"}, {"NUM", "NUM"}, {"DAY", "DAY"}};
    return d;
}

// Pads to the field's width with blanks, the way a character field is stored and keyed.
std::string Pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}
}  // namespace

// Thousands of random appends, edits and deletes against a model: every tag
// walks in key order (ties by record number) and every seek finds its record.
TEST(Index, StaysInStepWithAModel) {
    TempDir dir;
    Table::Create(dir / "keyed.dbf", KeyedTable());
    Table t;
    t.Open(dir / "keyed.dbf");
    std::mt19937 rng(1234);
    struct Row {
        std::string id, name;
        int num;
        bool deleted = false;
    };
    std::map<uint32_t, Row> model;
    auto randomName = [&] {
        static const char* words[] = {"alpha", "Beta", "gamma", "DELTA", "epsilon", "zeta", "Eta", "theta"};
        return std::string(words[rng() % 8]) + std::to_string(rng() % 50);
    };
    for (int step = 0; step < 4000; ++step) {
        // Ops 0–5 append, 6–8 edit and 9 deletes, so roughly 60/30/10 percent; an empty model
        // forces an append.
        int op = int(rng() % 10);
        if (op < 6 || model.empty()) {
            // The step suffix keeps IDs unique even when rng repeats, so every ID seek has exactly
            // one answer.
            Row r{"{" + std::to_string(rng()) + "-" + std::to_string(step) + "}", randomName(), int(rng() % 2000) - 1000};
            t.Append();
            t.Field("ID").SetString(r.id);
            t.Field("NAME").SetString(r.name);
            t.Field("NUM").SetInteger(r.num);
            // DAY is 40000 + NUM, so the DAY tag must walk in the same order as NUM; the test
            // reuses byNum for it.
            t.Field("DAY").SetDateTime(40000 + r.num);
            t.Post();
            model[t.RecNo()] = r;
        } else {
            auto it = model.begin();
            std::advance(it, long(rng() % model.size()));
            // Picking a deleted row drops the step rather than picking again.
            if (it->second.deleted) continue;
            t.Go(it->first);
            if (op < 9) {
                t.Edit();
                it->second.name = randomName();
                it->second.num = int(rng() % 2000) - 1000;
                t.Field("NAME").SetString(it->second.name);
                t.Field("NUM").SetInteger(it->second.num);
                t.Field("DAY").SetDateTime(40000 + it->second.num);
                t.Post();
            } else {
                t.Delete();
                it->second.deleted = true;
            }
        }
    }
    auto upper = [](std::string s) {
        for (auto& c : s) c = char(toupper(c));
        return s;
    };
    // Mirrors UPPER(NAME)+STR(NUM,6): the name upper-cased and padded to 30, then the number
    // right-aligned in six places, e.g. -5 becomes "    -5".
    auto nameKey = [&](const Row& r) {
        char buf[16];
        snprintf(buf, sizeof buf, "%6d", r.num);
        return Pad(upper(r.name), 30) + buf;
    };
    // Expected orders.
    std::vector<std::pair<std::string, uint32_t>> byId, byName;
    std::vector<std::pair<int, uint32_t>> byNum;
    for (auto& [n, r] : model) {
        if (r.deleted) continue;
        byId.push_back({Pad(r.id, 38), n});
        byName.push_back({nameKey(r), n});
        byNum.push_back({r.num, n});
    }
    // The pairs sort by key and then by record number, which is the tie order every tag must
    // follow.
    std::sort(byId.begin(), byId.end());
    std::sort(byName.begin(), byName.end());
    std::sort(byNum.begin(), byNum.end());
    auto walk = [&](const char* tag) {
        t.SetTag(tag);
        std::vector<uint32_t> got;
        for (t.First(); !t.Eof(); t.Next()) got.push_back(t.RecNo());
        return got;
    };
    auto recnos = [](const auto& v) {
        std::vector<uint32_t> out;
        for (auto& p : v) out.push_back(p.second);
        return out;
    };
    EXPECT_EQ(walk("ID"), recnos(byId));
    // Tag names are given here in lower case and still resolve.
    EXPECT_EQ(walk("name"), recnos(byName));
    EXPECT_EQ(walk("NUM"), recnos(byNum));
    EXPECT_EQ(walk("DAY"), recnos(byNum));
    // Backwards too.
    t.SetTag("NUM");
    std::vector<uint32_t> back;
    for (t.Last(); !t.Bof(); t.Prior()) back.push_back(t.RecNo());
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, recnos(byNum));

    t.SetTag("ID");
    for (auto& [n, r] : model) {
        // A deleted record's ID must no longer be found.
        ASSERT_EQ(t.Seek(r.id), !r.deleted) << r.id;
        if (!r.deleted) {
            EXPECT_EQ(t.RecNo(), n);
        }
    }
    EXPECT_FALSE(t.Seek("{no such id}"));
    EXPECT_TRUE(t.Eof());
    t.SetTag("NUM");
    for (auto& [num, n] : byNum) {
        // NUM values can repeat, so only the value found is checked, not which record holds it.
        ASSERT_TRUE(t.Seek(double(num)));
        EXPECT_EQ(t.Field("NUM").AsInteger(), num);
    }
    t.SetTag("DAY");
    // The smallest NUM with the lowest record number is first in byNum, so seeking its day must
    // land on that exact record.
    ASSERT_TRUE(t.Seek(double(40000 + byNum.front().first)));
    EXPECT_EQ(t.RecNo(), byNum.front().second);
}

TEST(Index, SeekMatchesLeadingPartAndSkipsDeleted) {
    TempDir dir;
    Table::Create(dir / "k.dbf", KeyedTable());
    Table t;
    t.Open(dir / "k.dbf");
    for (const char* name : {"Smith", "smithers", "Jones", "SMITH"}) {
        t.Append();
        t.Field("ID").SetString(name);
        t.Field("NAME").SetString(name);
        t.Post();
    }
    t.SetTag("NAME");
    // SMITH matches the keys of Smith, smithers and SMITH. Smith's padded key sorts first and has
    // record number 1.
    ASSERT_TRUE(t.Seek("SMITH"));
    EXPECT_EQ(t.RecNo(), 1u);
    t.Delete();
    // The trailing blank rules out smithers, and with record 1 deleted the seek falls to record 4,
    // which has the same key.
    ASSERT_TRUE(t.Seek("SMITH "));
    EXPECT_EQ(t.RecNo(), 4u);  // same key, next record number
    ASSERT_TRUE(t.Seek("SMITHE"));
    EXPECT_EQ(t.Field("NAME").AsString(), "smithers");
    EXPECT_FALSE(t.Seek("ZZ"));
    // Changing the key moves the record in the tag.
    t.SetTag("ID");
    ASSERT_TRUE(t.Seek("Jones"));
    t.Edit();
    t.Field("ID").SetString("Adams");
    t.Post();
    EXPECT_FALSE(t.Seek("Jones"));
    ASSERT_TRUE(t.Seek("Adams"));
    t.First();
    // Adams sorts before every S key and record 1 is deleted, so it comes first in the ID tag.
    EXPECT_EQ(t.Field("ID").AsString(), "Adams");
    EXPECT_THROW(t.SetTag("nosuchtag"), Error);
}

TEST(Index, TagNamesAndExpressionsSurviveReopen) {
    TempDir dir;
    Table::Create(dir / "k.dbf", KeyedTable());
    Table t;
    // The table is opened under a differently cased name than it was created with.
    t.Open(dir / "K.dbf");
    auto tags = t.Tags();
    ASSERT_EQ(tags.size(), 4u);
    std::set<std::string> names;
    for (auto& tg : tags) names.insert(tg.name + "=" + tg.expression);
    EXPECT_TRUE(names.count("NAME=UPPER(NAME)+STR(NUM,6)"));
    EXPECT_TRUE(names.count("ID=ID"));
}

TEST(Index, ExpressionsOutsideTheSetAreRefused) {
    TempDir dir;
    // Each one is refused when the table is created: an unknown field, an unsupported function, a
    // sum of text and number, DTOS on a character field, an unclosed parenthesis, and two terms
    // with no operator.
    for (const char* expr : {"NOPE", "LOWER(NAME)", "NUM+NAME", "DTOS(NAME)", "UPPER(NAME", "NAME NAME"}) {
        TableDef d = KeyedTable();
        d.tags = {{"BAD", expr}};
        EXPECT_THROW(Table::Create(dir / "bad.dbf", d), Error) << expr;
    }
}
