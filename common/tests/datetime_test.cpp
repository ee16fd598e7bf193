/*
 * Checks the day-number date/time values against fixed day counts, round trips, rounding, the
 * linear time line, calendar arithmetic, Unix seconds, zone conversions, formatting, parsing and
 * the injectable clock. Zone conversions are checked against Python's zoneinfo, run as a child
 * process over the system's zone files; the C library's zone is checked in a forked child so that
 * setting TZ there leaves this process alone. ZoneScope and SetCurrentClock change process-wide
 * state, so each test that uses them puts the default back before it ends.
 */
#include "common/datetime.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace telvo;

// Day 0 is 1899-12-30, so 1900-01-01 is 2, and 1900-03-01 is 2 + 31 + 28 = 61: 1900 gets no 29
// February. Every row is checked both ways, encoding and decoding.
TEST(DateTime, KnownDayNumbers) {
    struct Case {
        int y, m, d;
        double serial;
    } cases[] = {
        {1899, 12, 30, 0},      {1899, 12, 31, 1},       {1900, 1, 1, 2},
        {1900, 3, 1, 61},       {1970, 1, 1, 25569},     {2000, 2, 29, 36585},
        {2026, 12, 14, 46370},  {1899, 12, 29, -1},      {1, 1, 1, -693593},
        {9999, 12, 31, 2958465}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial);
        const DateParts p = DecodeDate(c.serial);
        EXPECT_EQ(p.year, c.y);
        EXPECT_EQ(p.month, c.m);
        EXPECT_EQ(p.day, c.d);
    }
}

// The span covers 1900 and 2100, which are not leap years, and 2000, which is; ASSERT stops at the
// first serial that fails to come back.
TEST(DateTime, RoundTripEveryDayAcrossCenturiesAndLeapYears) {
    for (TDateTime serial = EncodeDate(1895, 1, 1); serial <= EncodeDate(2105, 1, 1); ++serial) {
        const DateParts p = DecodeDate(serial);
        ASSERT_EQ(EncodeDate(p.year, p.month, p.day), serial) << serial;
    }
}

TEST(DateTime, TimeAtDayBoundaries) {
    // The last millisecond of a day stays on that day.
    const TDateTime late = EncodeDateTime(2024, 2, 28, 23, 59, 59, 999);
    EXPECT_EQ(DecodeDate(late).day, 28);
    EXPECT_EQ(DecodeTime(late).hour, 23);
    EXPECT_EQ(DecodeTime(late).msec, 999);
    // 2024 is a leap year, so one minute after the last millisecond of 28 February is 29 February.
    EXPECT_EQ(DecodeDate(IncMinute(late, 1)).day, 29);
    // Before the epoch the fraction still counts forward: -1.25 is 06:00 on 1899-12-29.
    EXPECT_EQ(DecodeDate(-1.25).day, 29);
    EXPECT_EQ(DecodeTime(-1.25).hour, 6);
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
    EXPECT_EQ(DayOfWeek(-1.25), 6);  // Friday
}

TEST(DateTime, MinuteRoundingNeverLosesAMinute) {
    for (int h = 0; h < 24; ++h) {
        for (int m = 0; m < 60; ++m) {
            const TDateTime base = EncodeDate(2026, 3, 29);
            // Accumulated floating error from arithmetic on stored values.
            const TDateTime t = base + h / 24.0 + m / 1440.0 - 1e-11;
            const TimeParts p = DecodeTime(RoundToMinute(t));
            ASSERT_EQ(p.hour, h);
            ASSERT_EQ(p.minute, m);
            // Decoding has to land on the minute t is nearest to; a plain truncation would give m
            // - 1 for every one of these values.
            ASSERT_EQ(DecodeTime(t).minute, m) << "decode must not truncate " << h << ":" << m;
        }
    }
    // Rounding to a day turns at noon: one second after 12:00 goes to the next day, one second
    // before stays.
    EXPECT_EQ(RoundToDay(EncodeDateTime(2026, 1, 1, 12, 0, 1)), EncodeDate(2026, 1, 2));
    EXPECT_EQ(RoundToDay(EncodeDateTime(2026, 1, 1, 11, 59, 59)), EncodeDate(2026, 1, 1));
}

