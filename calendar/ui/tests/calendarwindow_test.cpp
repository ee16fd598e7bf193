// The calendar window over a data folder of its own, on a fake clock.

#include "calendar/ui/calendarwindow.h"

#include "calendar/ui/calendargadget.h"
#include "calendar/ui/datenavigator.h"
#include "calendar/ui/headerstrip.h"
#include "calendar/ui/printing.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <algorithm>
#include <climits>
#include <fstream>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressDialog>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include "calendar/eventeditor.h"
#include "calendar/pattern.h"
#include "calendar/recurrence.h"
#include "calendar/tests/dbfixtures.h"
#include "calendar/timers.h"
#include "calendar/ui/control.h"
#include "calendar/ui/tests/answer.h"
#include "calendar/ui/tests/mouse.h"
#include "calendar/ui/view.h"
#include "platform/ui/grid.h"
#include "platform/ui/navbar.h"
#include "platform/ui/skins.h"
#include "platform/ui/tests/onscreen_check.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui::scheduler {
namespace calendarwindow_test {

using namespace telvo::calendar;
using calendar::testing::At;
using calendar::testing::QuickLocks;
using calendar::testing::TempFolder;

const xbase::TableDef& DefOf(const std::string& alias) {
    for (const auto& p : xbase::PristineTables())
        if (p.alias == alias) return p.def;
    throw std::runtime_error("no table " + alias);
}

// Messages seen, each answered Yes.
struct Messages {
    std::vector<std::string> texts;
    Messages() {
        platform::setMessageHook([this](const platform::MessageRequest& r) {
            texts.push_back(r.text);
            return r.kind == platform::MessageKind::Confirmation ? platform::MessageAnswer::Yes
                                                                 : platform::MessageAnswer::Ok;
        });
    }
    ~Messages() { platform::setMessageHook(nullptr); }
};

struct Window {
    TempFolder dir;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(At(2026, 3, 4, 8));  // a Wednesday
    ManualTimers timers{*clock};
    xbase::Table events{QuickLocks()}, resources{QuickLocks()}, global{QuickLocks()};
    int64_t nextID = 11;
    std::vector<std::string> customers;
    std::vector<std::string> edited;
    struct Drop {
        TDateTime start, finish;
        int64_t resID;
    };
    std::vector<Drop> drops;
    std::unique_ptr<TfrmMyCalFull> window;
    TfrmMyCalFull* win = nullptr;

    std::unique_ptr<TfrmMyCalendar> gadget;
    struct Filtered {
        int count = 0;
    } filtered;
    std::vector<bool> contactModes;

    explicit Window(bool asGadget = false, PrintService* print = nullptr) {
        test::ensureApp();
        for (const char* alias : {"events", "resource", "global"})
            xbase::Table::Create(dir / (std::string(alias) + ".dbf"), DefOf(alias));
        events.Open(dir.path.string(), "events");
        resources.Open(dir.path.string(), "resource");
        global.Open(dir.path.string(), "global");
        for (const char* name : {"Personal", "Work"}) {
            resources.Append();
            resources.Field("RESID").SetInteger(nextID++);
            resources.Field("RESNAME").SetString(name);
            resources.Post();
        }
        CalendarWindowSetup setup;
        setup.events = &events;
        setup.resources = &resources;
        setup.global = &global;
        setup.timers = &timers;
        setup.clock = clock;
        setup.resourcesAfterAppend = [this](xbase::Table& t) { t.Field("RESID").SetInteger(nextID++); };
        setup.positionCustomer = [this](const std::string& id) { customers.push_back(id); };
        setup.createEvent = [this](const QMimeData*, TDateTime s, TDateTime f, int64_t id) {
            drops.push_back({s, f, id});
        };
        setup.filterChanged = [this] { ++filtered.count; };
        setup.print = print;
        setup.makeContactsPage = [this](QWidget* parent) {
            ContactsPage page;
            page.widget = new QLabel("contacts", parent);
            page.widget->setObjectName("contactsForm");
            page.setMode = [this](bool dialer) { contactModes.push_back(dialer); };
            return page;
        };
        if (asGadget) {
            gadget = std::make_unique<TfrmMyCalendar>(setup);
            win = gadget->CalendarWindow();
        } else {
            window = std::make_unique<TfrmMyCalFull>(setup);
            win = window.get();
        }
        win->RunEditor = [this](TSchedulerControlEvent& copy) { edited.push_back(copy.Caption()); };
    }
    TSchedulerEvent* Add(const std::string& caption, TDateTime start, const std::string& unique = "") {
        TSchedulerEvent* e = calendar::testing::AddEvent(win->Storage(), caption, start);
        if (e && !unique.empty()) e->SetCustomFieldValueByName("UNIQUE_ID", Variant(unique));
        return e;
    }
};

TEST(CalendarWindow, MadeHiddenPollingAndShownAt1024x768OnCalendar) {
    Window w;
    TfrmMyCalFull& win = *w.window;
    EXPECT_FALSE(win.isVisible());
    ASSERT_NE(win.Sync(), nullptr);
    EXPECT_TRUE(win.Sync()->Polling());  // before the scheduler ever had the focus
    EXPECT_GE(win.minimumWidth(), 700);
    EXPECT_GE(win.minimumHeight(), 500);
    win.ShowContacts(true);
    win.resize(800, 600);
    win.hide();
    win.ShowCalendar();
    QApplication::processEvents();
    EXPECT_TRUE(win.isVisible());
    EXPECT_EQ(win.size(), QSize(1024, 768));
    EXPECT_EQ(win.NavBar()->activeGroup(), 0);
    EXPECT_EQ(win.windowTitle(), "Telvo - Calendar");
    EXPECT_EQ(win.ViewTabs()->count(), 6);
    EXPECT_EQ(win.ViewTabs()->tabText(5), "Year");
    // "Close" hides it; it lives on.
    win.ActionNamed("actClose")->trigger();
    EXPECT_FALSE(win.isVisible());
}

TEST(CalendarWindow, TreeCommandsSayWhatTheyRefuse) {
    Window w;
    Messages messages;
    TfrmMyCalFull& win = *w.window;
    QTreeWidget* tree = win.CalendarTree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Work");

    tree->setCurrentItem(nullptr);
    win.Calendars().Select(-1);
    // Delete key with nothing selected, then on the first calendar.
    auto pressDelete = [&] {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(tree, &release);
    };
    pressDelete();
    tree->setCurrentItem(tree->topLevelItem(0));
    pressDelete();
    EXPECT_EQ(messages.texts, (std::vector<std::string>{"There is nothing selected", "This calendar cannot be deleted."}));

    // A new calendar, unchecking every calendar, deleting the new one.
    win.ActionNamed("actNewCalendar")->trigger();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(2)->text(0), "New Calendar");
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(2));
    for (int i = 0; i < 3; ++i) tree->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    // The selected one came back checked.
    EXPECT_EQ(tree->topLevelItem(2)->checkState(0), Qt::Checked);
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(win.Storage().Resources().Items[0].Visible);
    tree->setCurrentItem(tree->topLevelItem(2));
    pressDelete();
    EXPECT_EQ(messages.texts.back(), "Do you want to delete the calendar ?");
    EXPECT_EQ(tree->topLevelItemCount(), 2);
    // With the selected calendar gone and none checked, the new selection is checked.
    int checked = 0;
    for (int i = 0; i < 2; ++i) checked += tree->topLevelItem(i)->checkState(0) == Qt::Checked;
    EXPECT_EQ(checked, 1);

    // A name edited in place goes to the table and the store.
    tree->topLevelItem(1)->setText(0, "Office");
    EXPECT_EQ(win.Storage().Resources().Items[1].Name, "Office");
    xbase::Table res;
    res.Open(w.dir.path.string(), "resource");
    res.Go(2);
    EXPECT_EQ(res.Field("RESNAME").AsString(), "Office");
}

