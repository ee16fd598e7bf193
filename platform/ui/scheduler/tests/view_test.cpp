// The scheduler view over a store on a fake clock: what the mouse and the
// menus write to the store, and how the view follows the store.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include "calendar/tests/helpers.h"
#include "platform/ui/scheduler/gotodate.h"
#include "platform/ui/scheduler/tests/mouse.h"
#include "platform/ui/scheduler/view.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui::scheduler {
namespace {

using calendar::testing::At;
using calendar::testing::Stamp;
using calendar::testing::StoreFixture;
using namespace telvo::calendar;

using testing::DragTo;
using testing::Mouse;

// The view is sized 900x700 so layouts have room, and is bound to the fixture's store before any
// test adds events.
struct ViewFixture {
    ViewFixture() {
        view.resize(900, 700);
        view.SetStorage(f.store.get());
    }
    // The box of the first entry whose caption is `caption`, on `day` when given.
    const EventBox* Box(const std::string& caption, TDateTime day = -1) {
        const Layout& l = view.CurrentLayout();
        for (const EventBox& b : l.events)
            if (view.EntryAt(b.event).Caption() == caption && (day < 0 || std::abs(b.day - day) < 1e-9)) return &b;
        return nullptr;
    }
    // One line per stored record (caption, type name, start-finish), sorted so storage order does
    // not matter; it shows what the store holds, pattern and occurrence records included, not what
    // the view draws.
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        for (int i = 0; i < f.store->EventCount(); ++i) {
            TSchedulerEvent* e = f.store->Events(i);
            out.push_back(e->Caption() + " " + std::string(EventTypeName(e->EventType())) + " " + Stamp(e->Start()) +
                          "-" + Stamp(e->Finish()));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Members construct in declaration order, so App makes sure a QApplication exists before the
    // store and the view are built.
    struct App {
        App() { test::ensureApp(); }
    } app;
    StoreFixture f;  // 2026-03-02 09:00, a Monday
    SchedulerView view;
};

// Each case drags event a from a chosen part of its box and checks the whole set of stored rows;
// b, left alone, must stay unchanged.
TEST(SchedulerView, DragResizeAndCopyWriteTheExpectedRows) {
    struct Case {
        const char* name;
        ViewKind kind;
        const char* part;  // "body", "top", "bottom"
        double dx, dySlots;
        Qt::KeyboardModifiers mods;
        std::vector<std::string> rows;
    };
    // The expected rows take a slot as 30 minutes: two slots move a by an hour, three lengthen it
    // by an hour and a half.
    const Case cases[] = {
        {"move an hour later", ViewKind::Day, "body", 0, 2, Qt::NoModifier,
         {"a Simple Event 2026-03-02T10:00-2026-03-02T11:00", "b Simple Event 2026-03-02T13:00-2026-03-02T14:00"}},
        {"Ctrl copies", ViewKind::Day, "body", 0, 2, Qt::ControlModifier,
         {"a Simple Event 2026-03-02T09:00-2026-03-02T10:00", "a Simple Event 2026-03-02T10:00-2026-03-02T11:00",
          "b Simple Event 2026-03-02T13:00-2026-03-02T14:00"}},
        {"bottom edge makes it longer", ViewKind::Day, "bottom", 0, 3, Qt::NoModifier,
         {"a Simple Event 2026-03-02T09:00-2026-03-02T11:30", "b Simple Event 2026-03-02T13:00-2026-03-02T14:00"}},
        {"top edge starts it earlier", ViewKind::Day, "top", 0, -2, Qt::NoModifier,
         {"a Simple Event 2026-03-02T08:00-2026-03-02T10:00", "b Simple Event 2026-03-02T13:00-2026-03-02T14:00"}},
        {"a week box moves by whole days", ViewKind::Week, "body", 1, 0, Qt::NoModifier,
         {"a Simple Event 2026-03-05T09:00-2026-03-05T10:00", "b Simple Event 2026-03-02T13:00-2026-03-02T14:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case, so no case sees rows left by another.
        ViewFixture v;
        v.f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
        v.f.Add("b", At(2026, 3, 2, 13), At(2026, 3, 2, 14));
        v.view.SetActiveView(c.kind);
        // The day starts at 8:00 on screen so the 9:00 event is visible.
        v.view.SetTopTime(8.0 / 24);
        const EventBox* box = v.Box("a");
        ASSERT_NE(box, nullptr);
        const Layout& l = v.view.CurrentLayout();
        const double slot = l.pxPerMinute * l.slotMinutes;
        // Grabbing 10 px below the top is inside the body, clear of the top edge; the edge cases
        // grab 1 px inside their edge.
        QPointF from(box->rect.center().x(), box->rect.top() + 10);
        if (std::string(c.part) == "top") from.setY(box->rect.top() + 1);
        if (std::string(c.part) == "bottom") from.setY(box->rect.bottom() - 1);
        // One slot is pxPerMinute * slotMinutes pixels high.
        QPointF to = from + QPointF(0, c.dySlots * slot);
        if (c.dx != 0) {
            // Three day boxes down the left column: Monday to Thursday is the next column's top.
            const DayCell* thu = nullptr;
            for (const DayCell& d : l.days)
                if (std::abs(d.date - At(2026, 3, 5)) < 1e-9) thu = &d;
            ASSERT_NE(thu, nullptr);
            // In the week view the drop target is the centre of Thursday's cell; the expected row
            // keeps the 9:00 time.
            to = thu->rect.center();
        }
        DragTo(&v.view, from, to, c.mods);
        EXPECT_EQ(v.Rows(), c.rows);
        // Each drop must leave no drag copies behind in the view's event list.
        EXPECT_TRUE(v.view.Events().DragCopies().empty());
    }
}

// A daily pattern of five occurrences, Monday to Friday at 7:00.
TEST(SchedulerView, SeriesShowsWithoutItsDeletedOccurrenceAndADraggedOneBecomesChanged) {
    ViewFixture v;
    v.f.AddPattern("Daily", At(2026, 3, 2, 7), At(2026, 3, 2, 8),
                   {.OccurrenceCount = 5, .DayType = 1, .Periodicity = 1});
    v.view.SetActiveView(ViewKind::Week);
    // Delete Wednesday's occurrence through the event menu.
    const EventBox* wed = v.Box("Daily", At(2026, 3, 4));
    ASSERT_NE(wed, nullptr);
    std::unique_ptr<QMenu> menu(v.view.CreateEventPopupMenu(wed->event));
    QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.value(1)->text(), "&Delete");
    // The entry at index 1, checked above as "&Delete", removes only this occurrence.
    actions[1]->trigger();
    std::vector<TDateTime> days;
    for (const EventBox& b : v.view.CurrentLayout().events) days.push_back(b.day);
    // Wednesday is gone from the boxes; the other four days remain.
    EXPECT_EQ(days, (std::vector<TDateTime>{At(2026, 3, 2), At(2026, 3, 3), At(2026, 3, 5), At(2026, 3, 6)}));

    // Dragging Thursday's occurrence to Saturday makes it a changed occurrence.
    const EventBox* thu = v.Box("Daily", At(2026, 3, 5));
    ASSERT_NE(thu, nullptr);
    QPointF satCenter;
    for (const DayCell& d : v.view.CurrentLayout().days)
        if (std::abs(d.date - At(2026, 3, 7)) < 1e-9) satCenter = d.rect.center();
    DragTo(&v.view, thu->rect.center(), satCenter);
    std::vector<std::string> rows = v.Rows();
    // The store holds the pattern, an exception record for the deleted Wednesday and a custom
    // occurrence for Thursday moved to Saturday at the same time.
    EXPECT_EQ(rows, (std::vector<std::string>{"Daily Custom Occurrence 2026-03-07T07:00-2026-03-07T08:00",
                                              "Daily Exception Occurrence 2026-03-04T07:00-2026-03-04T08:00",
                                              "Daily Recurrence Pattern 2026-03-02T07:00-2026-03-02T08:00"}));
}

TEST(SchedulerView, ClickSelectionWithCtrlAndShift) {
    ViewFixture v;
    // a, b and c start at 9:00, 11:00 and 13:00: each letter adds two hours.
    for (const char* c : {"a", "b", "c"}) v.f.Add(c, At(2026, 3, 2, 9 + 2 * (c[0] - 'a')), At(2026, 3, 2, 10 + 2 * (c[0] - 'a')));
    v.view.SetTopTime(8.0 / 24);
    // A click is a press and release at the box's centre with the given modifiers.
    auto click = [&](const char* caption, Qt::KeyboardModifiers mods) {
        const QPointF p = v.Box(caption)->rect.center();
        Mouse(&v.view, QEvent::MouseButtonPress, p, mods);
        Mouse(&v.view, QEvent::MouseButtonRelease, p, mods);
    };
    auto selected = [&] {
        std::vector<std::string> out;
        for (auto* e : v.view.SelectedEvents()) out.push_back(e->Caption());
        std::sort(out.begin(), out.end());
        return out;
    };
    int notices = 0;
    QObject::connect(&v.view, &SchedulerView::eventSelectionChanged, [&] { ++notices; });
    click("a", Qt::NoModifier);
    EXPECT_EQ(selected(), (std::vector<std::string>{"a"}));
    click("c", Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::vector<std::string>{"a", "c"}));
    // Ctrl on a selected event takes it out of the selection.
    click("a", Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::vector<std::string>{"c"}));
    click("b", Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::vector<std::string>{"b", "c"}));
    click("b", Qt::NoModifier);  // a selected one stays the selection (it may be dragged together)
    EXPECT_EQ(selected().size(), 2u);
    // A press on free time near the content's bottom-right clears the selection.
    Mouse(&v.view, QEvent::MouseButtonPress, QPointF(v.view.width() - 40, v.view.CurrentLayout().content.bottom() - 5));
    EXPECT_TRUE(selected().empty());
    // Only a lower bound: the exact number of notices is not pinned down.
    EXPECT_GT(notices, 3);
}

