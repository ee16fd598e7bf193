// The events gadget: the grouping it keeps across runs and shows, the
// actions under each event and their "Go", and the commands through the
// store (an editor cancelled changes nothing; a delete refreshes the
// scheduler whatever the answer).

#include "calendar/ui/eventsgadget.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "calendar/recurrence.h"
#include "calendar/storage.h"
#include "platform/hooks.h"
#include "platform/registry.h"
#include "platform/ui/grid_memsource.h"
#include "calendar/ui/tests/focuschain.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui::scheduler {
namespace eventsgadget_test {

using namespace calendar;
using test::ensureApp;

// Times are encoded with zero seconds; At(y, m, d) alone is midnight.
TDateTime At(int y, int m, int d, int h = 0, int n = 0) { return EncodeDateTime(y, m, d, h, n, 0); }

// mkdtemp fills in the XXXXXX and creates the directory; the destructor removes it with everything
// inside.
struct Folder {
    std::filesystem::path path;
    Folder() {
        char tmpl[] = "/tmp/telvo-evg-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

struct Answering {
    std::vector<platform::MessageRequest> seen;
    // Each message request is recorded and gets the same answer; the hook captures this, and the
    // destructor removes it when the object goes out of scope.
    explicit Answering(platform::MessageAnswer answer) {
        platform::setMessageHook([this, answer](const platform::MessageRequest& r) {
            seen.push_back(r);
            return answer;
        });
    }
    ~Answering() { platform::setMessageHook(nullptr); }
};

struct Store {
    TSchedulerStorage store;
    // An in-memory store with the three text fields and a Boolean "Completed" that the gadget's
    // events use.
    Store() {
        for (const char* f : {"Unique_ID", "Priority", "Contact"}) store.AddCustomField(f);
        store.AddCustomField("Completed", "Boolean");
    }
    std::string Add(const std::string& caption, TDateTime start) {
        TSchedulerEvent* e = store.CreateEvent();
        e->SetCaption(caption);
        e->SetStart(start);
        // One hour later: times count in days, so 1.0/24 is one hour.
        e->SetFinish(start + 1.0 / 24);
        e->Post();
        return store.Events(store.EventCount() - 1)->ID().ToString();
    }
};

TEST(EventsGadget, TheGroupingSurvivesARestartAndBlankStartsWithoutGroups) {
    ensureApp();
    Folder dir;
    const std::string file = (dir.path / "registry.ini").string();
    Store s;
    {
        platform::Registry registry(file);
        // A value of three spaces counts as blank, so the gadget starts in the default mode:
        // header hidden, column 1 shown, column 2 hidden.
        registry.WriteString("Software\\Telvo\\Calendar", "EventsGroup", "   ");
        RegistryEventsModeSetting setting(registry);
        EventsGadget gadget(s.store);
        gadget.SetModeSetting(&setting);
        EXPECT_EQ(gadget.Mode(), EventsListMode{});
        EXPECT_TRUE(gadget.grid().isHeaderHidden());
        EXPECT_FALSE(gadget.grid().isColumnHidden(1));
        EXPECT_TRUE(gadget.grid().isColumnHidden(2));
        // The menu entry, as the user picks it.
        QAction* entry = nullptr;
        for (QAction* a : gadget.GroupMenu()->actions())
            if (a->text() == "Group By Date with Actions") entry = a;
        ASSERT_TRUE(entry);
        // Triggering the entry writes the grouping to the registry, which the second gadget reads
        // back after the first is gone.
        entry->trigger();
    }
    platform::Registry registry(file);
    EXPECT_EQ(registry.ReadString("Software\\Telvo\\Calendar", "EventsGroup"), "GroupbydateActions");
    RegistryEventsModeSetting setting(registry);
    MemorySource actions({{"DESC", FieldKind::Text}, {"URL", FieldKind::Text}, {"EVENTID", FieldKind::Text},
                          {"COMPLETED", FieldKind::Boolean}});
    EventsGadget gadget(s.store);
    // Actions are set before the mode setting, so the restored "with actions" mode has a detail
    // source to show.
    gadget.SetActions(&actions, nullptr);
    gadget.SetModeSetting(&setting);
    EXPECT_EQ(gadget.Mode(), (EventsListMode{EventsGrouping::ByDate, true}));
    EXPECT_FALSE(gadget.grid().isHeaderHidden());
    EXPECT_EQ(gadget.grid().gridModel()->groupColumn(), 2);
    EXPECT_TRUE(gadget.grid().gridModel()->detailVisible());
    // Exactly one group entry is checked, the one restored.
    for (QAction* a : gadget.GroupMenu()->actions()) EXPECT_EQ(a->isChecked(), a->text() == "Group By Date with Actions");
}

TEST(EventsGadget, ActionsUnderEachEventAndTheirGo) {
    ensureApp();
    Store s;
    const std::string dentist = s.Add("Dentist", At(2026, 3, 3, 9));
    s.Add("Lunch", At(2026, 3, 3, 12));
    MemorySource actions({{"DESC", FieldKind::Text}, {"URL", FieldKind::Text}, {"EVENTID", FieldKind::Text},
                          {"COMPLETED", FieldKind::Boolean}});
    actions.appendRow({"Call", "dial:123", QString::fromStdString(dentist), false});
    // A URL of only spaces counts as none, so Go shows the help message instead of running
    // anything.
    actions.appendRow({"Notes", "  ", QString::fromStdString(dentist), true});
    EventsGadget gadget(s.store);
    gadget.SetActions(&actions, nullptr);
    gadget.SetGrouping("NogroupActions");
    gadget.SetDays(At(2026, 3, 3), At(2026, 3, 3));
    ASSERT_EQ(gadget.grid().gridModel()->visibleRowCount(), 2);
    // Both actions belong to the dentist event (row 0), and none to lunch.
    EXPECT_EQ(gadget.grid().gridModel()->detailRows(0), (std::vector<int>{0, 1}));
    EXPECT_TRUE(gadget.grid().gridModel()->detailRows(1).empty());
    std::vector<std::string> ran;
    gadget.RunActionUrl = [&](const std::string& url) { ran.push_back(url); };
    Answering ok(platform::MessageAnswer::Ok);
    // Column 1 is Go: the first row runs "dial:123"; the second shows the message, answered Ok.
    emit gadget.grid().detailLinkClicked(0, 1);
    emit gadget.grid().detailLinkClicked(1, 1);
    EXPECT_EQ(ran, std::vector<std::string>{"dial:123"});
    ASSERT_EQ(ok.seen.size(), 1u);
    EXPECT_EQ(ok.seen[0].text,
              "There is no URL for this action.\r\rTo define an url\r1. Right-click on the action\r"
              "2. Select \"Edit Actions\" from the dropdown and\r3. Enter a url for this action");
    // A completed row is drawn navy and struck out.
    const RowStyle done = gadget.grid().gridModel()->detailRowStyle(1, false);
    EXPECT_TRUE(done.strikeOut);
    EXPECT_EQ(done.text, QColor(0, 0, 0x80));
    // The actions window opens on the focused event.
    std::string opened;
    gadget.OpenActionsWindow = [&](const std::string& id) { opened = id; };
    // EditActions and CurrentEventID both follow the focused source row, here the dentist.
    gadget.grid().setFocusedSourceRow(0);
    gadget.EditActions();
    EXPECT_EQ(opened, dentist);
    EXPECT_EQ(gadget.CurrentEventID(), dentist);
}

TEST(EventsGadget, CancelledEditorAndDeleteChangeNothing) {
    ensureApp();
    Store s;
    s.Add("Dentist", At(2026, 3, 3, 9));
    EventsGadget gadget(s.store);
    gadget.SetDays(At(2026, 3, 3), At(2026, 3, 3));
    gadget.grid().setFocusedSourceRow(0);
    // The real editor, cancelled once it is up.
    QString shown;
    // Rejects whatever modal dialog EditEvent opens; a non-empty name shows that one was up.
    QTimer::singleShot(0, [&shown] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown = d->objectName();
            d->reject();
        }
    });
    gadget.EditEvent();
    EXPECT_FALSE(shown.isEmpty());
    ASSERT_EQ(s.store.EventCount(), 1);
    EXPECT_EQ(s.store.Events(0)->Caption(), "Dentist");
    int refreshed = 0;
    gadget.RefreshScheduler = [&] { ++refreshed; };
    {
        Answering cancel(platform::MessageAnswer::Cancel);
        // Cancel keeps the event, yet the scheduler is still refreshed once.
        gadget.DeleteSelected();
        EXPECT_EQ(cancel.seen.size(), 1u);
    }
    EXPECT_EQ(s.store.EventCount(), 1);
    EXPECT_EQ(refreshed, 1);
    {
        Answering ok(platform::MessageAnswer::Ok);
        gadget.DeleteSelected();
    }
    // Ok deletes the event, refreshes a second time and empties the grid.
    EXPECT_EQ(s.store.EventCount(), 0);
    EXPECT_EQ(refreshed, 2);
    EXPECT_EQ(gadget.grid().gridModel()->visibleRowCount(), 0);
}

TEST(EventsGadget, NewEventStartsAtTheCurrentDateAndOpensTheEditor) {
    ensureApp();
    Store s;
    EventsGadget gadget(s.store);
    gadget.SetDays(At(2026, 3, 3), At(2026, 3, 3));
    gadget.SetCurrentDate(At(2026, 3, 3, 15, 20));
    std::string opened;
    // Replaces the real editor and answers Rejected, yet the event is expected to be stored
    // already.
    gadget.OpenEditor = [&](TSchedulerControlEvent& copy) {
        opened = copy.Caption();
        return int(QDialog::Rejected);
    };
    gadget.NewEvent();
    EXPECT_EQ(opened, "Appointment");
    ASSERT_EQ(s.store.EventCount(), 1);
    // The current date's 15:20 is dropped: the start is midnight on 3 March, and the finish 30
    // minutes later.
    EXPECT_EQ(s.store.Events(0)->Start(), At(2026, 3, 3));
    // Compared within 1e-9 days, since the finish is a fraction of a day.
    EXPECT_NEAR(s.store.Events(0)->Finish(), At(2026, 3, 3, 0, 30), 1e-9);
    EXPECT_EQ(gadget.grid().gridModel()->visibleRowCount(), 1);
}

// The list's new event opens the editor with the caret in its subject: a
// subject typed at once replaces "Appointment".
TEST(EventsGadget, TheNewEventsEditorTakesASubjectTypedAtOnce) {
    ensureApp();
    Store s;
    EventsGadget gadget(s.store);
    gadget.SetDays(At(2026, 3, 3), At(2026, 3, 3));
    gadget.SetCurrentDate(At(2026, 3, 3));
    QString focused;
    // Activates the editor, records which control holds focus, types a subject there and accepts.
    QTimer::singleShot(0, [&focused] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        d->activateWindow();
        if (QTest::qWaitForWindowActive(d))
            if (QWidget* focus = QApplication::focusWidget()) {
                focused = telvo::ui::testing::ControlName(focus);
                QTest::keyClicks(focus, "Lunch with Ann");
            }
        d->accept();
    });
    gadget.NewEvent();
    EXPECT_EQ(focused.toStdString(), "Subject2");
    ASSERT_EQ(s.store.EventCount(), 1);
    EXPECT_EQ(s.store.Events(0)->Caption(), "Lunch with Ann");
    EXPECT_EQ(s.store.Events(0)->Location(), "");
}