TEST(CalendarWindow, EditEventByIDShowsTheEventInTheActiveViewsMode) {
    Window w;
    TfrmMyCalFull& win = *w.window;
    TSchedulerEvent* e = w.Add("Dentist", At(2026, 4, 16, 10), "123456789012345678");
    ASSERT_NE(e, nullptr);
    const std::string id = e->ID().ToString();
    ASSERT_EQ(id.size(), 38u);
    SchedulerView* view = win.View();
    // Day view: its day; week view: its week; weeks view: its month.
    struct Case {
        int tab;
        ViewKind kind;
        TDateTime first, last;
    };
    const Case cases[] = {
        {0, ViewKind::Day, At(2026, 4, 16), At(2026, 4, 16)},
        {1, ViewKind::Week, At(2026, 4, 13), At(2026, 4, 19)},
        {3, ViewKind::Month, At(2026, 4, 1), At(2026, 4, 30)},
    };
    view->resize(900, 700);
    for (const Case& c : cases) {
        win.SetView(c.tab);
        if (c.kind == ViewKind::Week) view->GoToDate(At(2026, 3, 4), DateMode::Week);
        ASSERT_EQ(view->ActiveView(), c.kind);
        ASSERT_TRUE(win.EditEventByID(id, false));
        EXPECT_EQ(view->ActiveView(), c.kind);
        const auto& cells = view->CurrentLayout().days;
        std::vector<TDateTime> inMonth;
        for (const auto& cell : cells)
            if (cell.date >= c.first && cell.date <= c.last) inMonth.push_back(cell.date);
        EXPECT_EQ(inMonth.size(), static_cast<size_t>(c.last - c.first + 1)) << c.tab;
        ASSERT_EQ(view->SelectedEvents().size(), 1u) << c.tab;
        EXPECT_EQ(view->SelectedEvents()[0]->Caption(), "Dentist");
    }
    EXPECT_TRUE(w.edited.empty());
    EXPECT_EQ(w.customers.size(), 3u);
    EXPECT_EQ(w.customers[0], "123456789012345678");

    EXPECT_TRUE(win.EditEventByID(id, true));
    EXPECT_EQ(w.edited, std::vector<std::string>{"Dentist"});
    EXPECT_FALSE(win.EditEventByID("{00000000-0000-0000-0000-000000000000}", true));
    EXPECT_EQ(w.edited.size(), 1u);

    // The user's own events position no customer.
    TSchedulerEvent* own = w.Add("Gym", At(2026, 4, 17, 18), "000000000000000000");
    w.customers.clear();
    win.EditEventByID(own->ID().ToString(), false);
    EXPECT_TRUE(w.customers.empty());
}

// Every view shows the day the user is on: "Work week" its week's work days
// as day columns, "Week" two weeks from its week, "Month" its month; back in
// "Day" it is that day again. A day picked in a view is the next view's day.
TEST(CalendarWindow, ViewTabsNameThePrintStyleAndKeepTheUsersDay) {
    Window w;
    TfrmMyCalFull& win = *w.window;
    win.resize(1024, 768);
    const char* const names[] = {"Daily", "Work week", "Weekly", "Monthly", "Time Grid", "Yearly"};
    const ViewKind kinds[] = {ViewKind::Day,   ViewKind::Day,      ViewKind::Month,
                              ViewKind::Month, ViewKind::TimeGrid, ViewKind::Year};
    const TDateTime day = At(2026, 3, 18);  // a Wednesday, two weeks on
    const TDateTime monday = At(2026, 3, 16);
    win.Scheduler()->Navigator()->SetSelection({day});  // picked in the navigator
    for (int i = 0; i < 6; ++i) {
        win.SetView(i);
        EXPECT_EQ(win.ViewStyleName().toStdString(), names[i]);
        EXPECT_EQ(win.Header()->text().toStdString(), names[i]);
        EXPECT_EQ(win.View()->ActiveView(), kinds[i]) << i;
        EXPECT_EQ(win.ViewTabs()->currentIndex(), i);
        switch (i) {
        case 1: EXPECT_EQ(win.View()->SelectedDays(), (std::vector<TDateTime>{monday, monday + 1, monday + 2,
                                                                               monday + 3, monday + 4}));
            break;
        case 2: {
            std::vector<TDateTime> shown;
            for (const DayCell& c : win.View()->CurrentLayout().days) shown.push_back(c.date);
            EXPECT_EQ(shown.size(), 14u);
            EXPECT_EQ(shown.front(), monday);
            EXPECT_FALSE(win.View()->MonthMode());
            break;
        }
        case 3: EXPECT_EQ(DecodeDate(win.View()->FirstSelectedDay()).month, 3); break;
        default: break;
        }
        win.SetView(0);
        EXPECT_EQ(win.View()->SelectedDays(), std::vector<TDateTime>{day}) << "back from " << names[i];
    }
    // A day picked in the month is the day view's.
    win.SetView(3);
    win.View()->SelectDays({At(2026, 3, 26)});
    win.SetView(0);
    EXPECT_EQ(win.View()->SelectedDays(), std::vector<TDateTime>{At(2026, 3, 26)});
    // The work days are the settings': Monday to Thursday.
    win.SetWorkDays(0x1E);
    win.SetView(1);
    EXPECT_EQ(win.View()->SelectedDays().size(), 4u);
    EXPECT_EQ(win.View()->SelectedDays().front(), At(2026, 3, 23));
}

// When the view changes by other means (today, go to date) the tab and the
// header strip follow it.
TEST(CalendarWindow, TheTabAndHeaderFollowTheView) {
    Window w;
    TfrmMyCalFull& win = *w.window;
    win.SetView(3);
    win.Scheduler()->GoToDate(At(2026, 5, 7), DateMode::Day);
    EXPECT_EQ(win.ViewIndex(), 0);
    EXPECT_EQ(win.ViewTabs()->currentIndex(), 0);
    EXPECT_EQ(win.Header()->text(), "Daily");
    win.SetView(1);
    win.GoToToday();
    EXPECT_EQ(win.ViewTabs()->currentIndex(), 0);
    EXPECT_EQ(win.View()->SelectedDays(), std::vector<TDateTime>{At(2026, 3, 4)});
    win.Scheduler()->GoToDate(At(2026, 5, 7), DateMode::Week);
    EXPECT_EQ(win.Header()->text(), "Weekly");
    // A day picked in the weeks view stays "Week"; the month in month mode is "Month".
    win.SetView(2);
    win.View()->SelectDays({At(2026, 5, 12)});
    EXPECT_EQ(win.ViewTabs()->currentIndex(), 2);
    win.Scheduler()->GoToDate(At(2026, 5, 7), DateMode::Month);
    EXPECT_EQ(win.ViewTabs()->currentIndex(), 3);
    EXPECT_EQ(win.Header()->text(), "Monthly");
}