TEST(SchedulerView, EventMenuOpensDeletesAndLabels) {
    ViewFixture v;
    v.f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    v.view.SetTopTime(8.0 / 24);
    std::vector<std::string> opened;
    // Records the opened event's caption, or "-" when none is passed.
    v.view.OnEditEvent = [&](TSchedulerControlEvent* e, TDateTime, bool) { opened.push_back(e ? e->Caption() : "-"); };
    int hookCalls = 0;
    // Called each time the menu is built; adds an entry carrying colour 0xFFFFFF as its data.
    v.view.OnInitLabelMenu = [&](QMenu* labels) {
        ++hookCalls;
        labels->addAction("NewItemCaption")->setData(0xFFFFFF);
    };
    std::unique_ptr<QMenu> menu(v.view.CreateEventPopupMenu(v.Box("a")->event));
    const QList<QAction*> actions = menu->actions();
    // Three entries: Open, Delete at index 1, Label with a submenu.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "&Open");
    EXPECT_EQ(actions[2]->text(), "&Label");
    EXPECT_EQ(hookCalls, 1);
    actions[0]->trigger();
    EXPECT_EQ(opened, (std::vector<std::string>{"a"}));
    QMenu* labels = actions[2]->menu();
    ASSERT_NE(labels, nullptr);
    // The label list starts with "None"; the hook's entry comes last.
    EXPECT_EQ(labels->actions().first()->text(), "None");
    EXPECT_EQ(labels->actions().last()->text(), "NewItemCaption");
    labels->actions().last()->trigger();
    // Triggering the hook's entry sets the event's label colour to its data.
    EXPECT_EQ(v.f.store->Events(0)->LabelColor(), 0xFFFFFF);
    // A label of the list.
    std::unique_ptr<QMenu> again(v.view.CreateEventPopupMenu(v.Box("a")->event));
    // A new menu is built for each step, since every trigger changes the store; the label
    // submenu's second entry sets StandardLabels()[1]'s colour.
    again->actions()[2]->menu()->actions()[1]->trigger();
    EXPECT_EQ(v.f.store->Events(0)->LabelColor(), StandardLabels()[1].color);
    std::unique_ptr<QMenu> third(v.view.CreateEventPopupMenu(v.Box("a")->event));
    // Delete removes the event from the store and its box from the view.
    third->actions()[1]->trigger();
    EXPECT_EQ(v.f.store->EventCount(), 0);
    EXPECT_TRUE(v.view.CurrentLayout().events.empty());
}

