// The import and export dialogs, and an import run through the window's job:
// its summary, a cancel that changes nothing, and a thousand generated
// rules checked against python3-dateutil.

#include "calendar/ui/icaldialogs.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "calendar/tests/dbfixtures.h"
#include "platform/launcher.h"
#include "platform/ui/tests/ui_test_app.h"
#include "xbase/file.h"

namespace telvo::ui::scheduler {
namespace icaldialogs_test {

using namespace telvo::calendar;
using calendar::testing::At;
using calendar::testing::Messages;
using calendar::testing::TempFolder;

// The import's zone set, fixed at Etc/UTC and handed in through options.zones in the runs below.
std::shared_ptr<const ITimeZones> UtcZones() { return std::make_shared<calendar::testing::LocalZones>("Etc/UTC"); }

// Wraps events in a calendar whose X-WR-CALNAME is Team, the name the import runs below expect for
// the new calendar.
std::string Ical(const std::string& events) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nX-WR-CALNAME:Team\r\n" + events +
           "END:VCALENDAR\r\n";
}

TEST(ImportDialog, RefusesBlankAndMissingNames) {
    test::ensureApp();
    calendar::testing::StoreFixture f;
    auto& home = f.store->Resources().Add();
    home.Name = "Create new Calendar";  // a calendar may carry that name: it is still a calendar
    home.ResourceID = Variant(7);
    ImportCalendarDialog d(*f.store);
    auto* combo = d.findChild<QComboBox*>("ComboBox1");
    // Two entries. Index 0 is chosen at first, and index 1 is the stored calendar, whose text is
    // its own name even though that name reads like a command.
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(d.CalendarIndex(), 0);
    combo->setCurrentIndex(1);
    EXPECT_EQ(d.CalendarIndex(), 1);
    EXPECT_EQ(d.CalendarText(), "Create new Calendar");

    TempFolder dir;
    calendar::testing::WriteAll(dir / "cal.ics", Ical(""));
    Messages shown;
    auto* name = d.findChild<QLineEdit*>("edtFilename");
    // Three tries in order: blanks only, a padded path to a missing file, then a real file. The
    // second message names the path without its spaces, so the name is trimmed before the check;
    // only the third try accepts.
    for (const std::string& typed : {std::string("   "), "  " + dir / "none.ics" + "  ", dir / "cal.ics"}) {
        name->setText(QString::fromStdString(typed));
        d.accept();
    }
    ASSERT_EQ(shown.seen.size(), 2u);
    EXPECT_EQ(shown.seen[0].text, "Please enter a filename to import");
    EXPECT_EQ(shown.seen[1].text, dir / "none.ics" + " does not exist");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.FileName(), dir / "cal.ics");
}

