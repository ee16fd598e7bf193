// The scheduler view over a store on a fake clock: what the mouse and the
// menus write to the store, and how the view follows the store.

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QImage>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

#include "calendar/tests/helpers.h"
#include "calendar/ui/control.h"
#include "calendar/ui/gotodate.h"
#include "calendar/ui/tests/answer.h"
#include "calendar/ui/tests/mouse.h"
#include "calendar/ui/view.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui::scheduler {
namespace view_test {

using calendar::testing::At;
using calendar::testing::Stamp;
using calendar::testing::StoreFixture;
using namespace telvo::calendar;

using testing::DragTo;
using testing::Mouse;

// Paints the widget offscreen into an ARGB32 image of its own size. The image is filled with
// transparent first, so any pixel the widget leaves unpainted reads as transparent and does not
// hold undefined data.
QImage Render(QWidget& w) {
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    w.render(&img);
    return img;
}

// Pixels in `area` within a small distance of `color`.
int PixelsNear(const QImage& img, const QRectF& area, QColor color) {
    // Counts pixels in the area whose colour is close to the given one. The picture checks compare
    // this count against zero or a small floor, so a few stray anti-aliased pixels do not decide a
    // case on their own.
    int n = 0;
    // toAlignedRect rounds the area outward to whole pixels, and the result is clipped to the
    // image. An area partly or wholly outside the picture therefore counts fewer pixels, or none,
    // and never reads out of range.
    const QRect r = area.toAlignedRect().intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Closeness is the sum of the absolute red, green and blue differences, and alpha is
            // ignored. For example, (250,5,0) against pure red gives 5+5+0=10 and counts;
            // (200,0,0) gives 55 and counts; (190,0,0) gives 65 and does not.
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) < 60) ++n;
        }
    return n;
}

// Pixels of `area` that differ between two pictures.
int PixelsChanged(const QImage& a, const QImage& b, const QRectF& area) {
    int n = 0;
    // The area is clipped to the first picture's bounds. Both pictures come from Render on the
    // same widget, so they share one size.
    const QRect r = area.toAlignedRect().intersected(a.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Each test case builds a fresh fixture, so the store, the view and their hooks start clean every
// time. Members are built in the order they are declared: app, then f, then view. The application
// object therefore exists before any widget is made, which Qt requires for every QWidget.
struct ViewFixture {
    ViewFixture() {
        // A fixed size keeps the computed layouts, and every pixel position derived from them, the
        // same from run to run.
        view.resize(900, 700);
        // The view is attached to the fixture's store here. Events added afterwards through f show
        // up in the layout without any further call.
        view.SetStorage(f.store.get());
    }
    // The box of the first entry whose caption is `caption`, on `day` when given.
    const EventBox* Box(const std::string& caption, TDateTime day = -1) {
        const Layout& l = view.CurrentLayout();
        for (const EventBox& b : l.events)
            if (view.EntryAt(b.event).Caption() == caption && (day < 0 || std::abs(b.day - day) < 1e-9)) return &b;
        return nullptr;
    }
    // Takes a snapshot of the whole store as strings of the form "caption type start-finish", for
    // example "a Simple Event 2026-03-02T10:00-2026-03-02T11:00". Sorting makes the comparison
    // independent of the order in which the store keeps its events.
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
    // This wrapper exists only so that test::ensureApp runs in a member initialiser declared ahead
    // of the store and the view. PickingDaysInTheWeeksViewKeepsItsWeeks uses it on its own for the
    // same reason.
    struct App {
        App() { test::ensureApp(); }
    } app;
    StoreFixture f;  // 2026-03-02 09:00, a Monday
    SchedulerView view;
};

// Each case drags event "a" in a fresh fixture and compares every row of the store. This checks
// both that the dragged event changed as expected and that "b" was left alone.
TEST(SchedulerView, DragResizeAndCopyWriteTheExpectedRows) {
    struct Case {
        const char* name;
        ViewKind kind;
        const char* part;  // "body", "top", "bottom"
        // dySlots counts grid slots of vertical travel. A nonzero dx only switches the target to
        // Thursday's cell; its size is not used.
        double dx, dySlots;
        Qt::KeyboardModifiers mods;
        std::vector<std::string> rows;
    };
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
        ViewFixture v;
        v.f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
        v.f.Add("b", At(2026, 3, 2, 13), At(2026, 3, 2, 14));
        v.view.SetActiveView(c.kind);
        // Scrolling the grid to start at 08:00 (8/24 of a day) puts the 09:00 box, and every drag
        // target below it, inside the visible content.
        v.view.SetTopTime(8.0 / 24);
        const EventBox* box = v.Box("a");
        ASSERT_NE(box, nullptr);
        const Layout& l = v.view.CurrentLayout();
        // The height of one slot in pixels is minutes per slot times pixels per minute. The
        // expected rows imply 30-minute slots: three slots down on the bottom edge turns a 10:00
        // finish into 11:30 (3 × 30 = 90 minutes), and two slots up on the top edge turns 09:00
        // into 08:00.
        const double slot = l.pxPerMinute * l.slotMinutes;
        // The body is grabbed 10 pixels below the top, well clear of the top edge. The top and
        // bottom cases instead press one pixel inside the edge they resize.
        QPointF from(box->rect.center().x(), box->rect.top() + 10);
        if (std::string(c.part) == "top") from.setY(box->rect.top() + 1);
        if (std::string(c.part) == "bottom") from.setY(box->rect.bottom() - 1);
        QPointF to = from + QPointF(0, c.dySlots * slot);
        if (c.dx != 0) {
            // Three day boxes down the left column: Monday to Thursday is the next column's top.
            const DayCell* thu = nullptr;
            for (const DayCell& d : l.days)
                if (std::abs(d.date - At(2026, 3, 5)) < 1e-9) thu = &d;
            ASSERT_NE(thu, nullptr);
            // The drop lands on Thursday's cell centre. The expected row keeps 09:00–10:00, so a
            // week box moves by whole days and keeps its time of day.
            to = thu->rect.center();
        }
        // The drag is made with the case's modifiers held. With Ctrl held, it adds a copy and
        // leaves the original where it was.
        DragTo(&v.view, from, to, c.mods);
        EXPECT_EQ(v.Rows(), c.rows);
        // Once the drop is done, no drag copy is left in the view's own event list, whether the
        // drag moved an event or copied it.
        EXPECT_TRUE(v.view.Events().DragCopies().empty());
    }
}

// At every scale, in a view taller than the day's rows, the day ends at the
// bottom: a double click on the last row opens an event in the day's last
// slot, and the ruler writes no hour of the next day.
TEST(SchedulerView, ADoubleClickOnTheLastRowOpensTheDaysLastSlot) {
    // Each case pairs a slot length with a view height. The heights are large enough that the
    // view's rows do not fill it.
    struct Case {
        int slot;
        int height;
        const char* opened;
    };
    // The opened time is midnight minus one slot: 23:00 for 60 minutes, 23:30 for 30 and 23:45 for
    // 15.
    const Case cases[] = {{60, 700, "new@2026-03-02T23:00"},
                          {60, 1000, "new@2026-03-02T23:00"},
                          {30, 1400, "new@2026-03-02T23:30"},
                          {15, 2600, "new@2026-03-02T23:45"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.slot) + " minutes, " + std::to_string(c.height) + " high");
        ViewFixture v;
        ViewOptions o = v.view.Options();
        o.slotMinutes = c.slot;
        v.view.SetOptions(o);
        v.view.resize(900, c.height);
        std::vector<std::string> edits;
        v.view.OnEditEvent = [&](TSchedulerControlEvent* e, TDateTime t, bool) {
            edits.push_back((e ? e->Caption() : std::string("new")) + "@" + Stamp(t));
        };
        const Layout& l = v.view.CurrentLayout();
        // bottomTime is a fraction of a day. At 1.0 the layout ends exactly at midnight, even when
        // the widget has pixels to spare below.
        EXPECT_NEAR(l.bottomTime, 1.0, 1e-9);
        // One pixel above the content's bottom lies inside the last row, never past it.
        Mouse(&v.view, QEvent::MouseButtonDblClick, QPointF(l.content.center().x(), l.content.bottom() - 1));
        EXPECT_EQ(edits, std::vector<std::string>{c.opened});
    }
}