// The month's boxes at the window's size are narrow: each shows its
// subject, and the start time ahead of it only where the time leaves the
// subject room.
TEST(CalendarWindow, MonthBoxesShowTheirSubjectAtTheWindowsSize) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    {
        Window w;
        TfrmMyCalFull& win = *w.window;
        for (int d = 0; d < 5; ++d) w.Add("Dentist", At(2026, 3, 2 + d, 21, 18));
        win.ShowCalendar();
        win.SetView(3);
        SchedulerView* view = win.View();
        struct Case {
            QSize size;
            const char* shown;  // each box's text, up to its end or the cut
        } cases[] = {{QSize(TfrmMyCalFull::kWidth, TfrmMyCalFull::kHeight), "Dent"},
                     {QSize(2600, 1000), "9:18 PM Dentist"}};
        for (const Case& c : cases) {
            win.resize(c.size);
            QApplication::processEvents();
            ASSERT_EQ(view->CurrentLayout().events.size(), 5u) << c.size.width();
            for (int i = 0; i < 5; ++i)
                EXPECT_TRUE(view->ShownText(i).startsWith(c.shown))
                    << c.size.width() << ": " << view->ShownText(i).toStdString();
        }
    }
    QLocale::setDefault(QLocale::c());
}

// The day view opens at the work hours, after any other view was shown; a
// day view the user scrolled opens where it was left.
TEST(CalendarWindow, TheDayViewOpensAtTheWorkHoursAfterAViewSwitch) {
    Window w;
    TfrmMyCalFull& win = *w.window;
    win.ShowCalendar();
    QApplication::processEvents();
    SchedulerView* view = win.View();
    const TDateTime work = view->Options().workStart;
    EXPECT_DOUBLE_EQ(view->CurrentLayout().topTime, work);
    for (int i = 1; i < kViewCount; ++i) {
        win.SetView(i);
        view->CurrentLayout();
        win.SetView(0);
        EXPECT_DOUBLE_EQ(view->CurrentLayout().topTime, work) << "after " << ViewStyleNameOf(i);
    }
    view->SetTopTime(10.0 / 24);
    win.SetView(3);
    view->CurrentLayout();
    win.SetView(0);
    EXPECT_DOUBLE_EQ(view->CurrentLayout().topTime, 10.0 / 24);
}

// The work week sets where the views' and both navigators' weeks begin,
// the shaded hours and the rows of the day view.
TEST(CalendarWindow, TheWorkWeekSetsTheViewsAndNavigators) {
    Window w(true);
    TfrmMyCalFull& win = *w.win;
    EXPECT_EQ(win.WorkWeek(), CalendarWorkWeek{});
    CalendarWorkWeek week;
    week.days = 0x1F;  // Sunday to Thursday
    week.firstDay = 0;
    week.start = 7.0 / 24;
    week.finish = 15.5 / 24;
    week.slotMinutes = 10;
    w.gadget->SetWorkWeek(week);
    EXPECT_EQ(win.WorkWeek(), week);
    const ViewOptions& o = win.View()->Options();
    EXPECT_EQ(o.weekStart, 0);
    EXPECT_EQ(o.workStart, week.start);
    EXPECT_EQ(o.workFinish, week.finish);
    EXPECT_EQ(o.slotMinutes, 10);
    EXPECT_EQ(win.Scheduler()->Navigator()->WeekStart(), 0);
    EXPECT_EQ(w.gadget->Navigator()->WeekStart(), 0);
    win.resize(1024, 768);
    win.SetView(0);
    EXPECT_EQ(win.View()->CurrentLayout().slotMinutes, 10);
    EXPECT_DOUBLE_EQ(win.View()->CurrentLayout().topTime, week.start);
    win.SetView(1);  // Sunday 1 March to Thursday 5 March
    EXPECT_EQ(win.View()->SelectedDays(),
              (std::vector<TDateTime>{At(2026, 3, 1), At(2026, 3, 2), At(2026, 3, 3), At(2026, 3, 4), At(2026, 3, 5)}));
}

// An import into a new calendar ends in the day view at the earliest event,
// named as such, with the calendar named after the file.
// The window's import command on a file, its dialog answered with it.
void ImportThroughDialog(TfrmMyCalFull& win, const std::string& file) {
    QTimer::singleShot(0, [file] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->findChild<QLineEdit*>("edtFilename")->setText(QString::fromStdString(file));
        d->accept();
    });
    win.ActionNamed("actImportICal")->trigger();
}

TEST(CalendarWindow, AnImportShowsItsFirstDayNamedAndItsCalendarNamed) {
    Window w;
    Messages shown;
    TfrmMyCalFull& win = *w.window;
    win.SetView(1);
    const std::string file = w.dir / "school.ics";
    calendar::testing::WriteAll(file, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:a\r\n"
                                      "DTSTART;VALUE=DATE:20260210\r\nDTEND;VALUE=DATE:20260211\r\nSUMMARY:Term"
                                      " ends\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    ImportThroughDialog(win, file);
    EXPECT_EQ(win.ViewIndex(), 0);
    EXPECT_EQ(win.ViewTabs()->currentIndex(), 0);
    EXPECT_EQ(win.Header()->text(), "Daily");
    EXPECT_EQ(win.View()->ActiveView(), ViewKind::Day);
    EXPECT_EQ(win.View()->SelectedDays(), std::vector<TDateTime>{At(2026, 2, 10)});
    QStringList names;
    for (int i = 0; i < win.CalendarTree()->topLevelItemCount(); ++i)
        names << win.CalendarTree()->topLevelItem(i)->text(0);
    EXPECT_TRUE(names.contains("school")) << names.join(",").toStdString();
}

// An import into a new calendar, canceled while its events are being
// added: the window answered all along, and the store, the events and
// calendars tables and the calendars list are as before; the next import
// goes in whole.
TEST(CalendarWindow, AnImportCanceledWhileItsEventsAreAddedLeavesTheCalendarAsItWas) {
    Window w;
    Messages shown;
    TfrmMyCalFull& win = *w.window;
    w.Add("Before", At(2026, 3, 4, 9));
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += "BEGIN:VEVENT\r\nUID:m" + std::to_string(i) + "\r\nDTSTART:20260402T090000Z\r\nSUMMARY:Many\r\n" +
                "DESCRIPTION:notes " + std::to_string(i) + "\r\nEND:VEVENT\r\n";
    const std::string big = w.dir / "big.ics", small = w.dir / "small.ics";
    calendar::testing::WriteAll(big, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Big\r\n" + many + "END:VCALENDAR\r\n");
    calendar::testing::WriteAll(small, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Small\r\nBEGIN:VEVENT\r\n"
                                       "UID:s\r\nDTSTART:20260405T090000Z\r\nSUMMARY:Kept\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const auto names = [&] {
        QStringList out;
        for (int i = 0; i < win.CalendarTree()->topLevelItemCount(); ++i) out << win.CalendarTree()->topLevelItem(i)->text(0);
        return out.join(",").toStdString();
    };
    // The values of a column as a reader lists them; a long list by its length.
    const auto onDisk = [&](const char* alias, const char* column) {
        xbase::Table t;
        t.Open(w.dir.path.string(), alias);
        std::string out;
        int n = 0;
        for (t.First(); !t.Eof(); t.Next(), ++n) out += t.Field(column).AsString() + ",";
        return n > 10 ? std::to_string(n) + " records" : out;
    };
    const auto sameBytes = [](const std::string& now, const std::string& was) {
        return now.size() >= was.size() && now.compare(0, was.size() - 1, was, 0, was.size() - 1) == 0;
    };
    const std::string events = calendar::testing::ReadAll(w.dir / "events.dbf"),
                      resources = calendar::testing::ReadAll(w.dir / "resource.dbf");
    const std::string calendars = names(), captions = onDisk("events", "CAPTION");
    ASSERT_EQ(calendars, "Personal,Work");

    // Each turn of the window's loop while the events are added; the third cancels.
    int turnsWhileAdding = 0;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = win.findChild<QProgressDialog*>("importProgress");
        if (!box || !box->labelText().startsWith("Adding the events")) return;
        if (++turnsWhileAdding == 3) QTest::keyClick(box, Qt::Key_Escape);
    });
    watch.start();
    ImportThroughDialog(win, big);
    watch.stop();
    EXPECT_GE(turnsWhileAdding, 3);
    for (const auto& text : shown.texts) EXPECT_EQ(text.find("Events imported"), std::string::npos) << text;
    EXPECT_EQ(win.Storage().EventCount(), 1);
    EXPECT_EQ(names(), calendars);
    EXPECT_EQ(onDisk("events", "CAPTION"), captions);
    EXPECT_EQ(onDisk("resource", "RESNAME"), "Personal,Work,");
    // The files to their end marks, which stay the hidden records' deleted flags.
    EXPECT_TRUE(sameBytes(calendar::testing::ReadAll(w.dir / "events.dbf"), events));
    EXPECT_TRUE(sameBytes(calendar::testing::ReadAll(w.dir / "resource.dbf"), resources));

    shown.texts.clear();
    ImportThroughDialog(win, small);
    ASSERT_FALSE(shown.texts.empty());
    EXPECT_NE(shown.texts.back().find("Events imported: 1"), std::string::npos) << shown.texts.back();
    EXPECT_EQ(win.Storage().EventCount(), 2);
    EXPECT_EQ(names(), "Personal,Work,Small");
    EXPECT_EQ(onDisk("events", "CAPTION"), captions + "Kept,");
    EXPECT_EQ(onDisk("resource", "RESNAME"), "Personal,Work,Small,");
}