// Before 1899-12-30 the fraction counts forward from a negative day: on
// the linear line times follow each other, across that day too.
TEST(DateTime, LinearDaysFollowTimeAcrossTheFirstDay) {
    struct Case {
        TDateTime stored;
        double linear;
    };
    // The linear value is the day part plus the forward-counted fraction: for -1.25 that is -1 +
    // 0.25 = -0.75, and for -7596.5 it is -7596 + 0.5 = -7595.5. From day 0 on, stored and linear
    // values are equal.
    for (const Case& c : std::vector<Case>{{-1.25, -0.75},   // 29 Dec 1899 06:00
                                           {-1.0, -1.0},     // 29 Dec 1899 00:00
                                           {-0.25, 0.25},    // 30 Dec 1899 06:00, as 0.25
                                           {0.75, 0.75},
                                           {-7596.5, -7595.5},
                                           {2958465.5, 2958465.5}}) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(ToLinear(c.stored), c.linear);
        // -0.25 and 0.25 both mean 06:00 on day 0, so the way back from 0.25 gives 0.25, never
        // -0.25; that case is checked only one way.
        if (c.stored != -0.25) {
            EXPECT_EQ(FromLinear(c.linear), c.stored);
        }
    }
    // Ascending times on both sides of day 0, including 23:30 on day -1 and 01:00 on day 0, where
    // stored values jump.
    const TDateTime times[] = {EncodeDateTime(1879, 3, 14, 10, 0, 0), EncodeDateTime(1879, 3, 14, 11, 0, 0),
                               EncodeDateTime(1899, 12, 29, 6, 0, 0), EncodeDateTime(1899, 12, 29, 23, 30, 0),
                               EncodeDateTime(1899, 12, 30, 1, 0, 0), EncodeDateTime(1900, 1, 1, 0, 0, 0)};
    for (size_t i = 1; i < std::size(times); ++i) {
        EXPECT_LT(ToLinear(times[i - 1]), ToLinear(times[i])) << i;
        // Going through ToMilliseconds compares to the millisecond, so floating error in the day
        // fraction does not fail the test.
        EXPECT_EQ(ToMilliseconds(AddDays(times[i - 1], DaysBetween(times[i - 1], times[i]))), ToMilliseconds(times[i]));
    }
    EXPECT_EQ(ToMilliseconds(AddDays(EncodeDateTime(1879, 3, 14, 10, 0, 0), 1.0 / 24)),
              ToMilliseconds(EncodeDateTime(1879, 3, 14, 11, 0, 0)));
    // Two hours after 23:00 on day -1 crosses into day 0; on the stored line this is a step from
    // about -1.96 to about 0.04.
    EXPECT_EQ(ToMilliseconds(AddDays(EncodeDateTime(1899, 12, 29, 23, 0, 0), 2.0 / 24)),
              ToMilliseconds(EncodeDateTime(1899, 12, 30, 1, 0, 0)));
}

TEST(DateTime, InvalidInputIsRefused) {
    TDateTime out = 123;
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29, out));
    EXPECT_FALSE(TryEncodeDate(2024, 13, 1, out));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, out));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, out));
    // None of the failed Try calls changed out.
    EXPECT_EQ(out, 123);
    // Where TryEncodeDate returns false, EncodeDate throws instead.
    EXPECT_THROW(EncodeDate(2023, 2, 29), std::invalid_argument);
    // 2000 is divisible by 400, so it has a 29 February.
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, out));
}

TEST(DateTime, MonthArithmeticClampsTheDay) {
    // A day past the end of the target month is clamped to that month's last day: 31 January plus
    // one month is 29 February in 2024 and 28 February in 2023.
    EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31), 1), EncodeDate(2024, 2, 29));
    EXPECT_EQ(IncMonth(EncodeDate(2023, 1, 31), 1), EncodeDate(2023, 2, 28));
    // Fifteen months back from March 2024 is December 2022: one year and three months.
    EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 15), -15), EncodeDate(2022, 12, 15));
    EXPECT_EQ(IncYear(EncodeDate(2024, 2, 29), 1), EncodeDate(2025, 2, 28));
    const TDateTime withTime = EncodeDateTime(2024, 1, 31, 10, 15, 0);
    // The time of day is carried through the month step.
    EXPECT_TRUE(SameDateTime(IncMonth(withTime, 1), EncodeDateTime(2024, 2, 29, 10, 15, 0)));
}