// A drag on the body of a box in the time grid moves its event, its length
// kept, however narrow the box; a wide box's edges still resize it.
TEST(SchedulerView, TimeGridDragOnABoxsBodyMovesTheEventWhateverItsWidth) {
    // Each case puts one event named "Dentist" in the time grid and drags it sideways. Because the
    // grid runs time across the width, a horizontal distance stands for a span of time.
    struct Case {
        const char* name;
        TDateTime start, finish;
        const char* where;  // "middle", "finish edge"
        double days;        // how far the mouse goes
        std::string row;
    };
    const Case cases[] = {
        {"two hours a day and a half left", At(2026, 3, 4, 14), At(2026, 3, 4, 16), "middle", -1.5,
         "Dentist Simple Event 2026-03-03T02:00-2026-03-03T04:00"},
        {"one hour a day right", At(2026, 3, 4, 14), At(2026, 3, 4, 15), "middle", 1,
         "Dentist Simple Event 2026-03-05T14:00-2026-03-05T15:00"},
        {"two hours grabbed at its start a day right", At(2026, 3, 4, 14), At(2026, 3, 4, 16), "start", 1,
         "Dentist Simple Event 2026-03-05T14:00-2026-03-05T16:00"},
        {"a day long, a day right", At(2026, 3, 3, 6), At(2026, 3, 4, 6), "middle", 1,
         "Dentist Simple Event 2026-03-04T06:00-2026-03-05T06:00"},
        {"a day long, its finish a day later", At(2026, 3, 3, 6), At(2026, 3, 4, 6), "finish edge", 1,
         "Dentist Simple Event 2026-03-03T06:00-2026-03-05T06:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture v;
        v.view.resize(700, 300);  // a week across: about four pixels an hour
        v.f.Add("Dentist", c.start, c.finish);
        v.view.SetActiveView(ViewKind::TimeGrid);
        // The time grid is shown from Monday 2 March, so every event in the cases, from the 3rd to
        // the 5th, lies in view.
        v.view.SelectDays({At(2026, 3, 2)});
        const EventBox* box = v.Box("Dentist");
        ASSERT_NE(box, nullptr);
        const Layout& l = v.view.CurrentLayout();
        const std::string where = c.where;
        QPointF from = box->rect.center();
        // "start" grabs the box half a pixel inside its left end. The expected row still moves the
        // whole event a day later, so that spot does not resize it.
        if (where == "start") from.setX(box->rect.left() + 0.5);
        if (where == "finish edge") from.setX(box->rect.right() - 1);
        // The horizontal distance is days × 1440 minutes × pixels per minute. For example, −1.5
        // days from 4 March 14:00 gives 3 March 02:00, which is the first case's row.
        const QPointF to = from + QPointF(c.days * 1440 * l.pxPerMinute, 0);
        DragTo(&v.view, from, to);
        EXPECT_EQ(v.Rows(), std::vector<std::string>{c.row});
    }
}

// The day captions and the time ruler write dates and hours as the event
// editor does in the same locale (its "10:00 AM" or "10:00"), and the ruler
// is wide enough for its longest hour.
TEST(SchedulerView, RulerAndDayCaptionsFollowTheLocalesClockAndDateOrder) {
    struct Case {
        QLocale locale;
        const char *longCaption, *shortCaption;
        const char *ten, *thirteen;                  // ruler hours
        const char *thirteenAlone, *besideThirteen;  // with the minutes beside
        const char* gridThirteen;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Thursday, December 17", "Dec 17", "10:00 AM", "1:00 PM", "1",
         "PM", "1 PM"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "Thursday, 17 December", "17 Dec", "10:00", "13:00", "13",
         "00", "13"},
        {QLocale(QLocale::German, QLocale::Germany), "Donnerstag, 17. Dezember", "17. Dez.", "10:00", "13:00", "13", "00",
         "13"},
        {QLocale::c(), "Thursday, 17 December", "17 Dec", "10:00", "13:00", "13", "00", "13"},
    };
    // 17 December 2026 is the date whose captions the cases spell out, a Thursday in each of them.
    const TDateTime day = At(2026, 12, 17);
    // The current default locale is kept here because QLocale::setDefault changes it for the whole
    // process. It is put back after the loop, so the other tests do not run in the last case's
    // locale.
    const QLocale before;
    for (const Case& c : cases) {
        // Every default-constructed QLocale made from this point on, inside the view's text
        // functions included, uses the case's locale.
        QLocale::setDefault(c.locale);
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(DayCaption(day, true).toStdString(), c.longCaption);
        EXPECT_EQ(DayCaption(day, false).toStdString(), c.shortCaption);
        EXPECT_EQ(RulerHourText(10, false).toStdString(), c.ten);
        EXPECT_EQ(RulerHourText(13, false).toStdString(), c.thirteen);
        EXPECT_EQ(RulerHourText(13, true).toStdString(), c.thirteenAlone);
        EXPECT_EQ(RulerMinuteText(13 * 60).toStdString(), c.besideThirteen);
        EXPECT_EQ(RulerMinuteText(13 * 60 + 30).toStdString(), "30");
        EXPECT_EQ(TimeGridHourText(13).toStdString(), c.gridThirteen);
        // A box's start time reads as the ruler's hours do.
        EXPECT_EQ(ShortTimeText(At(2026, 12, 17, 13)).toStdString(), RulerHourText(13, false).toStdString());
        // Both ruler modes are checked: the hour alone, and the hour with the minutes written
        // beside it.
        for (const bool minutes : {false, true}) {
            ViewFixture v;
            ViewOptions o = v.view.Options();
            o.minutesOnRuler = minutes;
            v.view.SetOptions(o);
            const Layout& l = v.view.CurrentLayout();
            QFont bold = v.view.font();
            bold.setBold(true);
            for (int h = 0; h < 24; ++h) {
                const QString hour = RulerHourText(h, minutes);
                // The bold hour must fit the room the test allows. With minutes shown it gets
                // about half the ruler; without them, nearly its whole width. For example, a
                // 60-pixel ruler leaves 32 pixels with minutes and 50 without.
                const double room = minutes ? l.ruler.width() / 2 + 6 - 4 : l.ruler.width() - 4 - 6;
                EXPECT_LE(QFontMetricsF(bold).horizontalAdvance(hour), room) << hour.toStdString();
                if (minutes) {
                    // The minute text is measured in the view's regular font and must fit within
                    // half the ruler less 10 pixels.
                    EXPECT_LE(QFontMetricsF(v.view.font()).horizontalAdvance(RulerMinuteText(h * 60)),
                              l.ruler.width() / 2 - 10);
                }
            }
        }
    }
    // Restores the default locale captured before the loop.
    QLocale::setDefault(before);
}