// The year at the window's size: day numbers and weekday names with room
// between them, the whole year inside the view, no navigator over it.
TEST(CalendarWindow, TheYearViewIsReadableAtTheWindowsSize) {
    Window w;
    TfrmMyCalFull& win = *w.window;
    for (const QSize size : {QSize(1024, 768), QSize(700, 500)}) {
        win.resize(size);
        win.show();
        win.SetView(5);
        QApplication::processEvents();
        SchedulerView* view = win.View();
        EXPECT_FALSE(win.Scheduler()->Navigator()->isVisible());
        const Layout& l = view->CurrentLayout();
        ASSERT_EQ(l.days.size(), 365u);
        const QFontMetricsF fm(view->YearDayFont(l));
        // At the window's own size a gap of 4 pixels, at its least one.
        const double gap = size.width() == 1024 ? 4 : 1;
        double right = 0;
        for (const DayCell& c : l.days) {
            EXPECT_GE(c.rect.width(), fm.horizontalAdvance("30") + gap) << size.width();
            right = std::max(right, c.rect.right());
        }
        EXPECT_LE(right, view->width());
        EXPECT_GE(view->YearDayFont(l).pointSizeF(), SchedulerView::kSmallestYearPoints);
        if (size.width() == 1024) {
            EXPECT_EQ(view->YearDayFont(l), view->font());
        }
        win.SetView(0);
        EXPECT_TRUE(win.Scheduler()->Navigator()->isVisible());
    }
}