TEST(SchedulerView, DoubleClickDropHintAndMouseEnterLeave) {
    ViewFixture v;
    v.f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    v.view.SetTopTime(8.0 / 24);
    const Layout& l = v.view.CurrentLayout();
    const QPointF onEvent = v.Box("a")->rect.center();
    // A point at 11:00, 3 px below, in the event's column: content top plus minutes since the top
    // time times pixels per minute; with the top at 8:00 that is 180 minutes.
    const QPointF free(onEvent.x(), l.content.top() + (11.0 / 24 - l.topTime) * 1440 * l.pxPerMinute + 3);

    std::vector<std::string> edits;
    v.view.OnEditEvent = [&](TSchedulerControlEvent* e, TDateTime t, bool allDay) {
        edits.push_back((e ? e->Caption() : std::string("new")) + "@" + Stamp(t) + (allDay ? " all day" : ""));
    };
    // On an event, the hook gets the event and its start; on free time, no event and the clicked
    // time; in the all-day area, midnight with the all-day flag.
    Mouse(&v.view, QEvent::MouseButtonDblClick, onEvent);
    Mouse(&v.view, QEvent::MouseButtonDblClick, free);
    Mouse(&v.view, QEvent::MouseButtonDblClick, l.allDayArea.center());
    EXPECT_EQ(edits, (std::vector<std::string>{"a@2026-03-02T09:00", "new@2026-03-02T11:00",
                                               "new@2026-03-02T00:00 all day"}));

    std::vector<std::string> drops;
    v.view.OnForeignDrop = [&](const QMimeData* data, TDateTime t, const Variant& resource) {
        drops.push_back(data->text().toStdString() + "@" + Stamp(t) + (resource.IsNull() ? "" : "+res"));
    };
    v.view.show();  // drops reach shown windows only
    QMimeData data;
    data.setText("task");
    // The drop follows a drag enter, as in a real drag.
    QDragEnterEvent enterDrag(free.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&v.view, &enterDrag);
    QDropEvent drop(free, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&v.view, &drop);
    // The view shows no resources, so the resource is null and no "+res" is added.
    EXPECT_EQ(drops, (std::vector<std::string>{"task@2026-03-02T11:00"}));

    std::vector<std::string> hints;
    v.view.OnGetEventHintText = [&](const TSchedulerListEntry& e, QString& hint) {
        hints.push_back(e.Caption());
        hint = "x";
    };
    // A tip over the event calls the hook; a tip over free time must not.
    QHelpEvent tip(QEvent::ToolTip, onEvent.toPoint(), v.view.mapToGlobal(onEvent.toPoint()));
    QApplication::sendEvent(&v.view, &tip);
    QHelpEvent none(QEvent::ToolTip, free.toPoint(), v.view.mapToGlobal(free.toPoint()));
    QApplication::sendEvent(&v.view, &none);
    EXPECT_EQ(hints, (std::vector<std::string>{"a"}));

    std::string mouse;
    v.view.OnMouseEnter = [&] { mouse += "enter "; };
    v.view.OnMouseLeave = [&] { mouse += "leave"; };
    // QEnterEvent takes the local, scene and global positions.
    QEnterEvent enter(free, free, v.view.mapToGlobal(free));
    QApplication::sendEvent(&v.view, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&v.view, &leave);
    EXPECT_EQ(mouse, "enter leave");
}