// Builds a five-day daily series in the week view, deletes one occurrence through the menu, then
// drags another. It checks which store rows each of these actions leaves.
TEST(SchedulerView, SeriesShowsWithoutItsDeletedOccurrenceAndADraggedOneBecomesChanged) {
    ViewFixture v;
    // Five daily occurrences from Monday 2 March, 07:00 to 08:00, so Monday to Friday each get one
    // box.
    v.f.AddPattern("Daily", At(2026, 3, 2, 7), At(2026, 3, 2, 8),
                   {.OccurrenceCount = 5, .DayType = 1, .Periodicity = 1});
    v.view.SetActiveView(ViewKind::Week);
    // Delete Wednesday's occurrence through the event menu.
    const EventBox* wed = v.Box("Daily", At(2026, 3, 4));
    ASSERT_NE(wed, nullptr);
    // The caller owns the returned menu, and the unique_ptr deletes it at the end of the test.
    std::unique_ptr<QMenu> menu(v.view.CreateEventPopupMenu(wed->event));
    QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.value(1)->text(), "&Delete");
    QStringList asked;
    // Primes the next question to be answered with the option named rbOccurrence. The titles of
    // the questions answered are collected in asked.
    testing::AnswerSelection("rbOccurrence", asked);
    actions[1]->trigger();
    // Settles any answers still pending, so that asked and the store are final before they are
    // checked.
    testing::FlushAnswers();
    EXPECT_EQ(asked, QStringList{"Confirm Delete"});
    std::vector<TDateTime> days;
    for (const EventBox& b : v.view.CurrentLayout().events) days.push_back(b.day);
    // Only Wednesday's box is gone; the other four occurrences stay on their days.
    EXPECT_EQ(days, (std::vector<TDateTime>{At(2026, 3, 2), At(2026, 3, 3), At(2026, 3, 5), At(2026, 3, 6)}));

    // Dragging Thursday's occurrence to Saturday makes it a changed occurrence.
    const EventBox* thu = v.Box("Daily", At(2026, 3, 5));
    ASSERT_NE(thu, nullptr);
    QPointF satCenter;
    for (const DayCell& d : v.view.CurrentLayout().days)
        if (std::abs(d.date - At(2026, 3, 7)) < 1e-9) satCenter = d.rect.center();
    // Thursday's occurrence is dropped on Saturday's cell, which moves it by two days and keeps
    // its hours.
    DragTo(&v.view, thu->rect.center(), satCenter);
    std::vector<std::string> rows = v.Rows();
    // The series keeps its pattern row. The deleted Wednesday stays in the store as an exception
    // row, and the dragged Thursday becomes a custom occurrence on 7 March. Sorting puts Custom
    // before Exception before Recurrence.
    EXPECT_EQ(rows, (std::vector<std::string>{"Daily Custom Occurrence 2026-03-07T07:00-2026-03-07T08:00",
                                              "Daily Exception Occurrence 2026-03-04T07:00-2026-03-04T08:00",
                                              "Daily Recurrence Pattern 2026-03-02T07:00-2026-03-02T08:00"}));
}

// Late events of the 17th leave nothing at the top of the 18th, beside it
// or alone in the day view: no hint there, a double click opens a new event
// and a drag moves nothing.
TEST(SchedulerView, TheTopOfADayHoldsNothingOfTheDayBefore) {
    // Both days are given as midnights. The events below all begin late on the 17th.
    const TDateTime d17 = At(2026, 12, 17), d18 = At(2026, 12, 18);
    // Runs the same checks twice: once with the 17th and 18th side by side, and once with the 18th
    // shown alone.
    for (const std::vector<TDateTime>& shown : {std::vector<TDateTime>{d17, d18}, std::vector<TDateTime>{d18}}) {
        SCOPED_TRACE(shown.size() == 2 ? "17 and 18 December" : "18 December");
        ViewFixture v;
        v.f.Add("Late call", At(2026, 12, 17, 23), At(2026, 12, 17, 23, 30));
        // This event finishes exactly at the 18th's midnight. It is the case most likely to leave
        // a zero-length piece at the top of the 18th.
        v.f.Add("Till midnight", At(2026, 12, 17, 23), d18);
        // Five nightly occurrences from the 15th to the 19th, each from 23:00 to 23:15. The 18th
        // therefore has one of its own, but only at the bottom of the day.
        v.f.AddPattern("Nightly", At(2026, 12, 15, 23), At(2026, 12, 15, 23, 15),
                       {.OccurrenceCount = 5, .DayType = cdtEveryDay, .Periodicity = 1, .RecurrenceKind = rkDaily});
        // The rows taken before any gesture, which the drag below must leave unchanged.
        const std::vector<std::string> before = v.Rows();
        ViewOptions o = v.view.Options();
        o.slotMinutes = 60;
        v.view.SetOptions(o);
        v.view.SetActiveView(ViewKind::Day);
        v.view.SelectDays(shown);
        // The grid is scrolled to 00:00, so the content's top edge is the 18th's midnight.
        v.view.SetTopTime(0);
        const Layout& l = v.view.CurrentLayout();
        ASSERT_EQ(l.days.size(), shown.size());
        // Two pixels below the content top, in the last column shown, which is the 18th in both
        // layouts.
        const QPointF top(l.days.back().rect.center().x(), l.content.top() + 2);

        std::vector<std::string> hints, edits;
        v.view.OnGetEventHintText = [&](const TSchedulerListEntry& e, QString&) { hints.push_back(e.Caption()); };
        v.view.OnEditEvent = [&](TSchedulerControlEvent* e, TDateTime t, bool) {
            edits.push_back((e ? e->Caption() : std::string("new")) + "@" + Stamp(t));
        };
        QHelpEvent tip(QEvent::ToolTip, top.toPoint(), v.view.mapToGlobal(top.toPoint()));
        QApplication::sendEvent(&v.view, &tip);
        // No hint is asked for, which means no event was found under that point.
        EXPECT_EQ(hints, std::vector<std::string>{});
        Mouse(&v.view, QEvent::MouseButtonDblClick, top);
        // A double click there opens a new event at 00:00 on the 18th, not an existing event from
        // the 17th.
        EXPECT_EQ(edits, std::vector<std::string>{"new@2026-12-18T00:00"});
        // A drag of three slots starting from that point finds nothing to move, so every row stays
        // as it was.
        DragTo(&v.view, top, top + QPointF(0, 3 * l.slotMinutes * l.pxPerMinute));
        EXPECT_EQ(v.Rows(), before);
        // Each box on a day it began: none of these runs past midnight.
        for (const EventBox& b : v.view.CurrentLayout().events)
            EXPECT_NEAR(std::floor(v.view.EntryAt(b.event).Start()), b.day, 1e-9) << v.view.EntryAt(b.event).Caption();
        if (shown.size() == 2) {
            // With the 17th shown, all three events still have boxes on it.
            for (const char* caption : {"Late call", "Till midnight", "Nightly"}) EXPECT_NE(v.Box(caption, d17), nullptr) << caption;
        }
    }
}