// A daily "Stand-up" 10:00 to 10:30 from Monday 2 March, five times, in a
// window on Wednesday's day view with Wednesday's occurrence in sight.
struct SeriesWindow : Window {
    Variant seriesID;
    SeriesWindow() {
        TSchedulerDBStorage& store = win->Storage();
        TSchedulerEvent* e = store.CreateEvent();
        e->SetCaption("Stand-up");
        e->SetStart(At(2026, 3, 2, 10));
        e->SetFinish(At(2026, 3, 2, 10, 30));
        e->SetEventType(etPattern);
        RecurrencePatternRecord daily;
        daily.OccurrenceCount = 5;
        daily.DayType = 1;
        daily.DismissedDay = e->RecurrenceInfo().GetData().DismissedDay;
        e->SetRecurrenceData(daily.ToBytes());
        e->Post();
        seriesID = store.Events(0)->ID();
        win->SetView(0);
        View()->resize(600, 800);
        View()->SetTopTime(8.0 / 24);
    }
    SchedulerView* View() const { return win->View(); }
    int Shown() const {
        View()->CurrentLayout();
        return View()->ShownCount();
    }
    QPointF Box() const {
        const Layout& l = View()->CurrentLayout();
        return l.events.empty() ? QPointF(-1, -1) : l.events.front().rect.center();
    }
    // Each stored event as caption, type and start.
    std::vector<std::string> Stored() const {
        std::vector<std::string> out;
        for (int i = 0; i < win->Storage().EventCount(); ++i) {
            const TSchedulerEvent* e = win->Storage().Events(i);
            out.push_back(e->Caption() + " " + EventTypeName(e->EventType()) + " " + calendar::testing::Stamp(e->Start()));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The live records of the events table.
    int Records() {
        int n = 0;
        for (events.First(); !events.Eof(); events.Next()) n += !events.IsDeleted();
        return n;
    }
};

// Opening an occurrence, by double-click, "&Open" or Enter, asks whether
// the occurrence or the series is meant and opens that; a cancel opens
// nothing.
TEST(CalendarWindow, OpeningAnOccurrenceAsksOccurrenceOrSeries) {
    using testing::AnswerSelection;
    const std::vector<std::pair<const char*, std::function<void(SeriesWindow&)>>> ways = {
        {"double-click", [](SeriesWindow& w) { testing::Mouse(w.View(), QEvent::MouseButtonDblClick, w.Box()); }},
        {"&Open",
         [](SeriesWindow& w) {
             std::unique_ptr<QMenu> menu(w.View()->CreateEventPopupMenu(0));
             ASSERT_EQ(menu->actions().value(0)->text(), "&Open");
             menu->actions()[0]->trigger();
         }},
        {"Enter",
         [](SeriesWindow& w) {
             testing::Mouse(w.View(), QEvent::MouseButtonPress, w.Box());
             testing::Mouse(w.View(), QEvent::MouseButtonRelease, w.Box());
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(w.View(), &enter);
         }},
    };
    struct Answer {
        const char* choice;
        std::vector<std::string> opened;  // type and start of the editor's copy
    };
    auto copyOf = [](int type, const char* start) { return std::string(EventTypeName(type)) + " " + start; };
    const Answer answers[] = {
        {"rbOccurrence", {copyOf(etOccurrence, "2026-03-04T10:00")}},
        {"rbSeries", {copyOf(etPattern, "2026-03-02T10:00")}},
        {"", {}},
    };
    for (const auto& [way, run] : ways)
        for (const Answer& a : answers) {
            SCOPED_TRACE(std::string(way) + " " + a.choice);
            SeriesWindow w;
            ASSERT_EQ(w.Shown(), 1);
            std::vector<std::string> opened;
            w.win->RunEditor = [&](TSchedulerControlEvent& copy) {
                opened.push_back(std::string(EventTypeName(copy.EventType())) + " " +
                                 calendar::testing::Stamp(copy.Start()));
            };
            QStringList asked;
            AnswerSelection(a.choice, asked);
            run(w);
            testing::FlushAnswers();
            EXPECT_EQ(asked, QStringList{"Open Recurring Item"});
            EXPECT_EQ(opened, a.opened);
            EXPECT_EQ(w.Stored(), std::vector<std::string>{"Stand-up Recurrence Pattern 2026-03-02T10:00"});
        }

    // An event of no series opens at once.
    Window w;
    w.Add("Dentist", At(2026, 3, 4, 10));
    w.win->SetView(0);
    w.win->View()->resize(600, 800);
    w.win->View()->CurrentLayout();
    QStringList asked;
    testing::AnswerSelection("", asked);
    std::unique_ptr<QMenu> menu(w.win->View()->CreateEventPopupMenu(0));
    menu->actions()[0]->trigger();
    testing::FlushAnswers();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(w.edited, std::vector<std::string>{"Dentist"});
}

// Deleting an occurrence, by the Delete key or "&Delete", asks whether only
// it or the whole series goes; a cancel leaves the table as it was.
TEST(CalendarWindow, DeletingAnOccurrenceAsksOccurrenceOrSeries) {
    using testing::AnswerSelection;
    const std::vector<std::pair<const char*, std::function<void(SeriesWindow&)>>> ways = {
        {"Delete key",
         [](SeriesWindow& w) {
             testing::Mouse(w.View(), QEvent::MouseButtonPress, w.Box());
             testing::Mouse(w.View(), QEvent::MouseButtonRelease, w.Box());
             QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
             QApplication::sendEvent(w.View(), &del);
         }},
        {"&Delete",
         [](SeriesWindow& w) {
             std::unique_ptr<QMenu> menu(w.View()->CreateEventPopupMenu(0));
             ASSERT_EQ(menu->actions().value(1)->text(), "&Delete");
             menu->actions()[1]->trigger();
         }},
    };
    struct Answer {
        const char* choice;
        std::vector<std::string> stored;
        int records, shown;
    };
    const Answer answers[] = {
        // Wednesday's occurrence is remembered as deleted; the others stay.
        {"rbOccurrence",
         {"Stand-up Exception Occurrence 2026-03-04T10:00", "Stand-up Recurrence Pattern 2026-03-02T10:00"}, 2, 0},
        {"rbSeries", {}, 0, 0},
        {"", {"Stand-up Recurrence Pattern 2026-03-02T10:00"}, 1, 1},
    };
    for (const auto& [way, run] : ways)
        for (const Answer& a : answers) {
            SCOPED_TRACE(std::string(way) + " " + a.choice);
            SeriesWindow w;
            ASSERT_EQ(w.Shown(), 1);
            QStringList asked;
            AnswerSelection(a.choice, asked);
            run(w);
            testing::FlushAnswers();
            EXPECT_EQ(asked, QStringList{"Confirm Delete"});
            EXPECT_EQ(w.Stored(), a.stored);
            EXPECT_EQ(w.Records(), a.records);
            EXPECT_EQ(w.Shown(), a.shown);
            if (*a.choice == 'r') {
                // Thursday still has its occurrence unless the series went.
                w.View()->GoToDate(At(2026, 3, 5), DateMode::Day);
                EXPECT_EQ(w.Shown(), std::string(a.choice) == "rbOccurrence" ? 1 : 0);
            }
        }
}

// After "Delete this occurrence" the grid under the views lists the series
// and its changed occurrence but not the deleted one, which nothing opens;
// a double click on the changed one opens it as a member of its series,
// telling the series' own days.
TEST(CalendarWindow, TheGridOffersNoDeletedOccurrence) {
    SeriesWindow w;  // daily from Monday 2 March, five times; the view on Wednesday
    TfrmMyCalFull& win = *w.win;
    TSchedulerDBStorage& store = win.Storage();
    QStringList asked;
    testing::AnswerSelection("rbOccurrence", asked);
    testing::Mouse(w.View(), QEvent::MouseButtonPress, w.Box());
    testing::Mouse(w.View(), QEvent::MouseButtonRelease, w.Box());
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(w.View(), &del);
    testing::FlushAnswers();
    ASSERT_EQ(asked, QStringList{"Confirm Delete"});
    {  // Thursday's occurrence an hour later.
        TSchedulerFilteredEventList list;
        store.GetEvents(list, At(2026, 3, 5), At(2026, 3, 5, 23, 59));
        ASSERT_EQ(list.Items.size(), 1u);
        std::shared_ptr<TSchedulerControlEvent> thursday = list.Items[0];
        thursday->SetCaption("Stand-up (moved)");
        thursday->SetStart(At(2026, 3, 5, 11));
        thursday->SetFinish(At(2026, 3, 5, 11, 30));
        ASSERT_TRUE(PostEditedEvent(*thursday));
    }
    ASSERT_EQ(w.Stored(), (std::vector<std::string>{"Stand-up (moved) Custom Occurrence 2026-03-05T11:00",
                                                    "Stand-up Exception Occurrence 2026-03-04T10:00",
                                                    "Stand-up Recurrence Pattern 2026-03-02T10:00"}));
    TSchedulerEvent *series = nullptr, *deleted = nullptr;
    for (int i = 0; i < store.EventCount(); ++i) {
        if (store.Events(i)->EventType() == etPattern) series = store.Events(i);
        if (store.Events(i)->EventType() == etException) deleted = store.Events(i);
    }
    ASSERT_TRUE(series && deleted);
    const std::string seriesText = GetRecurrenceDescription(series->RecurrenceInfo(), true);

    std::vector<std::string> opened;
    win.RunEditor = [&](TSchedulerControlEvent& copy) {
        opened.push_back(copy.Caption() + " " + EventTypeName(copy.EventType()) +
                         (GetRecurrenceDescription(copy.RecurrenceInfo(), true) == seriesText ? ", the series' days"
                                                                                              : ", other days"));
    };
    win.ShowCalendar();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
    Grid* grid = win.EventsGrid();
    ASSERT_EQ(grid->gridModel()->rowCount(), 2);
    for (int row = 0; row < grid->gridModel()->rowCount(); ++row) {
        const QRect box = grid->visualRect(grid->gridModel()->index(row, 0));
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, box.center());
    }
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"Stand-up (moved) Custom Occurrence, the series' days",
                                                "Stand-up Recurrence Pattern, the series' days"}));
    opened.clear();
    EXPECT_FALSE(win.EditEventByID(deleted->ID().ToString(), true));
    EXPECT_TRUE(opened.empty());
}

