#pragma once
// Shared fixtures of the calendar tests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "calendar/ical.h"
#include "calendar/recurrence.h"
#include "calendar/reminders.h"
#include "calendar/scheduler.h"
#include "calendar/timers.h"
#include "common/datetime.h"
#include "platform/hooks.h"

namespace telvo::calendar::testing {

// The system's zones with local time the one named.
class LocalZones final : public ITimeZones {
public:
    explicit LocalZones(const char* local) : local_(MakeTimeZone(local)) {}
    std::shared_ptr<const TimeZone> Zone(const std::string& tzid) const override { return system_.Zone(tzid); }
    const TimeZone& Local() const override { return *local_; }

private:
    SystemTimeZones system_;
    std::shared_ptr<const TimeZone> local_;
};

inline TDateTime At(int y, int m, int d, int h = 0, int n = 0) {
    return EncodeDateTime(y, m, d, h, n, 0);
}

inline std::string Stamp(TDateTime t) {
    // Through milliseconds, so days before 1899-12-30 read as stored.
    int y, m, d;
    const int64_t ms = ToMilliseconds(t);
    const int64_t day = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    DayToYMD(day, y, m, d);
    const int64_t mins = std::llround(static_cast<double>(ms - day * 86400000) / 60000.0);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d", y, m, d, static_cast<int>(mins / 60),
                  static_cast<int>(mins % 60));
    return buf;
}

// A store on a fake clock whose reminder timers fire when the test says so.
struct StoreFixture {
    explicit StoreFixture(TDateTime now = At(2026, 3, 2, 9, 0))
        : clock(std::make_shared<FakeClock>(now)), timers(*clock) {
        store = std::make_unique<TSchedulerStorage>(nullptr, &timers);
        store->SetClock(clock);
    }
    TSchedulerEvent* Add(const std::string& caption, TDateTime start, TDateTime finish) {
        TSchedulerEvent* e = store->CreateEvent();
        e->SetCaption(caption);
        e->SetStart(start);
        e->SetFinish(finish);
        e->Post();
        return store->GetEventByID(store->GetRecordID(store->RecordCount() - 1));
    }
    TSchedulerEvent* AddPattern(const std::string& caption, TDateTime start, TDateTime finish,
                                const RecurrencePatternRecord& p) {
        TSchedulerEvent* e = store->CreateEvent();
        e->SetCaption(caption);
        e->SetStart(start);
        e->SetFinish(finish);
        e->SetEventType(etPattern);
        RecurrencePatternRecord r = p;
        r.DismissedDay = e->RecurrenceInfo().GetData().DismissedDay;
        e->SetRecurrenceData(r.ToBytes());
        e->Post();
        return store->GetEventByID(store->GetRecordID(store->RecordCount() - 1));
    }
    std::shared_ptr<FakeClock> clock;
    ManualTimers timers;
    std::unique_ptr<TSchedulerStorage> store;
};

// A fresh folder, removed with everything in it at the end of the test.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        char tmpl[] = "/tmp/telvo-cal-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Counts every notice the rows give the store, and passes each on: a
// store's own writes should give none.
struct RowNoticeCounter {
    int notices = 0;
    explicit RowNoticeCounter(IRowStore& rows) {
        Wrap(rows.OnChanged);
        Wrap(rows.OnRecordChanged);
        Wrap(rows.OnRecordsDeleted);
        Wrap(rows.OnUpdateEnded);
    }
    template <typename F> void Wrap(F& hook) {
        F inner = hook;
        hook = [this, inner](const auto&... args) {
            ++notices;
            if (inner) inner(args...);
        };
    }
};

inline std::string TempPath(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    return dir + "/telvo-cal-" + std::to_string(::getpid()) + "-" + name;
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
}

// Runs a command and returns its standard output; rc receives the exit code.
inline std::string Run(const std::string& command, int& rc) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        rc = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = ::pclose(p);
    rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The time as an iCalendar UTC stamp (20260302T090000Z).
inline std::string UtcText(TDateTime utc) {
    const DateParts d = DecodeDate(utc);
    const TimeParts t = DecodeTime(utc);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", d.year, d.month, d.day, t.hour, t.minute, t.second);
    return buf;
}

inline bool HavePythonDbf() {
    return access("/usr/bin/python3", X_OK) == 0 &&
           std::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") == 0;
}

// Runs a script in `dir` with python3 and returns what it printed, errors too.
inline std::string Python(const TempFolder& dir, const std::string& script) {
    WriteAll(dir / "script.py", script);
    int rc = 0;
    return Run("/usr/bin/python3 " + (dir / "script.py") + " 2>&1", rc);
}

inline std::string DataDir() {
    const char* d = std::getenv("TELVO_TEST_DATA");
    if (d && *d) return std::string(d) + "/";
#ifdef CALENDAR_TEST_DATA
    return std::string(CALENDAR_TEST_DATA) + "/";
#else
    return "calendar/tests/data/";
#endif
}

// A box shown while it lives fails the test: cores tell and ask their
// caller instead.
struct NoBoxes {
    explicit NoBoxes(std::string core) {
        platform::setMessageHook([core](const platform::MessageRequest& r) {
            ADD_FAILURE() << core << " showed a box: " << r.text;
            return platform::MessageAnswer::Yes;
        });
    }
    ~NoBoxes() { platform::setMessageHook(nullptr); }
};

}  // namespace telvo::calendar::testing