TEST(DateTime, WeekDays) {
    // DayOfWeek counts from Sunday as 1, so Monday is 2; DayOfTheWeek counts from Monday as 1, so
    // Sunday is 7.
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 14)), 2);  // Monday
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2026, 12, 14)), 1);
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2026, 12, 13)), 7);
    EXPECT_EQ(DayOfTheYear(EncodeDate(2024, 12, 31)), 366);
}

TEST(DateTime, UnixTime) {
    // Unix second 0 is 1970-01-01, day 25569.
    EXPECT_EQ(UnixToDateTime(0), 25569);
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2000, 1, 1, 0, 0, 1)), 946684801);
    // Negative Unix seconds, one day and one second before 1970, come back unchanged.
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(-86401)), -86401);
}

namespace {
// Installs a zone for one test and puts the system's back after it.
struct ZoneScope {
    // The zone is installed even when it could not be made; the failed expectation is what reports
    // that.
    explicit ZoneScope(const char* id) {
        auto z = MakeTimeZone(id);
        EXPECT_TRUE(z) << id;
        SetCurrentTimeZone(std::move(z));
    }
    // Passing nullptr removes the installed zone: afterwards InstalledTimeZone() is nullptr and
    // file times use the C library's zone.
    ~ZoneScope() { SetCurrentTimeZone(nullptr); }
};

// Runs a script with the system python3 and returns what it printed; empty when the script file or
// the process cannot be opened. The exit status is not checked.
std::string RunPython(const std::string& script) {
    const std::string path = testing::TempDir() + "zones.py";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return {};
    std::fputs(script.c_str(), f);
    std::fclose(f);
    FILE* p = popen(("/usr/bin/python3 " + path).c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}
}  // namespace

// New York is UTC-4 in July (16:00 UTC is 12:00 local) and UTC-5 in January (12:00 local is 17:00
// UTC).
TEST(DateTime, LocalAndUtcFollowTheTimeZone) {
    const ZoneScope zone("America/New_York");
    const TDateTime utc = EncodeDateTime(2026, 7, 1, 16, 0, 0);
    EXPECT_TRUE(SameDateTime(UtcToLocal(utc), EncodeDateTime(2026, 7, 1, 12, 0, 0)));
    EXPECT_TRUE(SameDateTime(LocalToUtc(EncodeDateTime(2026, 1, 1, 12, 0, 0)),
                             EncodeDateTime(2026, 1, 1, 17, 0, 0)));
    // An unknown zone name gives an empty result rather than a fallback zone.
    EXPECT_FALSE(MakeTimeZone("Nowhere/Such_Place"));
}

namespace {
struct ZoneCase {
    const char* zone;
    int y, mo, d, h, mi;
};

// Wall times around daylight-saving changes.
const ZoneCase kZoneCases[] = {
    {"America/New_York", 2026, 3, 8, 1, 59},  {"America/New_York", 2026, 3, 8, 2, 30},
    {"America/New_York", 2026, 3, 8, 3, 0},   {"America/New_York", 2026, 11, 1, 0, 59},
    {"America/New_York", 2026, 11, 1, 1, 30}, {"America/New_York", 2026, 11, 1, 2, 0},
    {"America/New_York", 2024, 11, 3, 1, 30}, {"America/New_York", 2024, 11, 3, 1, 0},
    {"Europe/Berlin", 2026, 3, 29, 2, 30},    {"Europe/Berlin", 2026, 10, 25, 2, 30},
    {"Europe/Berlin", 1996, 10, 27, 2, 15},   {"Europe/Berlin", 2026, 7, 1, 12, 0},
    {"Australia/Sydney", 2026, 4, 5, 2, 30},  {"Australia/Sydney", 2026, 10, 4, 2, 30},
    {"Asia/Kolkata", 2026, 6, 1, 0, 0},       {"UTC", 2026, 3, 29, 2, 30},
    {"America/Sao_Paulo", 2018, 11, 4, 0, 30},  // a change at midnight
    {"Pacific/Apia", 2011, 12, 30, 12, 0},      // a whole day skipped
};

// Both fields are Unix seconds: toUtc is the wall time taken as a UTC instant, toWall is the
// wall-clock reading of the same numbers taken as UTC.
struct Expected {
    long long toUtc, toWall;
};

// What Python's zoneinfo, over the system's zone files, makes of each case:
// the wall time as a UTC instant (fold 0: a wall time a change skips takes
// the offset before it, one that happens twice its first occurrence), and
// the same numbers read as UTC shown as wall time. Empty without python3.
std::vector<Expected> ZoneinfoAnswers() {
    std::string script =
        "import datetime as d, zoneinfo\n"
        "U=d.timezone.utc\n"
        "def wall(z,y,mo,da,h,mi):\n"
        "  z=zoneinfo.ZoneInfo(z); w=d.datetime(y,mo,da,h,mi,tzinfo=z)\n"
        "  u=w.astimezone(U)\n"
        "  back=w.replace(tzinfo=U).astimezone(z).replace(tzinfo=None)\n"
        "  print(int(u.timestamp()), int(back.replace(tzinfo=U).timestamp()))\n";
    // One printed line per case in kZoneCases order, so line i answers kZoneCases[i].
    for (const auto& c : kZoneCases)
        script += "wall('" + std::string(c.zone) + "'," + std::to_string(c.y) + "," + std::to_string(c.mo) +
                  "," + std::to_string(c.d) + "," + std::to_string(c.h) + "," + std::to_string(c.mi) + ")\n";
    const std::string out = RunPython(script);
    std::vector<Expected> answers;
    size_t pos = 0;
    for (size_t eol; (eol = out.find('\n', pos)) != std::string::npos; pos = eol + 1) {
        Expected e{};
        // A line that does not hold two integers makes the whole answer empty, so the tests skip
        // rather than compare partial data.
        if (std::sscanf(out.c_str() + pos, "%lld %lld", &e.toUtc, &e.toWall) != 2) return {};
        answers.push_back(e);
    }
    // A short count also gives empty, so the index pairing used later cannot drift.
    return answers.size() == std::size(kZoneCases) ? answers : std::vector<Expected>{};
}

std::string CaseName(const ZoneCase& c) {
    return std::string(c.zone) + " " + std::to_string(c.y) + "-" + std::to_string(c.mo) + "-" +
           std::to_string(c.d) + " " + std::to_string(c.h) + ":" + std::to_string(c.mi);
}

// The same wall value is passed both ways, matching how the script builds its two numbers.
Expected Convert(const ZoneCase& c, const TimeZone& zone) {
    const TDateTime wall = EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, 0);
    return {DateTimeToUnix(LocalToUtc(wall, zone)), DateTimeToUnix(UtcToLocal(wall, zone))};
}

// The C library's view of a zone, as a process whose session names that
// zone in TZ sees it: worked out in a child process, so this one's zone
// stays as it is.
bool ConvertInLibcZone(const ZoneCase& c, Expected& out) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t pid = ::fork();
    // In the child only: TZ and tzset change this child's C library zone, the result goes to the
    // parent as raw bytes, and _exit skips the exit handlers the parent's copy would otherwise
    // run.
    if (pid == 0) {
        ::close(fds[0]);
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        const Expected e = Convert(c, LibcTimeZone());
        const bool sent = ::write(fds[1], &e, sizeof e) == ssize_t(sizeof e);
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    // Closing the write end first lets read see end of file if the child dies without writing. A
    // failed fork leaves pid negative, so nothing is read and false is returned.
    const bool read = pid > 0 && ::read(fds[0], &out, sizeof out) == ssize_t(sizeof out);
    ::close(fds[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    // Both the full struct and a clean exit with status 0 are needed.
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each case converted both ways by convert (nothing: it could not), against
// zoneinfo.
void ExpectZoneinfoAnswers(const std::function<std::optional<Expected>(const ZoneCase&)>& convert) {
    const std::vector<Expected> expected = ZoneinfoAnswers();
    // GTEST_SKIP returns from this helper and marks the calling test skipped.
    if (expected.empty()) GTEST_SKIP() << "/usr/bin/python3 with zoneinfo missing";
    for (size_t i = 0; i < expected.size(); ++i) {
        const ZoneCase& c = kZoneCases[i];
        SCOPED_TRACE(CaseName(c));
        const std::optional<Expected> got = convert(c);
        // ASSERT stops at the first case convert could not handle, since the comparisons below
        // would then read an empty optional.
        ASSERT_TRUE(got);
        EXPECT_EQ(got->toUtc, expected[i].toUtc);
        EXPECT_EQ(got->toWall, expected[i].toWall);
    }
}
}  // namespace

TEST(DateTime, ZonesAgreeWithZoneinfoAroundChanges) {
    ExpectZoneinfoAnswers([](const ZoneCase& c) -> std::optional<Expected> {
        const auto zone = MakeTimeZone(c.zone);
        if (!zone) return std::nullopt;
        return Convert(c, *zone);
    });
}

// The C library's view of the system zone (file times) makes the same
// choices for skipped and repeated wall times.
TEST(DateTime, LibcZoneAgreesWithZoneinfoAroundChanges) {
    ExpectZoneinfoAnswers([](const ZoneCase& c) -> std::optional<Expected> {
        Expected got{};
        if (!ConvertInLibcZone(c, got)) return std::nullopt;
        return got;
    });
}

// File times follow an installed zone, and the C library's otherwise; the
// suite's clock and local times keep ICU's.
TEST(DateTime, FileTimesTakeTheInstalledZoneElseTheCLibrarys) {
    // With no zone installed, file times use the C library's zone, and the same object is returned
    // each time.
    EXPECT_EQ(&FileTimeZone(), &LibcTimeZone());
    {
        const ZoneScope zone("America/New_York");
        EXPECT_EQ(&FileTimeZone(), InstalledTimeZone());
        EXPECT_EQ(&FileTimeZone(), &CurrentTimeZone());
    }
    EXPECT_EQ(InstalledTimeZone(), nullptr);
    EXPECT_EQ(&FileTimeZone(), &LibcTimeZone());

    // The file-time now is the installed clock's when a test set one.
    const TDateTime fixed = EncodeDateTime(2026, 12, 15, 10, 30, 0);
    // With a clock installed, FileTimeNow reads that clock; nullptr puts the real clock back.
    SetCurrentClock(std::make_shared<FakeClock>(fixed));
    EXPECT_TRUE(SameDateTime(FileTimeNow(), fixed));
    SetCurrentClock(nullptr);
    // The C library's UTC offset now, in milliseconds, turned into seconds; the two-second
    // tolerance below covers time passing between the calls.
    const int64_t offset = LibcTimeZone().UtcOffsetMs(DateTimeToUnix(UtcNow()) * 1000) / 1000;
    EXPECT_NEAR(double(DateTimeToUnix(FileTimeNow())), double(DateTimeToUnix(UtcNow()) + offset), 2.0);
}

// Conversions read nothing shared: two threads in two zones at once get what
// one thread gets.
TEST(DateTime, TwoThreadsInTwoZones) {
    const auto berlin = MakeTimeZone("Europe/Berlin");
    const auto sydney = MakeTimeZone("Australia/Sydney");
    ASSERT_TRUE(berlin && sydney);
    auto run = [](const TimeZone& z) {
        int64_t sum = 0;
        for (int i = 0; i < 20000; ++i) {
            // 20000 steps of 0.37 day span about 7400 days, crossing many daylight-saving changes
            // in both zones.
            const TDateTime t = EncodeDate(2020, 1, 1) + i * 0.37;
            // XOR folds the two conversions of one time into one number, so the sum changes if
            // either conversion changes.
            sum += DateTimeToUnix(LocalToUtc(t, z)) ^ DateTimeToUnix(UtcToLocal(t, z));
        }
        return sum;
    };
    const int64_t b1 = run(*berlin), s1 = run(*sydney);
    int64_t b2 = 0, s2 = 0;
    std::thread tb([&] { b2 = run(*berlin); });
    std::thread ts([&] { s2 = run(*sydney); });
    tb.join();
    ts.join();
    EXPECT_EQ(b1, b2);
    EXPECT_EQ(s1, s2);
    // Different sums show the two zones really convert differently, so matching per-zone sums mean
    // anything.
    EXPECT_NE(b1, s1);
}

TEST(DateTimeFormat, UserFormats) {
    const FormatSettings us;
    const TDateTime t = EncodeDateTime(2026, 3, 5, 14, 7, 9, 45);
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", "2026-03-05 14:07:09.045"},
        {"d/m/yy", "5/3/26"},
        {"ddd dddd mmm mmmm", "Thu Thursday Mar March"},
        {"h:mm", "14:07"},  // m after h is minutes
        {"h:nn am/pm", "2:07 pm"},
        {"hh:nn AMPM", "02:07 PM"},
        {"h A/P", "2 P"},
        {"'at' h \"o'clock\"", "at 14 o'clock"},
        {"ddddd", "3/5/2026"},
        {"tt", "2:07:09 PM"},
        {"c", "3/5/2026 2:07:09 PM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, t, us), c.expected) << c.format;
    // At midnight exactly, DateTimeToStr leaves out the time.
    EXPECT_EQ(DateTimeToStr(EncodeDate(2026, 3, 5), us), "3/5/2026");  // midnight: date only
    // Hour 0 shows as 12 on the twelve-hour clock.
    EXPECT_EQ(FormatDateTime("hh:nn am/pm", EncodeTime(0, 5, 0), us), "12:05 am");

    const FormatSettings eu = FormatSettings::European();
    EXPECT_EQ(DateToStr(t, eu), "05.03.2026");
    EXPECT_EQ(TimeToStr(t, eu), "14:07:09");
}

TEST(DateTimeFormat, ParsesInTheUserOrder) {
    const FormatSettings us;
    const FormatSettings eu = FormatSettings::European();
    TDateTime d;
    ASSERT_TRUE(TryStrToDate("3/5/2026", d, us));
    EXPECT_EQ(d, EncodeDate(2026, 3, 5));
    ASSERT_TRUE(TryStrToDate("05.03.2026", d, eu));
    EXPECT_EQ(d, EncodeDate(2026, 3, 5));
    // 30 February is refused, not rolled over into March.
    EXPECT_FALSE(TryStrToDate("2/30/2026", d, us));
    EXPECT_FALSE(TryStrToDate("garbage", d, us));
    ASSERT_TRUE(TryStrToTime("2:07:09 PM", d, us));
    EXPECT_TRUE(SameDateTime(d, EncodeTime(14, 7, 9)));
    // 12 am is hour 0, so 12:30 am is 00:30.
    ASSERT_TRUE(TryStrToTime("12:30 am", d, us));
    EXPECT_TRUE(SameDateTime(d, EncodeTime(0, 30, 0)));
    // An hour above 12 together with PM is refused.
    EXPECT_FALSE(TryStrToTime("13:00 PM", d, us));
    ASSERT_TRUE(TryStrToDateTime("3/5/2026 2:07:09 PM", d, us));
    EXPECT_TRUE(SameDateTime(d, EncodeDateTime(2026, 3, 5, 14, 7, 9)));
    // Round trip through the user's own format.
    const TDateTime t = EncodeDateTime(2031, 11, 30, 23, 59, 58);
    // Text written in the US format must parse back to the same second.
    ASSERT_TRUE(TryStrToDateTime(DateTimeToStr(t, us), d, us));
    EXPECT_TRUE(SameDateTime(d, t));
}

TEST(Clock, InjectedClockIsUsedAndRestored) {
    auto fake = std::make_shared<FakeClock>(EncodeDateTime(2026, 12, 14, 9, 30, 0));
    SetCurrentClock(fake);
    EXPECT_EQ(Today(), EncodeDate(2026, 12, 14));
    // Fifteen hours after 09:30 is 00:30 on the next day, so Today() moves by one.
    fake->AdvanceMs(15 * 3600 * 1000);
    EXPECT_EQ(Today(), EncodeDate(2026, 12, 15));
    SetCurrentClock(nullptr);
    // After the clock is removed, Now() is real time again.
    EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}