TEST(CalendarWindow, LabelMenuGetsOneWhiteItemEachOpening) {
    Window w;
    TfrmMyCalFull& win = *w.window;
    w.Add("Dentist", At(2026, 3, 4, 10));
    win.SetView(0);
    SchedulerView* view = win.View();
    view->resize(600, 800);
    ASSERT_GE(view->ShownCount(), 0);
    view->CurrentLayout();
    ASSERT_EQ(view->ShownCount(), 1);
    for (int opening = 0; opening < 3; ++opening) {
        std::unique_ptr<QMenu> menu(view->CreateEventPopupMenu(0));
        QMenu* labels = nullptr;
        for (QAction* a : menu->actions())
            if (a->menu() && a->text() == "&Label") labels = a->menu();
        ASSERT_NE(labels, nullptr);
        int white = 0;
        QAction* item = nullptr;
        for (QAction* a : labels->actions())
            if (a->text() == "NewItemCaption") {
                ++white;
                item = a;
            }
        EXPECT_EQ(white, 1);
        if (opening == 2) {
            item->trigger();
            EXPECT_EQ(win.Storage().Events(0)->LabelColor(), 0xFFFFFF);
        }
    }
}

TEST(CalendarWindow, ADropOnACellMakesAHalfHourEventInTheSelectedCalendar) {
    Window w;
    TfrmMyCalFull& win = *w.window;
    QMimeData data;
    win.Calendars().Select(1);
    win.DropOnScheduler(&data, At(2026, 3, 4, 14), Variant::Null());
    win.DropOnScheduler(&data, At(2026, 3, 4, 15), Variant(int64_t{11}));
    ASSERT_EQ(w.drops.size(), 2u);
    EXPECT_NEAR(w.drops[0].start, At(2026, 3, 4, 14) + 0.00001, 1e-9);
    EXPECT_NEAR(w.drops[0].finish - w.drops[0].start, 30.0 / 1440, 1e-9);
    EXPECT_EQ(w.drops[0].resID, 12);
    EXPECT_EQ(w.drops[1].resID, 11);
}

TEST(CalendarWindow, OptionsMenuSetsTheViewsOptionsAndResourcesOnlyCheck) {
    Window w;
    TfrmMyCalFull& win = *w.window;
    const ViewOptions before = win.View()->Options();
    struct Case {
        const char* action;
        bool ViewOptions::*member;
    };
    const Case cases[] = {
        {"actWorkTimeOnly", &ViewOptions::workTimeOnly},   {"actMinutesOnRuler", &ViewOptions::minutesOnRuler},
        {"actSingleColumn", &ViewOptions::singleColumn},   {"actAllDayEventsOnly", &ViewOptions::allDayEventsOnly},
        {"actDayHeader", &ViewOptions::dayHeader},         {"actWeekCompress", &ViewOptions::weekCompressWeekends},
        {"actWeekHide", &ViewOptions::weekHideWeekends},   {"actMonthHide", &ViewOptions::monthHideWeekends},
    };
    for (const Case& c : cases) {
        QAction* a = win.ActionNamed(c.action);
        ASSERT_NE(a, nullptr) << c.action;
        const bool was = win.View()->Options().*c.member;
        a->setChecked(!was);
        EXPECT_EQ(win.View()->Options().*c.member, !was) << c.action;
    }
    win.ActionNamed("actHeight5")->trigger();
    EXPECT_EQ(win.View()->Options().allDayAreaLines, 5);
    // Hiding weekends under Week hides them under Month too.
    EXPECT_EQ(win.ActionNamed("actMonthHide")->isChecked(), win.View()->Options().monthHideWeekends);
    EXPECT_EQ(win.ActionNamed("actGoToDate")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));

    // Resources: the checks move, the views stay as they are.
    const ViewOptions o = win.View()->Options();
    QMenu* resources = nullptr;
    for (QAction* a : win.MenuBar()->actions())
        if (a->text() == "Resources") resources = a->menu();
    ASSERT_NE(resources, nullptr);
    for (QAction* sub : resources->actions())
        for (QAction* a : sub->menu()->actions()) a->trigger();
    EXPECT_EQ(win.View()->Options().workTimeOnly, o.workTimeOnly);
    EXPECT_EQ(win.View()->Options().allDayAreaLines, o.allDayAreaLines);
    (void)before;
}

TEST(CalendarGadget, MakesTheStoreWithRemindersAndADoubleClickShowsTheWindow) {
    Window w(true);
    TfrmMyCalendar& gadget = *w.gadget;
    TfrmMyCalFull& win = *w.win;
    EXPECT_EQ(gadget.Navigator()->SelectedDays(), std::vector<TDateTime>{At(2026, 3, 4)});
    // A reminder fires though the window was never shown.
    TSchedulerEvent* e = w.Add("Dentist", At(2026, 3, 4, 9));
    ASSERT_NE(e, nullptr);
    e->SetReminderMinutesBeforeStart(15);
    e->SetReminder(true);
    w.timers.AdvanceTo(At(2026, 3, 4, 8, 44));
    EXPECT_EQ(win.Storage().Reminders().Count(), 0);
    w.timers.AdvanceTo(At(2026, 3, 4, 8, 45));
    EXPECT_EQ(win.Storage().Reminders().Count(), 1);
    EXPECT_FALSE(win.isVisible());
    if (QWidget* reminders = dynamic_cast<QWidget*>(win.Storage().Reminders().Window())) reminders->hide();

    // A double-click on a day shows the window.
    gadget.resize(TfrmMyCalendar::kWidth, TfrmMyCalendar::kHeight);
    DateNavigator* nav = gadget.Navigator();
    const auto& cells = nav->CurrentLayout().cells;
    ASSERT_FALSE(cells.empty());
    const QPointF day = cells[10].rect.center();
    win.resize(640, 480);
    testing::Mouse(nav, QEvent::MouseButtonDblClick, day);
    EXPECT_TRUE(win.isVisible());
    EXPECT_EQ(win.size(), QSize(1024, 768));
    EXPECT_EQ(win.NavBar()->activeGroup(), 0);
    // Days picked in the gadget are the scheduler's, and the events list filters again.
    const int before = w.filtered.count;
    nav->SelectRange(At(2026, 3, 9), At(2026, 3, 11));
    EXPECT_EQ(win.View()->SelectedDays().front(), At(2026, 3, 9));
    EXPECT_GT(w.filtered.count, before);
    win.hide();
}

TEST(CalendarWindow, GroupsShowTheContactsFormInItsMode) {
    Window w;
    TfrmMyCalFull& win = *w.win;
    win.show();
    win.NavBar()->setActiveGroup(1);
    EXPECT_EQ(win.windowTitle(), "Telvo - Merge emails");
    EXPECT_TRUE(win.ContactsWidget()->isVisible());
    win.NavBar()->setActiveGroup(2);
    EXPECT_EQ(win.windowTitle(), "Telvo - Dialer");
    win.NavBar()->setActiveGroup(0);
    EXPECT_FALSE(win.ContactsWidget()->isVisible());
    EXPECT_EQ(w.contactModes, (std::vector<bool>{false, true}));
    win.hide();
}