// A day before 1899-12-30 holds its events at their times, a series' too,
// and a double click there opens a new event at the slot under it.
TEST(SchedulerView, ADayBefore1900HoldsItsEventsAtTheirTimes) {
    ViewFixture v;
    // A day well before 1899-12-30, the boundary named in the test's title.
    const TDateTime day = At(1879, 3, 14);
    v.f.Add("Morning", At(1879, 3, 14, 10), At(1879, 3, 14, 11));
    // A yearly series from 1878 with a period of 3. The expected box on 14 March 1879 at 15:00
    // comes from this pattern.
    v.f.AddPattern("Yearly", At(1878, 3, 14, 15), At(1878, 3, 14, 16),
                   {.OccurrenceCount = -1, .DayNumber = 14, .Periodicity = 3, .RecurrenceKind = rkYearly});
    v.view.SetActiveView(ViewKind::Day);
    v.view.SelectDays({day});
    v.view.SetTopTime(0);
    const Layout& l = v.view.CurrentLayout();
    const EventBox* morning = v.Box("Morning", day);
    const EventBox* yearly = v.Box("Yearly", day);
    ASSERT_NE(morning, nullptr);
    ASSERT_NE(yearly, nullptr);
    // With the top time at 0, the box's offset from the content top is 10 h × 60 × pixels per
    // minute, allowing 2 pixels either way.
    EXPECT_NEAR(morning->rect.top() - l.content.top(), 10 * 60 * l.pxPerMinute, 2);
    EXPECT_NEAR(morning->rect.height(), 60 * l.pxPerMinute, 2);
    // The series box sits five hours below the 10:00 box, that is at 15:00.
    EXPECT_NEAR(yearly->rect.top() - morning->rect.top(), 5 * 60 * l.pxPerMinute, 2);
    std::vector<std::string> edits;
    v.view.OnEditEvent = [&](TSchedulerControlEvent* e, TDateTime t, bool) {
        edits.push_back((e ? e->Caption() : std::string("new")) + "@" + Stamp(t));
    };
    // The click is placed at 13:05. The event that opens starts at 13:00, the start of the slot
    // the point falls in.
    const QPointF at(l.days.front().rect.center().x(), l.content.top() + (13 * 60 + 5) * l.pxPerMinute);
    Mouse(&v.view, QEvent::MouseButtonDblClick, at);
    EXPECT_EQ(edits, std::vector<std::string>{"new@1879-03-14T13:00"});
}

// Several occurrences of one series selected ask once, and the answer
// holds for all of them; an event of no series goes without a question.
TEST(SchedulerView, SelectedOccurrencesOfASeriesAskOnceForAll) {
    // The same selection is deleted twice in fresh fixtures: once answering for the occurrence,
    // once for the whole series.
    for (const char* choice : {"rbOccurrence", "rbSeries"}) {
        SCOPED_TRACE(choice);
        ViewFixture v;
        v.f.AddPattern("Daily", At(2026, 3, 2, 7), At(2026, 3, 2, 8),
                       {.OccurrenceCount = 5, .DayType = 1, .Periodicity = 1});
        v.f.Add("Lunch", At(2026, 3, 3, 12), At(2026, 3, 3, 13));
        v.view.SetActiveView(ViewKind::Week);
        // Ctrl-clicks add the Monday and Wednesday occurrences of "Daily" and the plain "Lunch"
        // event to the selection, one after another.
        for (const auto& [caption, day] : {std::pair{"Daily", At(2026, 3, 2)}, std::pair{"Daily", At(2026, 3, 4)},
                                          std::pair{"Lunch", At(2026, 3, 3)}}) {
            const QPointF p = v.Box(caption, day)->rect.center();
            Mouse(&v.view, QEvent::MouseButtonPress, p, Qt::ControlModifier);
            Mouse(&v.view, QEvent::MouseButtonRelease, p, Qt::ControlModifier);
        }
        ASSERT_EQ(v.view.SelectedEvents().size(), 3u);
        QStringList asked;
        testing::AnswerSelection(choice, asked);
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(&v.view, &del);
        testing::FlushAnswers();
        // Two occurrences of one series are selected, yet the question comes exactly once. Lunch,
        // which belongs to no series, adds no question.
        EXPECT_EQ(asked, QStringList{"Confirm Delete"});
        // Answering for the occurrence turns both deleted occurrences into exception rows and
        // removes Lunch. Answering for the series leaves the store empty.
        if (std::string(choice) == "rbOccurrence")
            EXPECT_EQ(v.Rows(), (std::vector<std::string>{"Daily Exception Occurrence 2026-03-02T07:00-2026-03-02T08:00",
                                                          "Daily Exception Occurrence 2026-03-04T07:00-2026-03-04T08:00",
                                                          "Daily Recurrence Pattern 2026-03-02T07:00-2026-03-02T08:00"}));
        else
            EXPECT_TRUE(v.Rows().empty());
    }
}

TEST(SchedulerView, ClickSelectionWithCtrlAndShift) {
    ViewFixture v;
    // The caption letter gives each event its hours: a at 9–10, b at 11–12 and c at 13–14. For
    // 'c', 9 + 2×2 = 13.
    for (const char* c : {"a", "b", "c"}) v.f.Add(c, At(2026, 3, 2, 9 + 2 * (c[0] - 'a')), At(2026, 3, 2, 10 + 2 * (c[0] - 'a')));
    v.view.SetTopTime(8.0 / 24);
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
    // Counts each selection-change notice the view sends during the clicks below.
    QObject::connect(&v.view, &SchedulerView::eventSelectionChanged, [&] { ++notices; });
    click("a", Qt::NoModifier);
    EXPECT_EQ(selected(), (std::vector<std::string>{"a"}));
    click("c", Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::vector<std::string>{"a", "c"}));
    click("a", Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::vector<std::string>{"c"}));
    // After the Shift click, b and c are selected.
    click("b", Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::vector<std::string>{"b", "c"}));
    click("b", Qt::NoModifier);  // a selected one stays the selection (it may be dragged together)
    EXPECT_EQ(selected().size(), 2u);
    // A press on free time near the bottom right of the content clears the selection.
    Mouse(&v.view, QEvent::MouseButtonPress, QPointF(v.view.width() - 40, v.view.CurrentLayout().content.bottom() - 5));
    EXPECT_TRUE(selected().empty());
    // Every change of the selection above sends a notice. Only a floor is checked, not the exact
    // count.
    EXPECT_GT(notices, 3);
}