TEST(SchedulerView, NavigationSelectsDaysAndViews) {
    ViewFixture v;  // today: Monday 2 March 2026
    struct Case { DateMode mode; TDateTime date; ViewKind kind; bool month; TDateTime firstShown; };
    // Day shows the date itself, Week starts on Monday 13 April, and Month's grid starts on Monday
    // 30 March; the first selected day is 15 April in all three, with Day's time dropped.
    const Case cases[] = {
        {DateMode::Day, At(2026, 4, 15, 13), ViewKind::Day, false, At(2026, 4, 15)},
        {DateMode::Week, At(2026, 4, 15), ViewKind::Week, false, At(2026, 4, 13)},
        {DateMode::Month, At(2026, 4, 15), ViewKind::Month, true, At(2026, 3, 30)},
    };
    for (const Case& c : cases) {
        v.view.GoToDate(c.date, c.mode);
        EXPECT_EQ(v.view.ActiveView(), c.kind);
        EXPECT_EQ(v.view.MonthMode(), c.month);
        EXPECT_NEAR(v.view.FirstSelectedDay(), At(2026, 4, 15), 1e-9);
        EXPECT_NEAR(v.view.CurrentLayout().days.front().date, c.firstShown, 1e-9);
    }
    // The work week chosen is Monday to Friday of the fixture's today, not of the April date shown
    // before.
    v.view.SelectWorkWeek();
    EXPECT_EQ(v.view.ActiveView(), ViewKind::Week);
    EXPECT_EQ(v.view.SelectedDays(), (std::vector<TDateTime>{At(2026, 3, 2), At(2026, 3, 3), At(2026, 3, 4),
                                                              At(2026, 3, 5), At(2026, 3, 6)}));
    // Selecting and scrolling to a stored event: its day, its hour near the top.
    TSchedulerEvent* late = v.f.Add("late", At(2026, 5, 20, 19), At(2026, 5, 20, 20));
    v.view.SetActiveView(ViewKind::Day);
    ASSERT_TRUE(v.view.SelectEvent(late));
    EXPECT_NEAR(v.view.FirstSelectedDay(), At(2026, 5, 20), 1e-9);
    ASSERT_EQ(v.view.SelectedEvents().size(), 1u);
    EXPECT_EQ(v.view.SelectedEvents()[0]->Caption(), "late");
    const EventBox* box = v.Box("late");
    ASSERT_NE(box, nullptr);
    // The box's centre lies inside the content area, so the view scrolled to 19:00 as well as to
    // the day.
    EXPECT_TRUE(v.view.CurrentLayout().content.contains(box->rect.center()));
}