TEST(CalendarWindow, HintsOnlyWhileTheMouseIsInTheScheduler) {
    Window w;
    TfrmMyCalFull& win = *w.win;
    w.Add("Dentist", At(2026, 3, 4, 10));
    SchedulerView* view = win.View();
    view->resize(600, 800);
    view->CurrentLayout();
    ASSERT_EQ(view->ShownCount(), 1);
    QString hint = "stale";
    view->OnGetEventHintText(view->EntryAt(0), hint);
    EXPECT_TRUE(hint.isEmpty());
    view->OnMouseEnter();
    view->OnGetEventHintText(view->EntryAt(0), hint);
    EXPECT_EQ(hint.toStdString(),
              "Dentist\r\nStart    : 4 Mar 2026 10:00\r\nFinish   : 4 Mar 2026 11:00\r\nDuration : 1 hour ");
    view->OnMouseLeave();
    view->OnGetEventHintText(view->EntryAt(0), hint);
    EXPECT_TRUE(hint.isEmpty());
}

TEST(CalendarWindow, GridHidesUncheckedCalendarsButNotDeletedOnes) {
    Window w;
    TfrmMyCalFull& win = *w.win;
    struct Row {
        const char* caption;
        int64_t resID;
    };
    const Row rows[] = {{"personal", 11}, {"work", 12}, {"orphan", 77}, {"nobody", 0}};
    for (const Row& r : rows) w.Add(r.caption, At(2026, 3, 4, 9))->SetResourceID(Variant(r.resID));
    auto shown = [&] {
        std::vector<std::string> out;
        Grid* grid = win.EventsGrid();
        for (int i = 0; i < 4; ++i)
            if (grid->gridModel()->positionOf(i) >= 0) out.push_back(win.Storage().Events(i)->Caption());
        return out;
    };
    win.RefreshGridFilter();
    EXPECT_EQ(shown(), (std::vector<std::string>{"personal", "work", "orphan", "nobody"}));
    win.CalendarTree()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(shown(), (std::vector<std::string>{"personal", "orphan", "nobody"}));
    // The scheduler shows the orphan too.
    win.SetView(0);
    win.View()->GoToDate(At(2026, 3, 4), DateMode::Day);
    win.View()->resize(600, 800);
    win.View()->CurrentLayout();
    std::vector<std::string> inView;
    for (int i = 0; i < win.View()->ShownCount(); ++i) inView.push_back(win.View()->EntryAt(i).Caption());
    std::sort(inView.begin(), inView.end());
    EXPECT_EQ(inView, (std::vector<std::string>{"nobody", "orphan", "personal"}));
}

TEST(CalendarWindow, TwoWindowsOnOneDataFolderSeeEachOthersEvents) {
    Window a;
    // A second instance on a's folder, with its own tables, clock and timers.
    auto clock = std::make_shared<FakeClock>(At(2026, 3, 4, 8));
    ManualTimers timers(*clock);
    xbase::Table events{QuickLocks()}, resources{QuickLocks()}, global{QuickLocks()};
    events.Open(a.dir.path.string(), "events");
    resources.Open(a.dir.path.string(), "resource");
    global.Open(a.dir.path.string(), "global");
    CalendarWindowSetup setup;
    setup.events = &events;
    setup.resources = &resources;
    setup.global = &global;
    setup.timers = &timers;
    setup.clock = clock;
    TfrmMyCalFull b(setup);
    a.Add("from a", At(2026, 3, 4, 10));
    timers.AdvanceMs(1000);
    ASSERT_EQ(b.Storage().EventCount(), 1);
    EXPECT_EQ(b.Storage().Events(0)->Caption(), "from a");
    EXPECT_EQ(b.EventsGrid()->gridModel()->rowCount(), 1);

    // b's selected event stays selected when a's next change arrives.
    SchedulerView* view = b.View();
    view->resize(600, 800);
    view->GoToDate(At(2026, 3, 4), DateMode::Day);
    ASSERT_TRUE(view->SelectEvent(b.Storage().Events(0)));
    a.Add("again from a", At(2026, 3, 4, 15));
    timers.AdvanceMs(1000);
    ASSERT_EQ(b.Storage().EventCount(), 2);
    view->CurrentLayout();
    ASSERT_EQ(view->SelectedEvents().size(), 1u);
    EXPECT_EQ(view->SelectedEvents()[0]->Caption(), "from a");
}

TEST(CalendarWindow, PrintsTheSchedulerInTheViewsStyleOrTheGrid) {
    PrintService service;
    std::vector<QString> previews;
    service.ShowPreview = [&](print::ReportLink& link) { previews.push_back(link.reportTitle()); };
    Window w(false, &service);
    TfrmMyCalFull& printing = *w.win;
    printing.SetView(3);
    printing.ActionNamed("actPrintCalendar")->trigger();
    ASSERT_NE(service.Printer(), nullptr);
    EXPECT_EQ(service.Printer()->CurrentLink(), CalendarPrinter::Link::Scheduler);
    EXPECT_EQ(service.Printer()->Scheduler().Style(), print::SchedulerPrintStyle::Monthly);
    printing.ActionNamed("actPrintGrid")->trigger();
    EXPECT_EQ(service.Printer()->CurrentLink(), CalendarPrinter::Link::SchedulerGrid);
    EXPECT_EQ(previews, (std::vector<QString>{"Calendar", "Events"}));
}

TEST(CalendarWindow, AnEventsContactFollowsItsCaption) {
    Window w;
    TfrmMyCalFull& win = *w.win;
    w.Add("Lunch", At(2026, 3, 4, 12))->SetCustomFieldValueByName("CONTACT", Variant("Anna Berg"));
    w.Add("Gym", At(2026, 3, 4, 18));
    SchedulerView* view = win.View();
    view->resize(600, 800);
    view->CurrentLayout();
    ASSERT_EQ(view->ShownCount(), 2);
    std::vector<std::string> texts;
    for (int i = 0; i < 2; ++i) texts.push_back(EventDisplayText(view->EntryAt(i), view->OnGetEventDisplayText).toStdString());
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"Gym", "Lunch Anna Berg"}));
}

TEST(CalendarWindow, AnEventsIconIndexPicksAnImageOfTheList) {
    Window w;
    TfrmMyCalFull& win = *w.win;
    const int n = static_cast<int>(win.EventImages().size());
    ASSERT_GE(n, 3);
    for (const QPixmap& image : win.EventImages()) EXPECT_FALSE(image.isNull());
    struct Case {
        const char* what;
        Variant iconIndex;
        int image;  // -1: none
    } cases[] = {
        {"Null", Variant::Null(), -1},
        {"empty", Variant(), -1},
        {"empty text", Variant(""), -1},
        {"-1", Variant(-1), -1},
        {"-1 as text", Variant("-1"), -1},
        {"no number", Variant("star"), -1},
        {"first", Variant(0), 0},
        {"third, as text", Variant("2"), 2},
        {"last", Variant(n - 1), n - 1},
        {"one past the end", Variant(n), -1},
        {"-2", Variant(-2), -1},
        {"beyond any int", Variant(int64_t(1) << 40), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QPixmap image = win.EventImage(c.iconIndex);
        if (c.image < 0) EXPECT_TRUE(image.isNull());
        else EXPECT_EQ(image.toImage(), win.EventImages()[static_cast<size_t>(c.image)].toImage());
    }

    // The day view draws the image ahead of the caption; none and an index
    // outside the list draw the same box.
    const Variant icons[] = {Variant::Null(), Variant(2), Variant(n + 5)};
    for (int day = 0; day < 3; ++day)
        w.Add("Lunch", At(2026, 3, 9 + day, 12))->SetCustomFieldValueByName("IconIndex", icons[day]);
    SchedulerView* view = win.View();
    view->resize(600, 800);
    std::vector<QImage> boxes;
    for (int day = 0; day < 3; ++day) {
        view->GoToDate(At(2026, 3, 9 + day, 0), DateMode::Day);
        const Layout& l = view->CurrentLayout();
        ASSERT_EQ(l.events.size(), 1u);
        // The box's head: its width follows the view's scroll bar.
        const QRect box = l.events[0].rect.toRect();
        boxes.push_back(view->grab(QRect(box.topLeft(), QSize(60, box.height()))).toImage());
    }
    EXPECT_NE(boxes[1], boxes[0]);
    EXPECT_EQ(boxes[2], boxes[0]);
}

// Where pixels of one colour lie in an image (text is antialiased: only its
// cores have the colour itself).
struct Span {
    int left = INT_MAX, right = -1, count = 0;
};
Span SpanOf(const QImage& image, const QColor& c) {
    Span s;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) > 30)
                continue;
            s.left = std::min(s.left, x);
            s.right = std::max(s.right, x);
            ++s.count;
        }
    return s;
}