// The import dialog's download link opens the address dialog; its OK asks
// for an address while there is none, then hands the trimmed address to the
// desktop's opener and stays open for the next; Cancel closes it.
TEST(ImportDialog, DownloadLinkOpensTheAddressDialog) {
    test::ensureApp();
    calendar::testing::StoreFixture f;
    ImportCalendarDialog d(*f.store);
    auto* link = d.findChild<QLabel*>("lnkDownload");
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(link->isHidden());
    EXPECT_TRUE(link->text().contains("Download more Calendars from an URL supplied by you"));

    // The recording launcher takes the place of the desktop opener, so an opened address is
    // recorded as a call. It is cleared at the end so that later tests get the usual opener.
    auto launcher = std::make_shared<platform::RecordingLauncher>();
    platform::SetLauncher(launcher);
    Messages shown;
    bool ran = false;
    // The hook replaces running the address dialog and receives the dialog to drive. show is
    // needed so that isVisible and the key clicks work on it.
    d.runDownloadDialog = [&](TfrmDownloadURL& url) {
        ran = true;
        EXPECT_EQ(url.windowTitle(), "Download ");
        EXPECT_EQ(url.parent(), &d);
        url.show();
        auto* address = url.Address();
        auto* ok = url.findChild<QPushButton*>("btnImport");
        ASSERT_TRUE(address && ok);
        EXPECT_EQ(ok->text(), "OK");
        address->setText("   ");
        // A blank address is refused with one message, and nothing reaches the launcher.
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_EQ(shown.seen.size(), 1u);
        EXPECT_EQ(shown.seen[0].text, "Please enter an URL to visit");
        EXPECT_TRUE(launcher->calls.empty());

        address->setText("  https://calendars.example.org/team.ics ");
        QTest::keyClick(address, Qt::Key_Return);  // Enter is OK
        // The surrounding spaces are trimmed before the opener gets the address, and the dialog
        // stays open with no new message.
        ASSERT_EQ(launcher->calls.size(), 1u);
        EXPECT_EQ(launcher->calls[0].kind, "open");
        EXPECT_EQ(launcher->calls[0].target, "https://calendars.example.org/team.ics");
        EXPECT_TRUE(url.isVisible());
        EXPECT_EQ(shown.seen.size(), 1u);

        // Cancel hides the dialog and leaves it Rejected.
        QTest::mouseClick(url.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
        EXPECT_FALSE(url.isVisible());
        EXPECT_EQ(url.result(), QDialog::Rejected);
    };
    // Emitting the label's signal takes the place of a click. ran shows that the hook ran, and the
    // launcher still holds only the one call.
    emit link->linkActivated("download");
    EXPECT_TRUE(ran);
    EXPECT_EQ(launcher->calls.size(), 1u);
    platform::SetLauncher(nullptr);
}

TEST(ExportDialog, BlankRefusedAndCancelledOverwriteStays) {
    test::ensureApp();
    TempFolder dir;
    calendar::testing::WriteAll(dir / "old.ics", "x");
    ExportCalendarDialog d;
    auto* name = d.findChild<QLineEdit*>("edtFilename");
    std::vector<std::string> asked;
    // Confirmations are answered from this list in order, No then Yes; every other kind of message
    // gets Ok. asked keeps the text of each message.
    std::vector<platform::MessageAnswer> replies{platform::MessageAnswer::No, platform::MessageAnswer::Yes};
    platform::setMessageHook([&](const platform::MessageRequest& r) {
        asked.push_back(r.text);
        if (r.kind != platform::MessageKind::Confirmation) return platform::MessageAnswer::Ok;
        const auto a = replies.front();
        replies.erase(replies.begin());
        return a;
    });
    name->setText("  ");
    d.accept();
    name->setText(QString::fromStdString(dir / "old.ics"));
    // show lets isVisible tell whether the dialog stayed open after the first overwrite question
    // was answered.
    d.show();
    // The first overwrite question gets No, so the dialog stays open. The next accept asks again,
    // and Yes accepts.
    d.accept();
    EXPECT_TRUE(d.isVisible());
    d.accept();
    platform::setMessageHook({});
    EXPECT_EQ(asked, (std::vector<std::string>{"Please enter a filename to export to", "File Exists. Overwrite it?",
                                               "File Exists. Overwrite it?"}));
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST(ImportRun, ShowsTheSummaryAndMakesTheNewCalendar) {
    test::ensureApp();
    calendar::testing::StoreFixture f(At(2026, 6, 1));
    TempFolder dir;
    calendar::testing::WriteAll(
        dir / "other.ics",
        Ical("BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260302T090000Z\r\nDTEND:20260302T100000Z\r\nSUMMARY:Kept\r\n"
             "LOCATION:Hall 2\r\nEND:VEVENT\r\n"
             "BEGIN:VEVENT\r\nUID:b\r\nDTSTART:nonsense\r\nSUMMARY:Broken\r\nEND:VEVENT\r\n"
             "BEGIN:VEVENT\r\nUID:c\r\nDTSTART;TZID=Nowhere/Land:20260303T090000\r\nSUMMARY:Where\r\nEND:VEVENT\r\n"));
    Messages shown;
    ICalImportOptions options;
    options.zones = UtcZones();
    // With calendar index 0 and no parent, the run makes one new calendar named Team from
    // X-WR-CALNAME and links both events to it by ResourceID.
    EXPECT_TRUE(ImportICalendarFile(*f.store, dir / "other.ics", 0, nullptr, options));
    ASSERT_EQ(shown.seen.size(), 1u);
    EXPECT_EQ(shown.seen[0].caption, "Import");
    const std::string& summary = shown.seen[0].text;
    EXPECT_NE(summary.find("Events imported: 2"), std::string::npos) << summary;
    EXPECT_NE(summary.find("line 12: Unreadable DTSTART"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Nowhere/Land"), std::string::npos) << summary;
    ASSERT_EQ(f.store->Resources().Items.size(), 1u);
    EXPECT_EQ(f.store->Resources().Items[0].Name, "Team");
    ASSERT_EQ(f.store->EventCount(), 2);
    EXPECT_EQ(f.store->Events(0)->Location(), "Hall 2");
    EXPECT_TRUE(f.store->Events(0)->ResourceID().Identical(f.store->Resources().Items[0].ResourceID));
}

// A file without a calendar name of its own names the new calendar.
TEST(ImportRun, ANewCalendarIsNamedAfterTheFileWhenTheFileNamesNone) {
    const std::string event = "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260302T090000Z\r\nSUMMARY:Term\r\nEND:VEVENT\r\n";
    struct Case {
        const char* file;
        std::string header;  // after VERSION
        const char* name;
    };
    // The name comes from the file without its last extension, so "club.2026.ics" gives
    // "club.2026". A blank X-WR-CALNAME counts as none, and a given one is trimmed, so " Team "
    // gives "Team".
    for (const Case& c : std::vector<Case>{{"school terms.ics", "", "school terms"},
                                           {"blank.ics", "X-WR-CALNAME:   \r\n", "blank"},
                                           {"club.2026.ics", "", "club.2026"},
                                           {"named.ics", "X-WR-CALNAME: Team \r\n", "Team"}}) {
        // Each case gets its own app check, store and folder, so the single calendar counted
        // belongs to that case.
        test::ensureApp();
        calendar::testing::StoreFixture f(At(2026, 6, 1));
        TempFolder dir;
        calendar::testing::WriteAll(dir / c.file, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + c.header + event +
                                                      "END:VCALENDAR\r\n");
        Messages shown;
        ICalImportOptions options;
        options.zones = UtcZones();
        ASSERT_TRUE(ImportICalendarFile(*f.store, dir / c.file, 0, nullptr, options)) << c.file;
        ASSERT_EQ(f.store->Resources().Items.size(), 1u) << c.file;
        EXPECT_EQ(f.store->Resources().Items[0].Name, c.name);
    }
}

// n events of one morning.
std::string ManyEvents(int n) {
    std::string events;
    for (int i = 0; i < n; ++i)
        events += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) +
                  "\r\nDTSTART:20260302T090000Z\r\nDTEND:20260302T100000Z\r\nSUMMARY:Many\r\nEND:VEVENT\r\n";
    return Ical(events);
}

// A table-bound store that holds one event, and a calendar file to import.
struct TableAndFile {
    calendar::testing::EventsTable et;
    std::unique_ptr<TSchedulerDBStorage> store;
    std::string file;
    // The store is bound to the opened table and already holds Before, so event counts after an
    // import start at 1. numberKeys turns off GUID keys, and the calendar file sits in the table's
    // folder.
    explicit TableAndFile(const std::string& text, bool numberKeys = false) {
        test::ensureApp();
        et.Open();
        store = std::make_unique<TSchedulerDBStorage>(et.table);
        if (numberKeys) store->SetGenerateGUIDForID(false);
        calendar::testing::AddEvent(*store, "Before", At(2026, 3, 2, 9));
        file = et.dir / "import.ics";
        calendar::testing::WriteAll(file, text);
    }
};

TEST(ImportRun, ACancelLeavesTheTableAsItWas) {
    TableAndFile t(ManyEvents(2000));
    const std::string before = calendar::testing::ReadAll(t.et.dir / "events.dbf");
    Messages shown;
    ICalImportOptions options;
    // The started callback cancels at once. The run returns false with no message, and the store,
    // its calendars and the table file's bytes are all as before.
    options.started = [](const std::function<void()>& cancel) { cancel(); };
    EXPECT_FALSE(ImportICalendarFile(*t.store, t.file, 0, nullptr, options));
    EXPECT_TRUE(shown.seen.empty());
    EXPECT_EQ(t.store->EventCount(), 1);
    EXPECT_TRUE(t.store->Resources().Items.empty());
    EXPECT_EQ(calendar::testing::ReadAll(t.et.dir / "events.dbf"), before);
}

// No room left on the disk when the events are to be shown: nothing of the
// import is in the table or the store, and the user hears why.
TEST(ImportRun, NoRoomToShowTheEventsLeavesTheTableAsItWasAndSaysSo) {
    TableAndFile t(ManyEvents(600));
    const std::string before = calendar::testing::ReadAll(t.et.dir / "events.dbf");
    Messages shown;
    ICalImportOptions options;
    // Adding is reported with done equal to total once the last record is written; a budget of 0
    // then makes every later disk write fail.
    options.progress = [](ICalImportPhase phase, size_t done, size_t total, const std::function<void()>&) {
        // The last record is written: from now on the disk takes no more.
        if (phase == ICalImportPhase::Adding && done == total) xbase::detail::SetWriteBudgetForTest(0);
    };
    const bool imported = ImportICalendarFile(*t.store, t.file, 0, nullptr, options);
    // The budget goes back to -1 before any check runs, so a failed check cannot leave it at 0 for
    // later tests.
    xbase::detail::SetWriteBudgetForTest(-1);
    EXPECT_FALSE(imported);
    ASSERT_EQ(shown.seen.size(), 1u);
    EXPECT_EQ(shown.seen[0].kind, platform::MessageKind::Error);
    EXPECT_NE(shown.seen[0].text.find("The events could not be imported; the calendar is as it was."),
              std::string::npos)
        << shown.seen[0].text;
    EXPECT_EQ(t.store->EventCount(), 1);
    EXPECT_TRUE(t.store->Resources().Items.empty());
    // Up to the end mark, which stays a hidden record's deleted flag.
    const std::string after = calendar::testing::ReadAll(t.et.dir / "events.dbf");
    EXPECT_EQ(after.substr(0, before.size() - 1), before.substr(0, before.size() - 1));
    // A store opened afresh on the table reads one event, so nothing written during the run is
    // live in the file.
    TSchedulerDBStorage reopened(t.et.table);
    EXPECT_EQ(reopened.EventCount(), 1);
}

// Into a table: read, then written, then taken by the store a step at a
// time, its listeners told of all the new events in one batch at the end;
// the new calendar comes with them.
TEST(ImportRun, TheStoreTakesTheEventsInStepsAndItsListenersHearOnce) {
    TableAndFile t(ManyEvents(5000));
    TSchedulerDBStorage& store = *t.store;
    // The listener counts batch starts and added events; StoreChanged and StoreRemoved are
    // ignored.
    struct Counter : IStoreListener {
        int batches = 0, added = 0;
        void StoreChanged(TCustomSchedulerStorage*) override {}
        void StoreRemoved(TCustomSchedulerStorage*) override {}
        void BatchBegin(TCustomSchedulerStorage*) override { ++batches; }
        void EventAdded(TCustomSchedulerStorage*, const TSchedulerEventHandle&) override { ++added; }
    } heard;
    store.AddListener(&heard);
    Messages shown;
    ICalImportOptions options;
    std::vector<ICalImportPhase> phases;
    int showing = 0;
    // A phase is recorded only when it differs from the last one, so phases lists each run of a
    // phase once, in order. During Showing, no event may have been announced yet.
    options.progress = [&](ICalImportPhase phase, size_t, size_t, const std::function<void()>&) {
        if (phases.empty() || phases.back() != phase) phases.push_back(phase);
        if (phase == ICalImportPhase::Showing) {
            ++showing;
            EXPECT_EQ(heard.added, 0) << "told before the last step";
        }
    };
    EXPECT_TRUE(ImportICalendarFile(store, t.file, 0, nullptr, options));
    store.RemoveListener(&heard);
    EXPECT_EQ(phases, (std::vector<ICalImportPhase>{ICalImportPhase::Reading, ICalImportPhase::Adding,
                                                    ICalImportPhase::Showing}));
    // Showing is reported at least three times for 5000 events, then one batch announces all 5000.
    // Events(5000) is the last one imported, and it belongs to the Team calendar.
    EXPECT_GE(showing, 3);
    EXPECT_EQ(heard.batches, 1);
    EXPECT_EQ(heard.added, 5000);
    ASSERT_EQ(store.EventCount(), 5001);
    ASSERT_EQ(store.Resources().Items.size(), 1u);
    EXPECT_EQ(store.Resources().Items[0].Name, "Team");
    EXPECT_TRUE(store.Events(5000)->ResourceID().Identical(store.Resources().Items[0].ResourceID));
    ASSERT_EQ(shown.seen.size(), 1u);
    EXPECT_NE(shown.seen[0].text.find("Events imported: 5000"), std::string::npos);
}

// A table whose keys are numbers: the store posts the events itself and
// numbers them on.
TEST(ImportRun, ATableKeyedByNumbersGetsTheEventsPostedWithTheirNumbers) {
    // With GUID keys off, the store numbers the events itself: Before is 1, and the two imported
    // events take 2 and 3.
    TableAndFile t(ManyEvents(2), true);
    Messages shown;
    EXPECT_TRUE(ImportICalendarFile(*t.store, t.file, 0, nullptr, {}));
    ASSERT_EQ(t.store->EventCount(), 3);
    std::vector<std::string> keys;
    for (int i = 0; i < 3; ++i) keys.push_back(t.store->Events(i)->ID().ToString());
    EXPECT_EQ(keys, (std::vector<std::string>{"1", "2", "3"}));
}

// Rules another program might write, from a fixed seed.
std::string GeneratedRules(int count, std::set<std::string>& uids) {
    // A fixed seed makes the same thousand rules on every run; pick(n) gives 0 to n-1 by taking
    // the generator's value modulo n.
    std::mt19937 rng(20261215);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const char* days[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    std::string out;
    for (int i = 0; i < count; ++i) {
        const std::string uid = "r" + std::to_string(i);
        uids.insert(uid);
        // DTSTART on a day the rule gives, as RFC 5545 asks of a writer.
        const int month = 1 + pick(12), day = 1 + pick(28);
        const int weekday = DayOfWeek0(YMDToDay(2026, month, day));
        char start[32];
        std::snprintf(start, sizeof start, "2026%02d%02dT%02d%02d00Z", month, day, 6 + pick(12), pick(4) * 15);
        std::string rule;
        switch (pick(4)) {
            case 0: rule = "FREQ=DAILY;INTERVAL=" + std::to_string(1 + pick(5)); break;
            case 1: {
                // Weekly rules always include the start's weekday, and sometimes one other day,
                // added only when it differs.
                rule = "FREQ=WEEKLY;INTERVAL=" + std::to_string(1 + pick(3)) + ";BYDAY=" + days[weekday];
                const int other = pick(7);
                if (other != weekday) rule += std::string(",") + days[other];
                break;
            }
            case 2:
                rule = pick(2) ? "FREQ=MONTHLY;BYMONTHDAY=" + std::to_string(day)
                               : "FREQ=MONTHLY;BYDAY=" + std::to_string((day - 1) / 7 + 1) + days[weekday];
                rule += ";INTERVAL=" + std::to_string(1 + pick(3));
                break;
            default:
                rule = "FREQ=YEARLY";
                // One yearly rule in three gives BYMONTH and BYMONTHDAY, both taken from the
                // start.
                if (pick(3) == 0) rule += ";BYMONTH=" + std::to_string(month) + ";BYMONTHDAY=" + std::to_string(day);
                break;
        }
        // The end is a COUNT of 1 to 60, an UNTIL in June of a year from 2028 to 2033, or none.
        switch (pick(3)) {
            case 0: rule += ";COUNT=" + std::to_string(1 + pick(60)); break;
            case 1: rule += ";UNTIL=20" + std::to_string(28 + pick(6)) + "0615T000000Z"; break;
            default: break;
        }
        // SUMMARY repeats the UID, so an imported event's caption names its rule.
        out += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + uid + "\r\nDTSTART:" + start + "\r\nDURATION:PT30M\r\n" +
               "RRULE:" + rule + "\r\nEND:VEVENT\r\n";
    }
    return out;
}

TEST(ImportRun, AThousandRulesAgreeWithDateutilOrComeInAsFirstOccurrences) {
    test::ensureApp();
    int rc = 0;
    // Run sets rc to the command's exit code; a nonzero code skips the test.
    calendar::testing::Run("/usr/bin/python3 -c 'import icalendar, dateutil' 2>/dev/null", rc);
    if (rc != 0) GTEST_SKIP() << "python3-icalendar is not installed";
    calendar::testing::StoreFixture f(At(2026, 1, 1));
    TempFolder dir;
    std::set<std::string> uids;
    calendar::testing::WriteAll(dir / "rules.ics", Ical(GeneratedRules(1000, uids)));
    Messages shown;
    ICalImportOptions options;
    options.zones = UtcZones();
    ICalImportResult result;
    options.result = &result;
    ASSERT_TRUE(ImportICalendarFile(*f.store, dir / "rules.ics", 0, nullptr, options));
    ASSERT_EQ(result.events, 1000);

    std::map<std::string, std::vector<std::string>> theirs, ours;
    // The script gets the file and 2035 and prints one line per occurrence: the UID and a start in
    // yyyymmddThhnnssZ form, split by a tab. Our side asks the store for the start of 2026 up to
    // the start of 2036 and formats its starts the same way.
    const std::string expanded = calendar::testing::Run(
        "/usr/bin/python3 " + std::string(CALENDAR_TEST_DATA) + "/ics_expand.py " + (dir / "rules.ics") + " 2035 2>&1", rc);
    ASSERT_EQ(rc, 0) << expanded.substr(0, 2000);
    std::istringstream lines(expanded);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        theirs[line.substr(0, tab)].push_back(line.substr(tab + 1));
    }
    TSchedulerFilteredEventList list;
    f.store->GetEvents(list, At(2026, 1, 1), At(2036, 1, 1));
    for (size_t i = 0; i < list.Count(); ++i)
        ours[list.Items[i].Caption()].push_back(FormatDateTime("yyyymmdd\"T\"hhnnss\"Z\"", list.Items[i].Start()));
    int single = 0, agree = 0;
    std::vector<std::string> wrong;
    for (const std::string& uid : uids) {
        auto& a = ours[uid];
        auto& b = theirs[uid];
        // Starts in this fixed-width form sort as text in time order, so after sorting, a[0] and
        // b[0] are each side's first start.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a == b) {
            ++agree;
            continue;
        }
        // Imported as its first occurrence: one event where the rule starts.
        if (a.size() == 1 && !b.empty() && a[0] == b[0] && b.size() > 1) {
            ++single;
            continue;
        }
        // Only the first differing series is detailed, with up to three starts from each side and
        // the last ones.
        if (wrong.empty()) {
            std::string detail = uid + " ours " + std::to_string(a.size()) + " theirs " + std::to_string(b.size());
            for (size_t k = 0; k < 3 && k < a.size(); ++k) detail += " o:" + a[k];
            for (size_t k = 0; k < 3 && k < b.size(); ++k) detail += " t:" + b[k];
            if (!a.empty()) detail += " olast:" + a.back();
            if (!b.empty()) detail += " tlast:" + b.back();
            ADD_FAILURE() << detail;
        }
        wrong.push_back(uid);
    }
    // gtest builds the message only when the check fails, so wrong[0] is read only when wrong is
    // not empty.
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " series differ, first " << wrong[0];
    int counted = 0;
    // Events of type etNone are plain ones, and there must be at least as many as the rules taken
    // in as a first occurrence; more than 900 of the 1000 rules must agree fully.
    for (int i = 0; i < f.store->EventCount(); ++i) counted += f.store->Events(i)->EventType() == etNone;
    EXPECT_LE(single, counted);
    EXPECT_GT(agree, 900);
}

}  // namespace icaldialogs_test
}  // namespace telvo::ui::scheduler
