// Decoders of outside data on mutated input: an error or a result, never a
// crash or a hang (run under the sanitizers too).

#include <gtest/gtest.h>

#include <random>

#include "calendar/ical.h"
#include "helpers.h"

namespace telvo::calendar {
namespace robustness_test {

using testing::At;

// Makes 1 to 8 random edits: overwrite a byte, erase up to 16 bytes, insert up to 32 bytes copied
// from elsewhere in the string, or cut the string off. It stops once the string is empty, because
// every edit takes a position modulo the length.
std::string Mutate(std::string s, std::mt19937& rng) {
    if (s.empty()) return s;
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edits; ++i) {
        const size_t at = rng() % s.size();
        switch (rng() % 4) {
            case 0: s[at] = static_cast<char>(rng()); break;
            case 1: s.erase(at, 1 + rng() % 16); break;
            case 2: s.insert(at, s.substr(rng() % s.size(), 1 + rng() % 32)); break;
            default: s.resize(at); break;
        }
        if (s.empty()) break;
    }
    return s;
}

// Fixed seeds make each run repeatable. Each sample file gets 400 mutations, and only EScheduler
// is caught, so any other exception fails the test.
TEST(Robustness, MutatedCalendarFiles) {
    std::mt19937 rng(12345);
    for (const char* name : {"other-program.ics", "outlook.ics", "legacy-export.ics"}) {
        const std::string good = testing::ReadAll(testing::DataDir() + name);
        ASSERT_FALSE(good.empty()) << name;
        for (int i = 0; i < 400; ++i) {
            auto pkg = TiCalPackage::CreateFromText(Mutate(good, rng), false);
            try {
                pkg->Parse();
            } catch (const EScheduler&) {
            }
        }
    }
}

// The event has mixed-type resource IDs and reminder data, so the stored blobs have content to
// mutate.
TEST(Robustness, MutatedStreamsAndBlobs) {
    std::mt19937 rng(777);
    testing::StoreFixture f;
    TSchedulerEvent* e = f.Add("one", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    e->SetResourceID(Variant(std::vector<Variant>{Variant(1), Variant("two"), Variant(3.5)}));
    e->SetReminder(true);
    const std::string stream = f.store->SaveToStream();
    const std::string ids = f.store->GetValue(0, fiResourceID).Bytes();
    const std::string reminders = f.store->GetValue(0, fiReminderResourcesData).Bytes();
    ASSERT_FALSE(reminders.empty());
    for (int i = 0; i < 300; ++i) {
        testing::StoreFixture g;
        try {
            g.store->LoadFromStream(Mutate(stream, rng));
        } catch (const EScheduler&) {
            EXPECT_EQ(g.store->EventCount(), 0);
        }
        // The results of these decoders are discarded; only finishing without a crash or a hang is
        // checked.
        ResourceIDFromStored(Variant(Mutate(ids, rng)));
        ReminderResourcesFromStored(Variant(Mutate(reminders, rng)));
        RecurrencePatternRecord::FromBytes(Mutate(RecurrenceBlockBytes(), rng));
    }
}

// Each pass overwrites three random bytes of a stored endless daily pattern, then walks a year of
// occurrences.
TEST(Robustness, MutatedStoredPatternsWalkBriefly) {
    std::mt19937 rng(99);
    const std::string good = RecurrencePatternRecord{.OccurrenceCount = -1, .DayType = 1}.ToBytes();
    for (int i = 0; i < 2000; ++i) {
        std::string b = good;
        for (int k = 0; k < 3; ++k) b[rng() % b.size()] = static_cast<char>(rng());
        const SeriesSpec s{At(2026, 3, 2, 9), At(2026, 3, 2, 10), RecurrencePatternRecord::FromBytes(b)};
        TSchedulerOccurrenceCalculator c(s, s.originStart, At(2027, 3, 2));
        int n = 0;
        while (c.GetNextOccurrence() && n < 1000) ++n;
        EXPECT_LE(n, 400);
    }
}

}  // namespace robustness_test
}  // namespace telvo::calendar