bool Near(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The strip's text as painted: in the text colour, from 3 pixels in, as
// wide as the text, on the given background at the strip's right end.
void ExpectStripShows(HeaderStrip* strip, const QString& text, const QColor& ink, const QColor& background) {
    SCOPED_TRACE(text.toStdString());
    const QImage image = strip->grab().toImage();
    const Span span = SpanOf(image, ink);
    ASSERT_GT(span.count, 10);
    EXPECT_GE(span.left, 3);
    EXPECT_LE(span.left, 6);
    const int width = QFontMetrics(strip->font()).horizontalAdvance(text);
    EXPECT_NEAR(span.right, 3 + width, 4);
    EXPECT_TRUE(Near(image.pixelColor(image.width() - 2, image.height() / 2), background))
        << image.pixelColor(image.width() - 2, image.height() / 2).name().toStdString();
}

TEST(CalendarWindow, HeaderStripsPaintTheSchedulersLookAndRepaintOnViewAndGroup) {
    Window w;
    TfrmMyCalFull& win = *w.win;
    {
        std::ofstream f(w.dir / "strip.skinres");
        f << "[S]\nContentColor=#FFFFFF\nContainerBorderColor=#000000\nHeaderBackgroundColor=#336699\n"
             "Window=#EEEEEE\nWindowText=#000000\nBase=#FFFFFF\nText=#000000\nButton=#DDDDDD\n"
             "ButtonText=#FFEE00\nHighlight=#000080\nHighlightedText=#FFFFFF\n";
    }
    ASSERT_TRUE(skinController().loadSkin(QString::fromStdString(w.dir / "strip.skinres"), "S"));
    struct Clear {
        ~Clear() { skinController().clear(); }
    } clear;
    win.ShowCalendar();
    QApplication::processEvents();

    // Paints that reach the strips.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } header, contacts;
    win.Header()->installEventFilter(&header);
    win.ContactsHeader()->installEventFilter(&contacts);

    // The skin paints the strip: its header colour, its button text.
    ExpectStripShows(win.Header(), "Daily", QColor(0xFF, 0xEE, 0x00), QColor(0x33, 0x66, 0x99));
    win.SetView(3);
    QApplication::processEvents();
    EXPECT_GE(header.paints, 1);
    ExpectStripShows(win.Header(), "Monthly", QColor(0xFF, 0xEE, 0x00), QColor(0x33, 0x66, 0x99));

    win.NavBar()->setActiveGroup(2);
    QApplication::processEvents();
    EXPECT_GE(contacts.paints, 1);
    ExpectStripShows(win.ContactsHeader(), "Dialer", QColor(0xFF, 0xEE, 0x00), QColor(0x33, 0x66, 0x99));
    win.NavBar()->setActiveGroup(1);
    ExpectStripShows(win.ContactsHeader(), "Merge emails", QColor(0xFF, 0xEE, 0x00), QColor(0x33, 0x66, 0x99));

    // A window kept unskinned, and one without a skin: the gradient, white.
    for (bool dropSkin : {false, true}) {
        SCOPED_TRACE(dropSkin ? "no skin" : "unskinned window");
        if (dropSkin) {
            win.setProperty(kUnskinnedProperty, QVariant());
            skinController().clear();
        } else {
            markUnskinned(&win);
        }
        win.NavBar()->setActiveGroup(0);
        const QImage image = win.Header()->grab().toImage();
        EXPECT_TRUE(Near(image.pixelColor(image.width() - 2, 0), QColor(89, 135, 214), 12));
        EXPECT_TRUE(Near(image.pixelColor(image.width() - 2, image.height() - 1), QColor(4, 57, 148), 12));
        EXPECT_GT(SpanOf(image, Qt::white).count, 10);
        EXPECT_LE(SpanOf(image, Qt::white).right, 3 + QFontMetrics(win.Header()->font()).horizontalAdvance("Monthly") + 4);
    }
    win.hide();
}

TEST(HeaderStrip, TheSkinPaintsWithItsTextOtherLooksWriteWhite) {
    Skin skin;
    skin.name = "S";
    skin.colors["headerbackgroundcolor"] = QColor(0x33, 0x66, 0x99);
    skin.colors["buttontext"] = QColor(0x10, 0x20, 0x30);
    Skin bare;
    bare.colors["headerbackgroundcolor"] = QColor(0xCC, 0xCC, 0xCC);
    const QColor gray(112, 112, 112), blueTop(89, 135, 214), blueBottom(4, 57, 148);
    struct Case {
        const char* what;
        SchedulerLook look;
        const Skin* skin;
        QColor top, bottom, text;
    } cases[] = {
        {"skin", SchedulerLook::Skin, &skin, QColor(0x33, 0x66, 0x99), QColor(0x33, 0x66, 0x99), QColor(0x10, 0x20, 0x30)},
        {"skin without a text colour", SchedulerLook::Skin, &bare, QColor(0xCC, 0xCC, 0xCC), QColor(0xCC, 0xCC, 0xCC), Qt::white},
        {"skin look, none loaded", SchedulerLook::Skin, nullptr, blueTop, blueBottom, Qt::white},
        {"office 2003", SchedulerLook::Office2003, &skin, blueTop, blueBottom, Qt::white},
        {"native", SchedulerLook::Native, nullptr, blueTop, blueBottom, Qt::white},
        {"flat", SchedulerLook::Flat, &skin, gray, gray, Qt::white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StripPaint p = StripPaintFor(c.look, c.skin);
        EXPECT_EQ(p.top, c.top);
        EXPECT_EQ(p.bottom, c.bottom);
        EXPECT_EQ(p.text, c.text);
    }
}

// At its first show the window, centred at its size as it shows, lies whole
// on the work area with room for the window manager's frame.
TEST(CalendarWindow, ShowsWholeOnTheScreenAtItsFirstShow) {
    for (const ScreenArea& screen : test::kTriedScreens) {
        SCOPED_TRACE(screen.available.height());
        Window w;
        EXPECT_EQ(test::FirstShowFault(w.win, screen), "");
    }
}

}  // namespace calendarwindow_test
}  // namespace telvo::ui::scheduler
