// The reminder window over an engine on a fake clock: what its buttons
// allow, a selection kept across a refresh, keys, and where it appears.

#include "calendar/ui/reminderwindow.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "calendar/tests/helpers.h"
#include "calendar/ui/dialogmetrics.h"
#include "platform/registry.h"
#include "platform/ui/onscreen.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui::scheduler {
namespace reminderwindow_test {

using namespace telvo::calendar;
using calendar::testing::At;
using calendar::testing::Stamp;

struct ReminderWindowTest : ::testing::Test, calendar::testing::StoreFixture {
    // The fixture's clock starts at 9:30 on 2 March 2026, and every time in these tests is set
    // against it.
    ReminderWindowTest() : StoreFixture(At(2026, 3, 2, 9, 30)) {
        test::ensureApp();
        // The engine builds this window when reminders fall due; OnOpenEvent records the caption
        // of each event opened from it.
        InstallReminderWindow(store->Reminders());
        store->Reminders().OnOpenEvent = [this](TSchedulerEvent* e) { opened.push_back(e->Caption()); };
        // Advancing the fake timers 60 ms lets work queued by the setup run before a test starts.
        timers.AdvanceMs(60);
    }
    // The window is closed here, before the fixture's store is torn down, since the base fixture
    // is destroyed after this body.
    ~ReminderWindowTest() override { store->Reminders().CloseWindow(); }
    void Add(const std::string& caption, TDateTime start) {
        TSchedulerEvent* e = store->CreateEvent();
        e->SetCaption(caption);
        // Fifteen minutes before a 9:40 start is 9:25, already past at 9:30, so each reminder
        // added here is due at the engine's next check.
        e->SetReminderMinutesBeforeStart(15);
        e->SetStart(start);
        e->SetFinish(start + 30 * kOneMinute);
        e->SetReminder(true);
        e->Post();
        // Lets the engine take the posted event in before the test goes on.
        timers.AdvanceMs(60);
    }
    // Null when no window is open.
    ReminderWindow* Window() { return dynamic_cast<ReminderWindow*>(store->Reminders().Window()); }
    template <typename W> W* Find(const char* name) {
        W* w = Window()->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTreeWidget* List() { return Find<QTreeWidget>("lvItems"); }
    void Select(std::initializer_list<int> rows) {
        // Cleared first so the given rows replace the selection; an empty list leaves nothing
        // selected.
        List()->clearSelection();
        for (int r : rows) List()->topLevelItem(r)->setSelected(true);
    }
    // Runs 60 ms of pending timer work so the window catches up with a change.
    void Settle() { timers.AdvanceMs(60); }
    std::vector<std::string> opened;
};

// The bold caption takes the room the window gives it: whole when it fits,
// shortened with "..." only to the label's laid-out width.
TEST_F(ReminderWindowTest, TheCaptionUsesTheRoomItHas) {
    // Includes a non-ASCII character as UTF-8 bytes; the label must show the caption unchanged.
    const std::string dentist = "Dentist R\xC3\xB6ntgen, Dr. Lehmann";
    Add(dentist, At(2026, 3, 2, 9, 40));
    // Thirty seconds past 9:30 runs the engine's check, which opens the window.
    timers.AdvanceTo(At(2026, 3, 2, 9, 30) + 30 * kOneSecond);
    ASSERT_NE(Window(), nullptr);
    // Elision depends on the laid-out label width, so the window must be exposed first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
    Select({0});
    auto* caption = Find<QLabel>("lbEventCaption");
    EXPECT_EQ(caption->text().toStdString(), dentist);
    const std::string longer(120, 'x');
    Add(longer, At(2026, 3, 2, 9, 41));
    Settle();
    Select({1});
    const QString shown = caption->text();
    EXPECT_TRUE(shown.endsWith("...")) << shown.toStdString();
    // The shortened text fits inside the label's contents and comes within 40 pixels of filling
    // them, so it is cut to the room, not to a fixed length.
    EXPECT_LE(caption->fontMetrics().horizontalAdvance(shown), caption->contentsRect().width());
    EXPECT_GT(caption->fontMetrics().horizontalAdvance(shown), caption->contentsRect().width() - 40);
    // A wider window shows more of it.
    const int before = static_cast<int>(shown.size());
    Window()->resize(Window()->width() + 200, Window()->height());
    // Lets the resize and the new layout reach the label before its text is read again.
    QApplication::processEvents();
    EXPECT_GT(caption->text().size(), before);
}

TEST_F(ReminderWindowTest, ButtonsFollowTheSelection) {
    Add("Budget review", At(2026, 3, 2, 9, 40));
    Add("Call supplier", At(2026, 3, 2, 9, 42));
    timers.AdvanceTo(At(2026, 3, 2, 9, 30) + 30 * kOneSecond);
    ASSERT_NE(Window(), nullptr);
    EXPECT_TRUE(Window()->IsShowing());
    // The window stays above other windows and is shown without taking focus from the one in use.
    EXPECT_TRUE(Window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(Window()->testAttribute(Qt::WA_ShowWithoutActivating));
    // The title counts the due reminders.
    EXPECT_EQ(Window()->windowTitle(), "2 Reminders");
    ASSERT_EQ(List()->topLevelItemCount(), 2);
    EXPECT_EQ(List()->headerItem()->text(0), "Subject");
    EXPECT_EQ(List()->headerItem()->text(1), "Due in");
    // 9:42 minus 9:30:30 is eleven and a half minutes, shown as 11.
    EXPECT_EQ(List()->topLevelItem(1)->text(1), "11 minutes");
    // The first reminder came alone and was selected; the second kept that.
    ASSERT_EQ(List()->selectedItems().size(), 1);
    EXPECT_EQ(List()->selectedItems()[0]->text(0), "Budget review");

    struct Case {
        std::initializer_list<int> rows;
        // dismiss covers Dismiss, Snooze and the snooze time together; open is true here only for
        // a single row; all is Dismiss All, enabled in every case.
        bool dismiss, open, all;
        QString label;
    } cases[] = {
        {{}, false, false, true, "0 reminders are selected"},
        {{1}, true, true, true, ""},
        {{0, 1}, true, false, true, "2 reminders are selected"},
    };
    for (const Case& c : cases) {
        Select(c.rows);
        EXPECT_EQ(Find<QPushButton>("btnDismiss")->isEnabled(), c.dismiss);
        EXPECT_EQ(Find<QPushButton>("btnSnooze")->isEnabled(), c.dismiss);
        EXPECT_EQ(Find<QComboBox>("cbSnoozeTime")->isEnabled(), c.dismiss);
        EXPECT_EQ(Find<QPushButton>("btnOpenItem")->isEnabled(), c.open);
        EXPECT_EQ(Find<QPushButton>("btnDismissAll")->isEnabled(), c.all);
        // An empty label marks a case whose text is not checked; a single row shows its start time
        // instead, which is checked below.
        if (!c.label.isEmpty()) {
            EXPECT_EQ(Find<QLabel>("lbEventStartTime")->text(), c.label);
        }
    }
    Select({1});
    EXPECT_EQ(Find<QLabel>("lbEventCaption")->text(), "Call supplier");
    EXPECT_TRUE(Find<QLabel>("lbEventStartTime")->text().startsWith("Start time: "));
    // With one row selected, the offered snooze time is relative to the event's start.
    EXPECT_EQ(Find<QComboBox>("cbSnoozeTime")->currentText(), "5 minutes before start");
    Find<QPushButton>("btnOpenItem")->click();
    // Open item hands the selected event to OnOpenEvent.
    EXPECT_EQ(opened, std::vector<std::string>{"Call supplier"});
}

TEST_F(ReminderWindowTest, SnoozeTwoRowsThenDismissWithTheDeleteKey) {
    Add("Budget review", At(2026, 3, 2, 9, 40));
    Add("Call supplier", At(2026, 3, 2, 9, 42));
    timers.AdvanceTo(At(2026, 3, 2, 9, 30) + 30 * kOneSecond);
    ASSERT_NE(Window(), nullptr);
    Select({0, 1});
    // With two rows, the offered snooze time is a plain interval instead.
    EXPECT_EQ(Find<QComboBox>("cbSnoozeTime")->currentText(), "10 minutes");
    Find<QPushButton>("btnSnooze")->click();
    Settle();
    // Snoozed reminders leave the due list until their new time.
    EXPECT_EQ(store->Reminders().Count(), 0);
    EXPECT_EQ(Stamp(store->Events(0)->ReminderDate()), "2026-03-02T09:40");
    EXPECT_EQ(Stamp(store->Events(1)->ReminderDate()), "2026-03-02T09:40");
    // At 9:40 both fall due again and the window reopens.
    timers.AdvanceTo(At(2026, 3, 2, 9, 40));
    ASSERT_NE(Window(), nullptr);
    ASSERT_EQ(List()->topLevelItemCount(), 2);
    // Delete with nothing selected selects the last row; again, dismisses it.
    List()->clearSelection();
    QTest::keyClick(List(), Qt::Key_Delete);
    EXPECT_TRUE(List()->topLevelItem(1)->isSelected());
    // The first Delete only selects; nothing is dismissed yet.
    EXPECT_EQ(store->Reminders().Count(), 2);
    const std::string last = List()->topLevelItem(1)->text(0).toStdString();
    QTest::keyClick(List(), Qt::Key_Delete);
    Settle();
    ASSERT_EQ(store->Reminders().Count(), 1);
    EXPECT_NE(store->Reminders().DueReminders(0)->Entry().Caption(), last);
    // Dismissing clears the event's reminder flag, and only for the dismissed event.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(store->Events(i)->Reminder(), store->Events(i)->Caption() != last) << i;
}

TEST_F(ReminderWindowTest, SelectionSurvivesARefresh) {
    Add("Budget review", At(2026, 3, 2, 9, 40));
    Add("Call supplier", At(2026, 3, 2, 9, 42));
    Add("Dentist", At(2026, 3, 2, 9, 44));
    timers.AdvanceTo(At(2026, 3, 2, 9, 30) + 30 * kOneSecond);
    ASSERT_NE(Window(), nullptr);
    ASSERT_EQ(List()->topLevelItemCount(), 3);
    Select({0});
    // Another reminder comes: the list is rebuilt, the row stays selected.
    Add("Lunch", At(2026, 3, 2, 9, 46));
    // Reaching 9:31 runs the engine's check, which rebuilds the list with the new reminder.
    timers.AdvanceTo(At(2026, 3, 2, 9, 31));
    ASSERT_EQ(List()->topLevelItemCount(), 4);
    // The selection follows the Budget review reminder across the rebuild.
    EXPECT_TRUE(List()->topLevelItem(0)->isSelected());
    EXPECT_EQ(List()->selectedItems().size(), 1);
    EXPECT_EQ(Find<QLabel>("lbEventCaption")->text(), "Budget review");
    // The selected reminder dismissed elsewhere: the last row takes the selection.
    store->Events(0)->SetReminder(false);
    Settle();
    ASSERT_EQ(List()->topLevelItemCount(), 3);
    EXPECT_EQ(List()->selectedItems().size(), 1);
    // With the selected row gone, the selection falls to the last row, index 2 of the three left.
    EXPECT_TRUE(List()->topLevelItem(2)->isSelected());
}

TEST_F(ReminderWindowTest, EscapeClosesAndTheEngineLetsGo) {
    Add("Budget review", At(2026, 3, 2, 9, 40));
    timers.AdvanceTo(At(2026, 3, 2, 9, 30) + 30 * kOneSecond);
    ASSERT_NE(Window(), nullptr);
    bool hidden = false;
    store->Reminders().OnHideReminderWindow = [&] { hidden = true; };
    QTest::keyClick(List(), Qt::Key_Escape);
    EXPECT_FALSE(Window()->IsShowing());
    // The window object goes away later through the event loop, so it is polled for up to ten
    // seconds.
    QDeadlineTimer bound(10000);
    while (store->Reminders().Window() && !bound.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(store->Reminders().Window(), nullptr);
    // Hiding is reported through OnHideReminderWindow.
    EXPECT_TRUE(hidden);
    EXPECT_EQ(store->Reminders().Count(), 1);  // closing dismisses nothing
}

TEST(ReminderWindowPlace, ClampedIntoTheWorkArea) {
    const QRect screen(0, 0, 1024, 768);
    struct Case {
        QRect frame;
        QPoint expected;
    } cases[] = {
        {QRect(481, 735, 456, 294), QPoint(481, 474)},  // the designed place on a 768-row screen
        {QRect(900, 100, 456, 294), QPoint(568, 100)},
        {QRect(-50, -20, 456, 294), QPoint(0, 0)},
        {QRect(10, 10, 456, 294), QPoint(10, 10)},
        {QRect(100, 100, 1400, 900), QPoint(0, 0)},  // larger than the screen: its corner shows
    };
    // Each frame moves just enough to fit. 735 plus 294 overruns 768, so y becomes 474; 900 plus
    // 456 overruns 1024, so x becomes 568. Negative corners go to 0, and a frame larger than the
    // area keeps its top-left at the area's corner.
    for (const Case& c : cases) EXPECT_EQ(ClampIntoArea(c.frame, screen).topLeft(), c.expected) << c.frame.x();
    // A second screen to the right: clamped into its own area.
    EXPECT_EQ(ClampIntoArea(QRect(2900, 700, 456, 294), QRect(1024, 0, 1920, 1080)).topLeft(), QPoint(2488, 700));
}

// The designed place near the bottom of a 1000-row screen, and kept places
// at the bottom: the window comes up whole with its title bar and borders,
// which the window manager adds only after it is shown.
TEST_F(ReminderWindowTest, OpensWholeWithItsFrameNearTheScreensBottom) {
    const QRect area(0, 0, 1600, 1000);
    QTemporaryDir dir;
    // Saved window metrics go to a registry file in a temporary directory, not to the real
    // settings.
    platform::Registry registry(dir.filePath("registry.ini").toStdString());
    SetDialogMetricsStore(&registry);
    // Each window this engine builds gets a fixed 1600 by 1000 work area, whatever the real screen
    // is.
    store->Reminders().ReminderFormClass = [&](TSchedulerReminders& e) -> std::unique_ptr<IReminderWindow> {
        auto w = std::make_unique<ReminderWindow>(e);
        w->SetWorkArea(area);
        return w;
    };
    struct Case {
        const char* what;
        QPoint kept;  // the place kept from the last time; none: the designed one
    };
    const Case cases[] = {{"designed", {-1, -1}},
                          {"kept at the bottom", {300, 1000 - 294}},
                          {"kept at the bottom right", {1600 - 456, 1000 - 300}}};
    int hour = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kept.x() >= 0) {
            // The kept place is written where the window reads it on opening; for the bottom case,
            // 706 plus 294 puts the inner bottom exactly at 1000 before any frame is added.
            const std::string key = std::string(kDialogMetricsKey) + "\\TSchedulerReminderForm2";
            registry.WriteInteger(key, "Left", c.kept.x());
            registry.WriteInteger(key, "Top", c.kept.y());
            registry.WriteInteger(key, "Width", 456);
            registry.WriteInteger(key, "Height", 294);
        }
        // A new hour on each pass gives a fresh reminder that falls due when the clock reaches
        // half past.
        Add("Budget review", At(2026, 3, 2, hour, 40));
        timers.AdvanceTo(At(2026, 3, 2, hour, 30) + 30 * kOneSecond);
        ASSERT_NE(Window(), nullptr);
        // A bare widget with the same flags measures the frame margins the window manager adds,
        // since those appear only after showing.
        QWidget probe(nullptr, Window()->windowFlags());
        const QRect framed = Window()->geometry().marginsAdded(ui::windowFrameOf(&probe));
        // The whole framed window, title bar and borders included, must lie inside the area.
        EXPECT_TRUE(area.contains(framed)) << framed.x() << "," << framed.y() << " " << framed.width() << "x"
                                           << framed.height();
        QTest::keyClick(List(), Qt::Key_Escape);
        QDeadlineTimer bound(10000);
        while (store->Reminders().Window() && !bound.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_EQ(store->Reminders().Window(), nullptr);
        // Clears the earlier reminder so the next pass shows only its own.
        store->Reminders().DismissAll();
        ++hour;
    }
    // Detached before the registry goes out of scope.
    SetDialogMetricsStore(nullptr);
}

TEST_F(ReminderWindowTest, StaysOnA1024By768Screen) {
    store->Reminders().ReminderFormClass = [](TSchedulerReminders& e) -> std::unique_ptr<IReminderWindow> {
        auto w = std::make_unique<ReminderWindow>(e);
        w->SetWorkArea(QRect(0, 0, 1024, 768));
        return w;
    };
    Add("Budget review", At(2026, 3, 2, 9, 40));
    timers.AdvanceTo(At(2026, 3, 2, 9, 30) + 30 * kOneSecond);
    ASSERT_NE(Window(), nullptr);
    const QRect frame = Window()->frameGeometry();
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(frame)) << frame.x() << "," << frame.y();
    // A move towards the bottom-right corner is clamped back so that the frame stays inside.
    Window()->move(1000, 700);
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(Window()->frameGeometry()));
}

TEST_F(ReminderWindowTest, ReopensWithTheSizePlaceAndColumnsItClosedWith) {
    QTemporaryDir dir;
    platform::Registry registry(dir.filePath("registry.ini").toStdString());
    SetDialogMetricsStore(&registry);
    // Closes with Escape and waits until the engine has let the window go.
    const auto closeWindow = [&] {
        QTest::keyClick(List(), Qt::Key_Escape);
        QDeadlineTimer bound(10000);
        while (store->Reminders().Window() && !bound.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_EQ(store->Reminders().Window(), nullptr);
    };
    Add("Budget review", At(2026, 3, 2, 9, 40));
    timers.AdvanceTo(At(2026, 3, 2, 9, 30) + 30 * kOneSecond);
    ASSERT_NE(Window(), nullptr);
    // The size, place and both column widths are set before closing, to be restored on the next
    // opening.
    Window()->resize(500, 320);
    Window()->move(40, 30);
    List()->setColumnWidth(0, 200);
    List()->setColumnWidth(1, 90);
    closeWindow();

    // Reopened with the resource column: the kept width grows by that column.
    store->Reminders().ReminderByResource = true;
    Add("Call supplier", At(2026, 3, 2, 9, 42));
    timers.AdvanceTo(At(2026, 3, 2, 9, 31));
    ASSERT_NE(Window(), nullptr);
    // move places the frame's corner, so the frame's top-left comes back at 40, 30.
    EXPECT_EQ(Window()->frameGeometry().topLeft(), QPoint(40, 30));
    // The width grows by exactly the resource column (500 plus kResourceWidth), and the height is
    // unchanged.
    EXPECT_EQ(Window()->size(), QSize(500 + ReminderWindow::kResourceWidth, 320));
    ASSERT_EQ(List()->columnCount(), 3);
    EXPECT_EQ(List()->columnWidth(0), 200);
    EXPECT_EQ(List()->columnWidth(1), ReminderWindow::kResourceWidth);
    // The resource column goes in at index 1, so the kept Due in width moves to column 2.
    EXPECT_EQ(List()->columnWidth(2), 90);
    // A new resource width, kept when this window closes.
    List()->setColumnWidth(1, 150);
    closeWindow();

    // And without it again: the same size as before, the resource width kept aside.
    store->Reminders().ReminderByResource = false;
    Add("Lunch", At(2026, 3, 2, 9, 44));
    timers.AdvanceTo(At(2026, 3, 2, 9, 32));
    ASSERT_NE(Window(), nullptr);
    // Without the column, the window returns to the kept 500 by 320.
    EXPECT_EQ(Window()->size(), QSize(500, 320));
    EXPECT_EQ(List()->columnCount(), 2);
    EXPECT_EQ(List()->columnWidth(1), 90);
    // The saved widths still hold 150 in the resource column's slot at index 1.
    EXPECT_EQ(RestoreColumnWidths(Window()->objectName())[1], 150);
    SetDialogMetricsStore(nullptr);
}

TEST(ReminderBell, IsAGoldBellOnAClearGround) {
    test::ensureApp();
    const QImage bell = ReminderBellIcon().pixmap(32, 32).toImage();
    ASSERT_EQ(bell.size(), QSize(32, 32));
    // Both top corners are fully transparent.
    EXPECT_EQ(qAlpha(bell.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(bell.pixel(31, 0)), 0);
    // A point inside the bell is fully opaque.
    const QColor body = bell.pixelColor(18, 16);
    EXPECT_EQ(body.alpha(), 255);
    EXPECT_GT(body.red(), body.blue() + 100);  // gold, not a grey stock icon
    EXPECT_GT(body.green(), body.blue() + 60);
}

}  // namespace reminderwindow_test
}  // namespace telvo::ui::scheduler