TEST(SchedulerView, EventMenuOpensDeletesAndLabels) {
    ViewFixture v;
    v.f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    v.view.SetTopTime(8.0 / 24);
    std::vector<std::string> opened;
    // Records the caption of each event opened, or "-" when the edit hook is given no event.
    v.view.OnEditEvent = [&](TSchedulerControlEvent* e, TDateTime, bool) { opened.push_back(e ? e->Caption() : "-"); };
    int hookCalls = 0;
    // The label hook runs each time the menu is built. Here it appends one item whose data,
    // 0xFFFFFF, is the colour that item writes.
    v.view.OnInitLabelMenu = [&](QMenu* labels) {
        ++hookCalls;
        labels->addAction("NewItemCaption")->setData(0xFFFFFF);
    };
    std::unique_ptr<QMenu> menu(v.view.CreateEventPopupMenu(v.Box("a")->event));
    const QList<QAction*> actions = menu->actions();
    // The event menu holds Open, Delete and Label, in that order.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "&Open");
    EXPECT_EQ(actions[2]->text(), "&Label");
    EXPECT_EQ(hookCalls, 1);
    actions[0]->trigger();
    EXPECT_EQ(opened, (std::vector<std::string>{"a"}));
    // Label carries a submenu rather than acting directly.
    QMenu* labels = actions[2]->menu();
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(labels->actions().first()->text(), "None");
    // The hook's item comes last, after None and the standard labels.
    EXPECT_EQ(labels->actions().last()->text(), "NewItemCaption");
    labels->actions().last()->trigger();
    // Triggering a label item writes its data into the event's label colour.
    EXPECT_EQ(v.f.store->Events(0)->LabelColor(), 0xFFFFFF);
    // A label of the list.
    std::unique_ptr<QMenu> again(v.view.CreateEventPopupMenu(v.Box("a")->event));
    // Item 1 of a fresh submenu writes the colour of StandardLabels()[1].
    again->actions()[2]->menu()->actions()[1]->trigger();
    EXPECT_EQ(v.f.store->Events(0)->LabelColor(), StandardLabels()[1].color);
    std::unique_ptr<QMenu> third(v.view.CreateEventPopupMenu(v.Box("a")->event));
    // Delete on an event that belongs to no series asks nothing and removes the event. The layout
    // then shows no boxes.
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
    // This point lies 3 pixels below 11:00. The offset from the content top is (11/24 − topTime) ×
    // 1440 × pixels per minute; with a top time of 08:00 that is 180 minutes' worth of pixels.
    const QPointF free(onEvent.x(), l.content.top() + (11.0 / 24 - l.topTime) * 1440 * l.pxPerMinute + 3);

    std::vector<std::string> edits;
    v.view.OnEditEvent = [&](TSchedulerControlEvent* e, TDateTime t, bool allDay) {
        edits.push_back((e ? e->Caption() : std::string("new")) + "@" + Stamp(t) + (allDay ? " all day" : ""));
    };
    // The three double clicks open, in order: the event under the point at its own start, a new
    // event at the free slot's 11:00, and a new all-day event at the day's midnight.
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
    // A drag-enter is sent before the drop, as a real drag delivers them.
    QDragEnterEvent enterDrag(free.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&v.view, &enterDrag);
    QDropEvent drop(free, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&v.view, &drop);
    // The drop lands at 11:00 of the slot under the point. No resource goes with it, so no "+res"
    // is appended.
    EXPECT_EQ(drops, (std::vector<std::string>{"task@2026-03-02T11:00"}));

    std::vector<std::string> hints;
    v.view.OnGetEventHintText = [&](const TSchedulerListEntry& e, QString& hint) {
        hints.push_back(e.Caption());
        hint = "x";
    };
    // Only the tip over the event calls the hint hook. The tip over free time finds no entry and
    // calls nothing.
    QHelpEvent tip(QEvent::ToolTip, onEvent.toPoint(), v.view.mapToGlobal(onEvent.toPoint()));
    QApplication::sendEvent(&v.view, &tip);
    QHelpEvent none(QEvent::ToolTip, free.toPoint(), v.view.mapToGlobal(free.toPoint()));
    QApplication::sendEvent(&v.view, &none);
    EXPECT_EQ(hints, (std::vector<std::string>{"a"}));

    std::string mouse;
    v.view.OnMouseEnter = [&] { mouse += "enter "; };
    v.view.OnMouseLeave = [&] { mouse += "leave"; };
    // QEnterEvent takes the local, window and global positions of the pointer.
    QEnterEvent enter(free, free, v.view.mapToGlobal(free));
    QApplication::sendEvent(&v.view, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&v.view, &leave);
    // The hooks fire once each, in the order the events arrive.
    EXPECT_EQ(mouse, "enter leave");
}

TEST(SchedulerView, NavigationSelectsDaysAndViews) {
    ViewFixture v;  // today: Monday 2 March 2026
    // For each navigation mode: the date to go to, the view it should select, whether the month
    // mode should be on, and the first day the layout should show.
    struct Case { DateMode mode; TDateTime date; ViewKind kind; bool month; TDateTime firstShown; };
    const Case cases[] = {
        {DateMode::Day, At(2026, 4, 15, 13), ViewKind::Day, false, At(2026, 4, 15)},
        {DateMode::Week, At(2026, 4, 15), ViewKind::Week, false, At(2026, 4, 13)},
        {DateMode::Month, At(2026, 4, 15), ViewKind::Month, true, At(2026, 3, 30)},
    };
    for (const Case& c : cases) {
        v.view.GoToDate(c.date, c.mode);
        EXPECT_EQ(v.view.ActiveView(), c.kind);
        EXPECT_EQ(v.view.MonthMode(), c.month);
        // In every mode the date itself, without its time, becomes the first selected day.
        EXPECT_NEAR(v.view.FirstSelectedDay(), At(2026, 4, 15), 1e-9);
        EXPECT_NEAR(v.view.CurrentLayout().days.front().date, c.firstShown, 1e-9);
    }
    // The work week comes out as Monday to Friday of the fixture's own week, 2 to 6 March, not the
    // April dates navigated to above.
    v.view.SelectWorkWeek();
    EXPECT_EQ(v.view.ActiveView(), ViewKind::Week);
    EXPECT_EQ(v.view.SelectedDays(), (std::vector<TDateTime>{At(2026, 3, 2), At(2026, 3, 3), At(2026, 3, 4),
                                                              At(2026, 3, 5), At(2026, 3, 6)}));
    // Selecting and scrolling to a stored event: its day, its hour near the top.
    TSchedulerEvent* late = v.f.Add("late", At(2026, 5, 20, 19), At(2026, 5, 20, 20));
    v.view.SetActiveView(ViewKind::Day);
    // Selecting a stored event moves the view to the event's day and selects it there.
    ASSERT_TRUE(v.view.SelectEvent(late));
    EXPECT_NEAR(v.view.FirstSelectedDay(), At(2026, 5, 20), 1e-9);
    ASSERT_EQ(v.view.SelectedEvents().size(), 1u);
    EXPECT_EQ(v.view.SelectedEvents()[0]->Caption(), "late");
    const EventBox* box = v.Box("late");
    ASSERT_NE(box, nullptr);
    // The 19:00 box's centre lies inside the content, so the grid was scrolled to bring that hour
    // into view.
    EXPECT_TRUE(v.view.CurrentLayout().content.contains(box->rect.center()));
}

// The layout follows changes made straight to the store, with no call on the view in between.
TEST(SchedulerView, FollowsStoreChanges) {
    ViewFixture v;
    v.view.SetActiveView(ViewKind::Week);
    EXPECT_TRUE(v.view.CurrentLayout().events.empty());
    v.f.Add("later", At(2026, 3, 4, 9), At(2026, 3, 4, 10));
    EXPECT_NE(v.Box("later", At(2026, 3, 4)), nullptr);
    // Start and finish are set with two separate calls. Once both are done, the box shows on the
    // 6th only.
    v.f.store->Events(0)->SetStart(At(2026, 3, 6, 9));
    v.f.store->Events(0)->SetFinish(At(2026, 3, 6, 10));
    EXPECT_EQ(v.Box("later", At(2026, 3, 4)), nullptr);
    EXPECT_NE(v.Box("later", At(2026, 3, 6)), nullptr);
}