// No refresh call: adding an event and moving it in the store are enough for the layout to follow.
TEST(SchedulerView, FollowsStoreChanges) {
    ViewFixture v;
    v.view.SetActiveView(ViewKind::Week);
    EXPECT_TRUE(v.view.CurrentLayout().events.empty());
    v.f.Add("later", At(2026, 3, 4, 9), At(2026, 3, 4, 10));
    EXPECT_NE(v.Box("later", At(2026, 3, 4)), nullptr);
    v.f.store->Events(0)->SetStart(At(2026, 3, 6, 9));
    v.f.store->Events(0)->SetFinish(At(2026, 3, 6, 10));
    // After both edits the event shows only on Friday.
    EXPECT_EQ(v.Box("later", At(2026, 3, 4)), nullptr);
    EXPECT_NE(v.Box("later", At(2026, 3, 6)), nullptr);
}

TEST(SchedulerView, CtrlGGoesToTheChosenDateAndRightClicksOpenTheirMenus) {
    ViewFixture v;
    v.f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    v.view.show();
    // The dialog runs modally and blocks sendEvent, so the zero-delay timer runs inside its event
    // loop, sets 17 August in Month mode and accepts; an ASSERT failure there returns only from
    // the lambda.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<GoToDateDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->SetDate(At(2026, 8, 17));
        dialog->SetMode(DateMode::Month);
        dialog->accept();
    });
    QKeyEvent ctrlG(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier);
    QApplication::sendEvent(&v.view, &ctrlG);
    EXPECT_EQ(v.view.ActiveView(), ViewKind::Month);
    EXPECT_TRUE(v.view.MonthMode());
    EXPECT_NEAR(v.view.FirstSelectedDay(), At(2026, 8, 17), 1e-9);

    // Free time opens the content menu that was set; an event opens its own.
    v.view.GoToDate(At(2026, 3, 2), DateMode::Day);
    v.view.SetTopTime(8.0 / 24);
    QMenu content;
    content.addAction("New event");
    v.view.SetContentPopupMenu(&content);
    // The same trick for context menus: the menu's exec blocks, so the timer reads its first entry
    // and closes it; the result is empty if no menu opened.
    auto firstItemOfOpenMenu = [&](QPoint at) {
        QString first;
        QTimer::singleShot(0, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                first = menu->actions().value(0)->text();
                menu->close();
            }
        });
        QContextMenuEvent ev(QContextMenuEvent::Mouse, at, v.view.mapToGlobal(at));
        QApplication::sendEvent(&v.view, &ev);
        return first;
    };
    const Layout& l = v.view.CurrentLayout();
    // Free time near the content's bottom-right opens the content menu set above; the event opens
    // its own menu, whose first entry is "&Open".
    EXPECT_EQ(firstItemOfOpenMenu(QPoint(v.view.width() - 40, static_cast<int>(l.content.bottom()) - 5)), "New event");
    EXPECT_EQ(firstItemOfOpenMenu(v.Box("a")->rect.center().toPoint()), "&Open");
}

// The store is destroyed while the view shows it and a drag is under way.
TEST(SchedulerView, OutlivesItsStore) {
    test::ensureApp();
    SchedulerView view;
    view.resize(600, 400);
    {
        StoreFixture f;
        f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
        view.SetStorage(f.store.get());
        view.SetActiveView(ViewKind::Week);
        ASSERT_FALSE(view.CurrentLayout().events.empty());
        // A drag under way when the store goes.
        const QPointF p = view.CurrentLayout().events.front().rect.center();
        Mouse(&view, QEvent::MouseButtonPress, p);
        Mouse(&view, QEvent::MouseMove, p + QPointF(0, 40));
    }
    // The view drops the store: no storage, an empty layout, painting still works, and the release
    // ending the earlier drag runs without a store.
    EXPECT_EQ(view.Storage(), nullptr);
    EXPECT_TRUE(view.CurrentLayout().events.empty());
    EXPECT_FALSE(view.grab().isNull());
    Mouse(&view, QEvent::MouseButtonRelease, QPointF(10, 10));
}

}  // namespace
}  // namespace telvo::ui::scheduler