TEST(EventsGadget, ASeriesMemberAsksOccurrenceOrSeriesBeforeTheEditorOpens) {
    ensureApp();
    Store s;
    TSchedulerEvent* e = s.store.CreateEvent();
    e->SetCaption("Stand-up");
    e->SetStart(At(2026, 3, 3, 9));
    e->SetFinish(At(2026, 3, 3, 9, 15));
    // A weekly pattern from Tuesday 3 March with three occurrences, so 10 March, shown below,
    // holds one of its occurrences.
    e->SetEventType(etPattern);
    RecurrencePatternRecord weekly;
    weekly.RecurrenceKind = 1;
    weekly.OccurDays = 0x04;
    weekly.OccurrenceCount = 3;
    e->SetRecurrenceData(weekly.ToBytes());
    e->Post();
    EventsGadget gadget(s.store);
    gadget.SetDays(At(2026, 3, 10), At(2026, 3, 10));
    ASSERT_EQ(gadget.List().Rows().size(), 1u);
    std::vector<int> opened;
    // Records the event type each editor opens with, then rejects, so the store never changes.
    gadget.OpenEditor = [&](TSchedulerControlEvent& copy) {
        opened.push_back(copy.EventType());
        return int(QDialog::Rejected);
    };
    // Answered by the dialog's radio buttons: series, occurrence, cancel.
    for (const char* choice : {"rbSeries", "rbOccurrence", ""}) {
        QString asked;
        QTimer::singleShot(0, [&asked, choice] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            asked = d->objectName();
            // reject() returns void, so it can be returned from this void lambda.
            if (!*choice) return d->reject();
            if (auto* b = d->findChild<QRadioButton*>(choice)) b->setChecked(true);
            d->accept();
        });
        gadget.grid().setFocusedSourceRow(0);
        gadget.EditEvent();
        EXPECT_EQ(asked, "TfmRecurrenceSelectionForm") << choice;
    }
    EXPECT_EQ(opened, (std::vector<int>{etPattern, etOccurrence}));
    EXPECT_EQ(s.store.EventCount(), 1);
}

}  // namespace eventsgadget_test
}  // namespace telvo::ui::scheduler