TEST(SchedulerView, ReadsTheStoreAgainOncePerChangeThatReachesTheDaysShown) {
    // Wraps the two setters in one edit, so the event moves as a single change and stays one hour
    // long.
    auto moveTo = [](TSchedulerEvent* e, TDateTime start) {
        e->BeginEditing();
        e->SetStart(start);
        e->SetFinish(start + 1.0 / 24);
        e->EndEditing();
    };
    // The null return is cast to TSchedulerEvent* so that both return statements give the lambda
    // the same deduced type.
    auto byCaption = [](StoreFixture& f, const std::string& caption) {
        for (int i = 0; i < f.store->EventCount(); ++i)
            if (f.store->Events(i)->Caption() == caption) return f.store->Events(i);
        return static_cast<TSchedulerEvent*>(nullptr);
    };
    struct Case {
        const char* name;
        std::function<void(ViewFixture&)> change;
        // The number of eventsRefreshed signals the change should cause.
        int refreshes;
    };
    // The week of Monday 2 March is shown; "in" lies in it, "out" a fortnight
    // later, "april" is a daily series from April.
    const Case cases[] = {
        {"add an event outside", [](ViewFixture& v) { v.f.Add("new", At(2026, 3, 20, 9), At(2026, 3, 20, 10)); }, 0},
        {"add an event inside", [](ViewFixture& v) { v.f.Add("new", At(2026, 3, 4, 9), At(2026, 3, 4, 10)); }, 1},
        {"change an event outside", [&](ViewFixture& v) { byCaption(v.f, "out")->SetCaption("out2"); }, 0},
        {"change an event inside", [&](ViewFixture& v) { byCaption(v.f, "in")->SetCaption("in2"); }, 1},
        {"move an event into the week", [&](ViewFixture& v) { moveTo(byCaption(v.f, "out"), At(2026, 3, 5, 9)); }, 1},
        {"move an event out of the week", [&](ViewFixture& v) { moveTo(byCaption(v.f, "in"), At(2026, 3, 25, 9)); }, 1},
        {"delete an event outside", [&](ViewFixture& v) { byCaption(v.f, "out")->Delete(); }, 0},
        {"delete an event inside", [&](ViewFixture& v) { byCaption(v.f, "in")->Delete(); }, 1},
        {"change a series that starts later", [&](ViewFixture& v) { byCaption(v.f, "april")->SetCaption("may"); }, 0},
        {"a batch of three inside",
         [&](ViewFixture& v) {
             // The batch holds two adds and one caption change, all inside the shown week. The
             // case expects a single refresh for the whole batch.
             v.f.store->BeginUpdate();
             v.f.Add("x", At(2026, 3, 3, 9), At(2026, 3, 3, 10));
             v.f.Add("y", At(2026, 3, 4, 9), At(2026, 3, 4, 10));
             byCaption(v.f, "in")->SetCaption("in2");
             v.f.store->EndUpdate();
         },
         1},
        {"a change of settings", [](ViewFixture& v) { v.f.store->SetLocale(CalendarLocale{}); }, 1},
        {"post from the view's own list",
         [](ViewFixture& v) {
             // Edits the view's own copy of the one visible event, "in". The copy is then posted
             // back to the store.
             TSchedulerControlEvent* copy = v.view.Events().VisibleEvents().front()->get();
             copy->SetCaption("in2");
             ASSERT_NE(v.view.Events().PostEvent(copy), nullptr);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture v;
        // The week is chosen before the events exist, so adding them later goes through the same
        // path that the cases test.
        v.view.GoToDate(At(2026, 3, 2), DateMode::Week);
        v.f.Add("in", At(2026, 3, 3, 9), At(2026, 3, 3, 10));
        v.f.Add("out", At(2026, 3, 18, 9), At(2026, 3, 18, 10));
        v.f.AddPattern("april", At(2026, 4, 6, 9), At(2026, 4, 6, 10),
                       {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1});
        // Only "in" is in view. "out" falls on 18 March, and the "april" series begins on 6 April.
        ASSERT_EQ(v.view.CurrentLayout().events.size(), 1u);
        // The spy starts after setup, so refreshes caused by setting up the case are not counted.
        QSignalSpy refreshed(&v.view, &SchedulerView::eventsRefreshed);
        c.change(v);
        // The layout is read twice. A count above one would show that a single change caused more
        // than one refresh.
        v.view.CurrentLayout();
        v.view.CurrentLayout();
        EXPECT_EQ(refreshed.count(), c.refreshes);
    }
}

TEST(SchedulerView, CtrlGGoesToTheChosenDateAndRightClicksOpenTheirMenus) {
    ViewFixture v;
    v.f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    v.view.show();
    // The zero-delay timer fires inside the modal dialog's own event loop. The sendEvent call
    // below does not return until that dialog closes.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<GoToDateDialog*>(QApplication::activeModalWidget());
        // An ASSERT inside a lambda only returns from that lambda.
        ASSERT_NE(dialog, nullptr);
        dialog->SetDate(At(2026, 8, 17));
        dialog->SetMode(DateMode::Month);
        dialog->accept();
    });
    QKeyEvent ctrlG(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier);
    QApplication::sendEvent(&v.view, &ctrlG);
    // Accepting the dialog in Month mode selects the month view with the chosen day, 17 August.
    EXPECT_EQ(v.view.ActiveView(), ViewKind::Month);
    EXPECT_TRUE(v.view.MonthMode());
    EXPECT_NEAR(v.view.FirstSelectedDay(), At(2026, 8, 17), 1e-9);

    // Free time opens the content menu that was set; an event opens its own.
    v.view.GoToDate(At(2026, 3, 2), DateMode::Day);
    v.view.SetTopTime(8.0 / 24);
    QMenu content;
    content.addAction("New event");
    // The content menu belongs to the test and outlives every right click below.
    v.view.SetContentPopupMenu(&content);
    // The timer reads the first item of the popup that is open and closes it, which ends the
    // popup's loop. An empty string means no popup opened.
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
    // Free time near the bottom right of the content opens the menu that was set.
    EXPECT_EQ(firstItemOfOpenMenu(QPoint(v.view.width() - 40, static_cast<int>(l.content.bottom()) - 5)), "New event");
    // Right-clicking the event opens the event menu, whose first item is Open.
    EXPECT_EQ(firstItemOfOpenMenu(v.Box("a")->rect.center().toPoint()), "&Open");
}

TEST(SchedulerView, OutlivesItsStore) {
    // There is no fixture here, so the application object is made directly.
    test::ensureApp();
    // The view is declared outside the block, so it lives on after the store is destroyed at the
    // block's end.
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
        // A press and a move start a drag that is still under way when the store goes away.
        Mouse(&view, QEvent::MouseButtonPress, p);
        Mouse(&view, QEvent::MouseMove, p + QPointF(0, 40));
    }
    // The view drops its pointer to the destroyed store.
    EXPECT_EQ(view.Storage(), nullptr);
    EXPECT_TRUE(view.CurrentLayout().events.empty());
    EXPECT_FALSE(view.grab().isNull());
    // A release with no store behind it ends the drag that was left open.
    Mouse(&view, QEvent::MouseButtonRelease, QPointF(10, 10));
}

