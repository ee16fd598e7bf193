#include "upgrade.h"

#include <gtest/gtest.h>

namespace telvo {
namespace {

TEST(VersionNumbers, Table) {
    struct Case {
        const char* text;
        bool ok;
        long long number;
    };
    for (const Case& c : std::initializer_list<Case>{{"2009.7.1.0", true, 7 + 500 * 2009LL},
                                                    {"2010.1", true, 1 + 500 * 2010LL},
                                                    {"2009.7", true, 7 + 500 * 2009LL},
                                                    {"", true, 0},
                                                    {"  ", true, 0},
                                                    {"3", true, 1500},
                                                    {"x.1", false, 0},
                                                    {"1.y", false, 0}}) {
        long long n = -1;
        EXPECT_EQ(VersionNumber(c.text, n), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(n, c.number) << c.text;
        }
    }
}

TEST(LookupTables, WholeNamesOnly) {
    for (const char* yes : {"title.dbf", "TITLE.DBF", "mr_ms.dbf", "taskcat.dbf", "shipvia.dbf"})
        EXPECT_TRUE(TfrmUpgrade::IsLookupTable(yes)) << yes;
    for (const char* no : {"events.dbf", "task.dbf", "on.dbf", "ship.dbf", "tit.dbf"})
        EXPECT_FALSE(TfrmUpgrade::IsLookupTable(no)) << no;
}

}  // namespace
}  // namespace telvo