TEST(SchedulerView, PickingDaysInTheWeeksViewKeepsItsWeeks) {
    // Only the application object is wanted here. The store and the control are built directly
    // below.
    ViewFixture::App app;
    calendar::testing::StoreFixture f;
    SchedulerControl control;
    control.resize(1000, 700);
    control.SetStorage(f.store.get());
    // The control owns this view and also has a navigator, whose selected days must follow the
    // view's.
    SchedulerView& view = *control.View();
    view.SetActiveView(ViewKind::Month);
    view.SelectDays(At(2026, 3, 2), At(2026, 3, 20));
    // A range of 19 days in the month view turns the month mode off, and the view shows whole
    // weeks instead.
    ASSERT_FALSE(view.MonthMode());
    auto shown = [&] {
        const Layout& l = view.CurrentLayout();
        return std::make_pair(l.days.front().date, l.days.back().date);
    };
    const auto weeks = shown();
    // Three weeks are shown, Monday 2 to Sunday 22 March: 20 days between the first and the last.
    ASSERT_NEAR(weeks.second - weeks.first, 20, 1e-9);
    auto cellOf = [&](TDateTime day) {
        for (const DayCell& c : view.CurrentLayout().days)
            if (std::abs(c.date - day) < 1e-9) return c.rect.center() + QPointF(0, c.rect.height() / 4);
        // ADD_FAILURE records a failure without stopping, and the empty point is returned.
        ADD_FAILURE() << "no cell";
        return QPointF();
    };
    struct Step { const char* name; TDateTime day; Qt::KeyboardModifiers mods; std::vector<TDateTime> selected; };
    const Step steps[] = {
        {"a click picks one day", At(2026, 3, 10), Qt::NoModifier, {At(2026, 3, 10)}},
        {"Shift extends the pick", At(2026, 3, 12), Qt::ShiftModifier, {At(2026, 3, 10), At(2026, 3, 11), At(2026, 3, 12)}},
        {"a click in the last week", At(2026, 3, 21), Qt::NoModifier, {At(2026, 3, 21)}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const QPointF p = cellOf(s.day);
        Mouse(&view, QEvent::MouseButtonPress, p, s.mods);
        Mouse(&view, QEvent::MouseButtonRelease, p, s.mods);
        EXPECT_EQ(view.SelectedDays(), s.selected);
        EXPECT_EQ(control.Navigator()->SelectedDays(), s.selected);
        // Picking days does not move the three weeks shown, even for a click in the last of them.
        EXPECT_EQ(shown(), weeks);
        EXPECT_EQ(view.ActiveView(), ViewKind::Month);
        EXPECT_FALSE(view.MonthMode());
    }
    // Paging moves all the weeks; choosing days elsewhere shows their weeks.
    view.Step(1);
    EXPECT_EQ(shown(), std::make_pair(weeks.first + 7, weeks.second + 7));
    // A day outside the shown weeks brings up its own week, 13 to 19 April.
    view.SelectDays({At(2026, 4, 15)});
    EXPECT_EQ(shown(), std::make_pair(At(2026, 4, 13), At(2026, 4, 19)));
}

TEST(SchedulerView, DayBoxAndAllDayEdgesResizeByWholeDays) {
    struct Case {
        const char* name;
        ViewKind kind;
        const char* caption;
        bool finishEdge;
        TDateTime to;  // the day the edge is dropped on
        std::string row;
    };
    const Case cases[] = {
        {"week: finish edge a week box later", ViewKind::Week, "x", true, At(2026, 3, 6),
         "x Simple Event 2026-03-03T00:00-2026-03-07T00:00"},
        {"week: start edge a day earlier", ViewKind::Week, "x", false, At(2026, 3, 2),
         "x Simple Event 2026-03-02T00:00-2026-03-05T00:00"},
        {"weeks: finish edge past the start keeps one day", ViewKind::Month, "x", true, At(2026, 3, 2),
         "x Simple Event 2026-03-03T00:00-2026-03-04T00:00"},
        {"weeks: start edge past the finish keeps the last day", ViewKind::Month, "x", false, At(2026, 3, 13),
         "x Simple Event 2026-03-04T00:00-2026-03-05T00:00"},
        {"weeks: a timed event keeps its times of day", ViewKind::Month, "t", true, At(2026, 3, 11),
         "t Simple Event 2026-03-09T09:00-2026-03-11T10:00"},
        {"day view all-day area: finish edge", ViewKind::Day, "x", true, At(2026, 3, 5),
         "x Simple Event 2026-03-03T00:00-2026-03-06T00:00"},
        {"day view all-day area: start edge", ViewKind::Day, "x", false, At(2026, 3, 2),
         "x Simple Event 2026-03-02T00:00-2026-03-05T00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture v;
        // x covers Tuesday and Wednesday, from midnight to midnight. t is a one-hour event on
        // Monday 9 March.
        v.f.Add("x", At(2026, 3, 3), At(2026, 3, 5));  // Tuesday and Wednesday
        v.f.Add("t", At(2026, 3, 9, 9), At(2026, 3, 9, 10));
        v.view.SetActiveView(c.kind);
        // The day view gets five days, which puts x in the all-day area. The weeks view gets 2 to
        // 13 March. The week view gets a single day and shows that day's week.
        if (c.kind == ViewKind::Day) v.view.SelectDays(At(2026, 3, 2), At(2026, 3, 6));
        else v.view.SelectDays(At(2026, 3, 2), c.kind == ViewKind::Month ? At(2026, 3, 13) : At(2026, 3, 2));
        const Layout& l = v.view.CurrentLayout();
        const EventBox* box = nullptr;
        // Picks the piece of the event that holds the edge being dragged. For the finish edge that
        // is the piece that does not continue into the next day.
        for (const EventBox& b : l.events)
            if (v.view.EntryAt(b.event).Caption() == c.caption && (c.finishEdge ? !b.continuesAfter : !b.continuesBefore))
                box = &b;
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->resizable);
        const QPointF from(c.finishEdge ? box->rect.right() - 1 : box->rect.left() + 1, box->rect.center().y());
        // One pixel inside the box, the hit test reports the edge, not the body.
        EXPECT_EQ(HitTest(l, from).part, c.finishEdge ? Hit::FinishEdge : Hit::StartEdge);
        QPointF to;
        for (const DayCell& d : l.days)
            if (std::abs(d.date - c.to) < 1e-9) to = QPointF(d.rect.center().x(), c.kind == ViewKind::Day ? from.y() : d.rect.center().y());
        ASSERT_FALSE(to.isNull());
        DragTo(&v.view, from, to);
        const std::vector<std::string> rows = v.Rows();
        // The edge lands on whole days. For example, finish dropped on 6 March gives a finish of 7
        // March 00:00. Other rows stay in the store, so only the presence of the expected row is
        // checked.
        EXPECT_NE(std::find(rows.begin(), rows.end(), c.row), rows.end()) << ::testing::PrintToString(rows);
    }
}

TEST(SchedulerView, ReadOnlyViewChangesNothing) {
    ViewFixture v;
    v.f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    v.view.SetTopTime(8.0 / 24);
    // Read-only blocks every gesture that would change the store or open an editor.
    v.view.SetReadOnly(true);
    const std::vector<std::string> before = v.Rows();
    std::vector<std::string> edits;
    v.view.OnEditEvent = [&](TSchedulerControlEvent* e, TDateTime, bool) { edits.push_back(e ? e->Caption() : "new"); };
    const Layout& l = v.view.CurrentLayout();
    const double slot = l.pxPerMinute * l.slotMinutes;
    const QRectF box = v.Box("a")->rect;
    struct Gesture { const char* name; std::function<void()> run; };
    const Gesture gestures[] = {
        {"drag the body", [&] { DragTo(&v.view, box.center(), box.center() + QPointF(0, 3 * slot)); }},
        {"drag the bottom edge", [&] { DragTo(&v.view, QPointF(box.center().x(), box.bottom() - 1), box.center() + QPointF(0, 4 * slot)); }},
        {"Ctrl-drag a copy", [&] { DragTo(&v.view, box.center(), box.center() + QPointF(0, 3 * slot), Qt::ControlModifier); }},
        {"Delete key", [&] {
             QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
             QApplication::sendEvent(&v.view, &del);
         }},
        {"Enter key", [&] {
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(&v.view, &enter);
         }},
        {"double-clicks", [&] {
             Mouse(&v.view, QEvent::MouseButtonDblClick, box.center());
             Mouse(&v.view, QEvent::MouseButtonDblClick, box.center() + QPointF(0, 4 * slot));
         }},
    };
    for (const Gesture& g : gestures) {
        SCOPED_TRACE(g.name);
        // Selecting still works, so the Delete key has something to refuse.
        Mouse(&v.view, QEvent::MouseButtonPress, box.center());
        Mouse(&v.view, QEvent::MouseButtonRelease, box.center());
        ASSERT_EQ(v.view.SelectedEvents().size(), 1u);
        g.run();
        // Whatever the gesture, the store, the edit hook and the drag copies stay as they were.
        EXPECT_EQ(v.Rows(), before);
        EXPECT_TRUE(edits.empty());
        EXPECT_TRUE(v.view.Events().DragCopies().empty());
    }
    std::unique_ptr<QMenu> menu(v.view.CreateEventPopupMenu(v.Box("a")->event));
    // In read-only mode the event menu has no actions at all.
    EXPECT_TRUE(menu->actions().isEmpty());
    // Editable again: the same drag moves the event.
    v.view.SetReadOnly(false);
    DragTo(&v.view, box.center(), box.center() + QPointF(0, 2 * slot));
    // Two slots of 30 minutes move the event one hour, to 10:00–11:00.
    EXPECT_EQ(v.Rows(), (std::vector<std::string>{"a Simple Event 2026-03-02T10:00-2026-03-02T11:00"}));
}

TEST(SchedulerView, StylesColourTextAndTheSelectedEvent) {
    struct Case {
        const char* name;
        ViewKind kind;
        std::function<void(SchedulerView&)> style;
        QColor color;
        // Where that colour must show (and must not without the style).
        std::function<QRectF(ViewFixture&)> area;
    };
    // The event box shrunk by one pixel on each side, so its border colour does not count.
    auto eventBox = [](ViewFixture& v) { return v.Box("a")->rect.adjusted(1, 1, -1, -1); };
    const Case cases[] = {
        {"Selection.color fills the selected event", ViewKind::Day,
         [](SchedulerView& w) { w.Selection.color = QColor(255, 0, 255); }, QColor(255, 0, 255),
         [](ViewFixture& v) { const QRectF r = v.Box("a")->rect; return QRectF(r.right() - 12, r.bottom() - 8, 8, 4); }},
        {"Content.textColor writes event captions", ViewKind::Day,
         [](SchedulerView& w) { w.Content.textColor = QColor(0, 200, 0); }, QColor(0, 200, 0), eventBox},
        {"Content.textColor writes day numbers", ViewKind::Month,
         [](SchedulerView& w) { w.Content.textColor = QColor(0, 200, 0); }, QColor(0, 200, 0),
         [](ViewFixture& v) { return v.view.CurrentLayout().days.at(3).header; }},
        {"Background.textColor writes the time ruler", ViewKind::Day,
         [](SchedulerView& w) { w.Background.textColor = QColor(230, 0, 0); }, QColor(230, 0, 0),
         [](ViewFixture& v) { return v.view.CurrentLayout().ruler; }},
        {"Background.textColor writes weekday captions", ViewKind::Month,
         [](SchedulerView& w) { w.Background.textColor = QColor(230, 0, 0); }, QColor(230, 0, 0),
         [](ViewFixture& v) { return v.view.CurrentLayout().ruler; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture v;
        v.f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 12));
        v.view.SetActiveView(c.kind);
        v.view.SetTopTime(8.0 / 24);
        // The area is taken before the event is selected.
        const QRectF area = c.area(v);
        ASSERT_FALSE(area.isEmpty());
        const QPointF onEvent = v.Box("a")->rect.center();
        // The event is selected first, so the selection colour case has a selected box to paint.
        Mouse(&v.view, QEvent::MouseButtonPress, onEvent);
        Mouse(&v.view, QEvent::MouseButtonRelease, onEvent);
        ASSERT_EQ(v.view.SelectedEvents().size(), 1u);
        // Without the style, the colour appears nowhere in the area. This keeps the check after
        // the style from passing by chance.
        EXPECT_EQ(PixelsNear(Render(v.view), area, c.color), 0);
        c.style(v.view);
        // The new colour takes effect only after this call.
        v.view.StylesChanged();
        EXPECT_GT(PixelsNear(Render(v.view), area, c.color), 3);
    }
}

TEST(SchedulerView, RulerMinutesShadowsAndContainerHookChangeThePicture) {
    struct Case {
        const char* name;
        std::function<void(SchedulerView&)> change;
        // Where the picture must change, and where it must stay as it was.
        std::function<QRectF(const Layout&, const QRectF& box)> changed, kept;
    };
    auto ruler = [](const Layout& l, const QRectF&) { return l.ruler; };
    auto freeTime = [](const Layout& l, const QRectF& box) {
        (void)l;
        // A 40 by 30 block of free time, 10 pixels below the event's box.
        return QRectF(box.left() + 20, box.bottom() + 10, 40, 30);
    };
    // A thin strip just right of the box, where its shadow falls.
    auto shadow = [](const Layout&, const QRectF& box) { return QRectF(box.right() + 1, box.top() + 5, 2, box.height() - 6); };
    // An empty rectangle makes the changed check skip.
    auto nothing = [](const Layout&, const QRectF&) { return QRectF(); };
    // The whole widget must stay the same.
    auto everything = [](const Layout& l, const QRectF&) { return l.bounds; };
    const Case cases[] = {
        {"minutes on the time ruler", [](SchedulerView& w) {
             ViewOptions o = w.Options();
             o.minutesOnRuler = true;
             w.SetOptions(o);
         }, ruler, freeTime},
        {"no event shadows", [](SchedulerView& w) {
             ViewOptions o = w.Options();
             o.eventShadows = false;
             w.SetOptions(o);
         }, shadow, ruler},
        {"the hook paints the time area", [](SchedulerView& w) {
             w.OnCustomDrawContainer = [](QPainter& p, const QRectF& r, bool isRuler) {
                 if (isRuler) return false;
                 p.fillRect(r, QColor(0, 0, 255));
                 return true;
             };
         }, freeTime, ruler},
        {"the hook paints the ruler", [](SchedulerView& w) {
             w.OnCustomDrawContainer = [](QPainter& p, const QRectF& r, bool isRuler) {
                 if (!isRuler) return false;
                 p.fillRect(r, QColor(255, 128, 0));
                 return true;
             };
         }, ruler, freeTime},
        {"a hook that declines leaves the default", [](SchedulerView& w) {
             w.OnCustomDrawContainer = [](QPainter&, const QRectF&, bool) { return false; };
         }, nothing, everything},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture v;
        v.f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 11));
        v.view.SetTopTime(8.0 / 24);
        const QImage before = Render(v.view);
        // The layout is copied, so its rectangles stay those of the picture taken before the
        // change.
        const Layout l = v.view.CurrentLayout();
        const QRectF box = v.Box("a")->rect;
        c.change(v.view);
        const QImage after = Render(v.view);
        const QRectF changed = c.changed(l, box), kept = c.kept(l, box);
        // An empty changed area means no difference is required at all.
        if (!changed.isEmpty()) {
            EXPECT_GT(PixelsChanged(before, after, changed), 5);
        }
        EXPECT_EQ(PixelsChanged(before, after, kept), 0);
    }
    // What the hook paints is what shows.
    ViewFixture v;
    v.view.SetTopTime(8.0 / 24);
    std::vector<bool> calls;
    v.view.OnCustomDrawContainer = [&](QPainter& p, const QRectF& r, bool isRuler) {
        calls.push_back(isRuler);
        p.fillRect(r, isRuler ? QColor(255, 128, 0) : QColor(0, 0, 255));
        return true;
    };
    const QImage img = Render(v.view);
    const Layout& l = v.view.CurrentLayout();
    // The hook is called twice: first for the time area, then for the ruler.
    EXPECT_EQ(calls, (std::vector<bool>{false, true}));
    // Slot lines and hours are drawn over it.
    EXPECT_GT(PixelsNear(img, l.content, QColor(0, 0, 255)), l.content.width() * l.content.height() * 0.8);
    // More than 60% of the ruler shows the hook's orange.
    EXPECT_GT(PixelsNear(img, l.ruler, QColor(255, 128, 0)), l.ruler.width() * l.ruler.height() * 0.6);
}

}  // namespace view_test
}  // namespace telvo::ui::scheduler
