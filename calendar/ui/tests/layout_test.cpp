// Geometry of the views and hit tests, without painting.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "calendar/ui/layout.h"

namespace telvo::ui::scheduler {
namespace layout_test {

// Builds a TDateTime from a calendar date and wall-clock time, with seconds always zero. Hour and
// minute default to midnight, so At(y, m, d) is the start of that day.
TDateTime At(int y, int m, int d, int h = 0, int n = 0) { return EncodeDateTime(y, m, d, h, n, 0); }

// Builds a day-view input over the given days at 856 by 700 pixels, scrolled to midnight. Each
// event's key is set to its position, so the tests can find event i's boxes with BoxesOf(l, i).
LayoutInput DayInput(std::vector<TDateTime> days, std::vector<LayoutEvent> events) {
    LayoutInput in;
    in.kind = ViewKind::Day;
    in.days = std::move(days);
    in.events = std::move(events);
    in.size = QSizeF(856, 700);
    in.topTime = 0;  // midnight at the top: pixel = minutes * 22 / 30
    // BoxesOf matches boxes on this number, so event i of the list must carry key i.
    for (size_t i = 0; i < in.events.size(); ++i) in.events[i].key = static_cast<int>(i);
    return in;
}

// Collects the boxes drawn for one event, in the order the layout lists them. An event split over
// several shown days gives one box per day. The pointers point into l.events, so they are valid
// only while that Layout lives.
std::vector<const EventBox*> BoxesOf(const Layout& l, int event) {
    std::vector<const EventBox*> out;
    for (const EventBox& b : l.events)
        if (b.event == event) out.push_back(&b);
    return out;
}

// Event 0 takes lane 0 and event 1 overlaps it, so the two share two lanes. Event 2 starts at
// 10:00, when event 0 ends, so lane 0 is free again. It still counts two lanes because it overlaps
// event 1, which runs 9:30 to 11:00.
TEST(SchedulerLayout, DayViewPlacesEventsByTimeAndSharesOverlaps) {
    // 2026-03-29 is the spring-forward day in Europe: wall times still lay out evenly.
    const TDateTime mon = At(2026, 3, 2), dst = At(2026, 3, 29);
    const LayoutInput in = DayInput({mon, dst}, {
        {At(2026, 3, 2, 9), At(2026, 3, 2, 10)},           // 0 alone at first, overlaps 1
        {At(2026, 3, 2, 9, 30), At(2026, 3, 2, 11)},       // 1
        {At(2026, 3, 2, 10), At(2026, 3, 2, 10, 30)},      // 2 fits under 0 again
        {At(2026, 3, 2, 14), At(2026, 3, 2, 15)},          // 3 alone: full width
        {At(2026, 3, 2, 23), At(2026, 3, 3, 1)},           // 4 past midnight
        {At(2026, 3, 2), At(2026, 3, 3), true},            // 5 all day
        {At(2026, 3, 29, 1), At(2026, 3, 29, 4)},          // 6 across the DST gap
    });
    const Layout l = ComputeLayout(in);
    ASSERT_EQ(l.days.size(), 2u);
    // Each of the two day columns gets half of the width left of the ruler. ppm is 22 pixels per
    // 30-minute slot. For example, 9:00 is 540 minutes, and 540 × 22/30 = 396 pixels below the
    // content top.
    const double colW = (856 - in.metrics.rulerWidth) / 2, ppm = 22.0 / 30.0;
    const double top = l.content.top();

    // Expected placement of a timed box: y and h in pixels from the day's midnight, its lane, and
    // the lane count of its overlap group.
    struct Want { int event; double y, h; int lane, lanes; };
    const Want wants[] = {
        {0, 540 * ppm, 60 * ppm, 0, 2},
        {1, 570 * ppm, 90 * ppm, 1, 2},
        {2, 600 * ppm, 30 * ppm, 0, 2},
        {3, 840 * ppm, 60 * ppm, 0, 1},
        {4, 1380 * ppm, 60 * ppm, 0, 1},
        {6, 60 * ppm, 180 * ppm, 0, 1},
    };
    // Event 4 runs 23:00 to 01:00, but only its Monday part, 1380 × 22/30 = 1012 pixels down and
    // 60 minutes tall, is in view. Event 6 spans 1:00 to 4:00 on the DST day and is still 180
    // minutes tall.
    for (const Want& w : wants) {
        SCOPED_TRACE(w.event);
        const auto boxes = BoxesOf(l, w.event);
        ASSERT_FALSE(boxes.empty());
        const QRectF r = boxes[0]->rect;
        EXPECT_NEAR(r.top(), top + w.y, 0.01);
        // The box is expected to be one pixel shorter than its time span.
        EXPECT_NEAR(r.height(), w.h - 1, 0.01);
        // The column loses 8 pixels before it is shared between lanes. Each lane's box is one
        // pixel narrower than the lane.
        const double laneW = (colW - 8) / w.lanes;
        EXPECT_NEAR(r.width(), laneW - 1, 0.01);
        // Only event 6 falls on the second shown day, March 29.
        const int column = w.event == 6 ? 1 : 0;
        // The box starts 6 pixels into its column, plus the width of the lanes before it.
        EXPECT_NEAR(r.left(), in.metrics.rulerWidth + column * colW + 6 + w.lane * laneW, 0.01);
        EXPECT_FALSE(boxes[0]->allDayArea);
    }
    // Past midnight: the first piece continues after, nothing on Tuesday (not shown).
    EXPECT_TRUE(BoxesOf(l, 4)[0]->continuesAfter);
    // Tuesday is not among the shown days, so event 4's remainder after midnight produces no box
    // at all.
    EXPECT_EQ(BoxesOf(l, 4).size(), 1u);
    // All day: in the all-day area over the Monday column only.
    const auto allDay = BoxesOf(l, 5);
    ASSERT_EQ(allDay.size(), 1u);
    EXPECT_TRUE(allDay[0]->allDayArea);
    EXPECT_TRUE(l.allDayArea.contains(allDay[0]->rect));
    // The all-day event ends at Tuesday midnight. Its bar must stop inside the Monday column and
    // not reach the next one.
    EXPECT_LT(allDay[0]->rect.right(), in.metrics.rulerWidth + colW);
}

// With both days shown, the event splits at midnight into two boxes. The second box is flagged as
// continuing from before, and it starts at the content top because topTime is midnight.
TEST(SchedulerLayout, EventPastMidnightShowsInBothDays) {
    const LayoutInput in = DayInput({At(2026, 3, 2), At(2026, 3, 3)}, {{At(2026, 3, 2, 23), At(2026, 3, 3, 1)}});
    const Layout l = ComputeLayout(in);
    const auto boxes = BoxesOf(l, 0);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0]->continuesAfter);
    EXPECT_FALSE(boxes[0]->continuesBefore);
    EXPECT_TRUE(boxes[1]->continuesBefore);
    EXPECT_NEAR(boxes[1]->rect.top(), l.content.top(), 0.01);  // from midnight
    EXPECT_NEAR(boxes[1]->day, At(2026, 3, 3), 1e-9);
}

// Each case gives a point and the day, slot time, event and part that HitTest must return.
TEST(SchedulerLayout, DayViewHitTestGivesDaySlotAndEventPart) {
    const LayoutInput in = DayInput({At(2026, 3, 2), At(2026, 3, 3)}, {
        {At(2026, 3, 2, 9), At(2026, 3, 2, 10)},
        {At(2026, 3, 3), At(2026, 3, 4), true},
    });
    const Layout l = ComputeLayout(in);
    const QRectF box = BoxesOf(l, 0)[0]->rect;
    const double ppm = 22.0 / 30.0, colW = (856 - in.metrics.rulerWidth) / 2;
    struct Case { const char* name; QPointF p; TDateTime day, time; bool hasTime; int event; Hit::Part part; };
    // A point 30 minutes plus one pixel into the box falls in the 9:30 slot. A point one pixel
    // above the box's bottom still lies before 10:00 (the box is 43 pixels tall), so it also gives
    // 9:30. Tuesday at 13 hours × 60 × ppm + 5 pixels gives the 13:00 slot. A hit on an all-day
    // bar has no time and returns the day's midnight. A hit on the ruler returns day 0 with no
    // event.
    const Case cases[] = {
        {"inside the event", QPointF(box.center().x(), box.top() + 30 * ppm + 1), At(2026, 3, 2), At(2026, 3, 2, 9, 30),
         true, 0, Hit::Body},
        {"top edge", QPointF(box.center().x(), box.top() + 1), At(2026, 3, 2), At(2026, 3, 2, 9), true, 0, Hit::StartEdge},
        {"bottom edge", QPointF(box.center().x(), box.bottom() - 1), At(2026, 3, 2), At(2026, 3, 2, 9, 30), true, 0,
         Hit::FinishEdge},
        {"empty slot of Tuesday", QPointF(in.metrics.rulerWidth + colW + 20, l.content.top() + 13 * 60 * ppm + 5),
         At(2026, 3, 3), At(2026, 3, 3, 13), true, -1, Hit::None},
        {"all-day event", BoxesOf(l, 1)[0]->rect.center(), At(2026, 3, 3), At(2026, 3, 3), false, 1, Hit::Body},
        {"ruler", QPointF(10, l.content.top() + 50), 0, 0, false, -1, Hit::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Hit h = HitTest(l, c.p);
        EXPECT_NEAR(h.day, c.day, 1e-9);
        EXPECT_NEAR(h.time, c.time, 1e-7);
        EXPECT_EQ(h.hasTime, c.hasTime);
        EXPECT_EQ(h.event, c.event);
        EXPECT_EQ(h.part, c.part);
    }
}

// Six all-day events fill the all-day area, and event 6 is a timed event from 7:00 to 8:00.
TEST(SchedulerLayout, DayViewOptionsChangeTheLayout) {
    std::vector<LayoutEvent> events;
    for (int i = 0; i < 6; ++i) events.push_back({At(2026, 3, 2), At(2026, 3, 3), true});
    events.push_back({At(2026, 3, 2, 7), At(2026, 3, 2, 8)});
    const LayoutInput base = DayInput({At(2026, 3, 2)}, events);
    const Layout plain = ComputeLayout(base);

    LayoutInput three = base;
    three.options.allDayAreaLines = 3;
    const Layout l3 = ComputeLayout(three);
    // With three lines, the area is three line heights plus 4 pixels tall. Three of the six
    // all-day events fit and three are counted as hidden behind a "more" mark.
    EXPECT_NEAR(l3.allDayArea.height(), 3 * base.metrics.lineHeight + 4, 0.01);
    EXPECT_EQ(l3.days[0].hidden, 3);  // "+3"
    EXPECT_FALSE(l3.days[0].more.isEmpty());

    LayoutInput five = base;
    five.options.allDayAreaLines = 5;
    // With five lines, only one of the six is left hidden.
    EXPECT_EQ(ComputeLayout(five).days[0].hidden, 1);

    LayoutInput noContainer = base;
    noContainer.options.allDayContainer = false;
    const Layout nc = ComputeLayout(noContainer);
    // Without the all-day container, the area takes no height, and the time area moves up.
    EXPECT_EQ(nc.allDayArea.height(), 0);
    EXPECT_LT(nc.content.top(), plain.content.top());

    LayoutInput noHeader = base;
    noHeader.options.dayHeader = false;
    // Without the day header, the all-day area moves up into the header's room.
    EXPECT_LT(ComputeLayout(noHeader).allDayArea.top(), plain.allDayArea.top());

    // Work time only: the day starts at 08:00, so 07:00 lies above the top.
    LayoutInput work = base;
    work.options.workTimeOnly = true;
    const Layout w = ComputeLayout(work);
    // The work day starts at 8:00, which is 8/24 of a day.
    EXPECT_NEAR(w.topTime, 8.0 / 24, 1e-9);
    EXPECT_LT(BoxesOf(w, 6)[0]->rect.bottom(), w.content.top());
    // The box of the 7:00 event lies above the visible area, so a hit at its centre must not
    // report that event.
    EXPECT_NE(HitTest(w, BoxesOf(w, 6)[0]->rect.center()).event, 6);  // scrolled-away events are not hit
}

// A topTime of 0.99 would push the visible span past midnight, so the layout clamps it and the
// bottom lands exactly on the day's end, 1.0. A negative topTime asks for the default, which the
// test expects to be the work start, 8:00.
TEST(SchedulerLayout, DayViewScrollIsKeptInsideTheDay) {
    LayoutInput in = DayInput({At(2026, 3, 2)}, {});
    in.topTime = 0.99;
    const Layout l = ComputeLayout(in);
    EXPECT_NEAR(l.bottomTime, 1.0, 1e-9);
    in.topTime = -1;  // default: the work start
    EXPECT_NEAR(ComputeLayout(in).topTime, 8.0 / 24, 1e-9);
}

// However tall the view and whatever its scale or scroll, the time area
// holds the day and no more: its bottom is the day's end, and every point of
// it, down to its bottom edge, is a slot of that day.
TEST(SchedulerLayout, TheDayViewsTimeAreaEndsWithTheDay) {
    // One view configuration: the slot length in minutes, the widget height, the requested top
    // time, and whether only work time is shown.
    struct Case {
        int slot;
        double height;
        TDateTime top;  // -1: the work start
        bool workTimeOnly;
    };
    const Case cases[] = {
        {60, 400, -1, false},  {60, 700, -1, false},  {60, 900, 0, false},  {60, 1000, 0.99, false},
        {60, 2400, -1, false}, {30, 700, -1, false},  {30, 1200, -1, false}, {30, 1300, 0.5, false},
        {15, 700, 0.99, false}, {15, 2400, -1, false}, {15, 4000, 0, false},  {60, 700, -1, true},
        {30, 700, 0.9, true},  {15, 1200, 0, true},
    };
    const TDateTime day = At(2026, 12, 17);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.slot) + " minutes, " + std::to_string(static_cast<int>(c.height)) + " high, top " +
                     std::to_string(c.top) + (c.workTimeOnly ? ", work time" : ""));
        LayoutInput in = DayInput({day}, {});
        in.size = QSizeF(856, c.height);
        in.topTime = c.top;
        in.options.slotMinutes = c.slot;
        in.options.workTimeOnly = c.workTimeOnly;
        const Layout l = ComputeLayout(in);
        // Start and finish are fractions of a day. Work time spans 8:00 to 17:00, otherwise the
        // span is the whole day.
        const TDateTime start = c.workTimeOnly ? 8.0 / 24 : 0, finish = c.workTimeOnly ? 17.0 / 24 : 1;
        EXPECT_NEAR(l.dayFinish, finish, 1e-9);
        EXPECT_LE(l.bottomTime, finish + 1e-9);
        EXPECT_GE(l.topTime, start - 1e-9);
        // Height the day's rows need at the normal scale. For example, 60-minute slots over 24
        // hours need 24 × slotHeight pixels.
        const double dayRows = (finish - start) * 1440 / c.slot * in.metrics.slotHeight;
        // When the area is taller than the rows need, the scale stretches so that exactly start to
        // finish fills the height. Otherwise each slot keeps slotHeight pixels.
        if (l.content.height() >= dayRows) {
            // Taller than the day's rows: the rows take the height.
            EXPECT_NEAR(l.topTime, start, 1e-9);
            EXPECT_NEAR(l.bottomTime, finish, 1e-9);
            EXPECT_NEAR(l.pxPerMinute * (finish - start) * 1440, l.content.height(), 1e-6);
        } else {
            EXPECT_NEAR(l.pxPerMinute, in.metrics.slotHeight / c.slot, 1e-9);
        }
        const double x = in.metrics.rulerWidth + 40;
        TDateTime previous = 0;
        // Sweeps every half pixel down to and including the bottom edge. Every point must give a
        // slot inside [start, finish) of the same day, and times must never decrease going down.
        for (double y = l.content.top(); y <= l.content.bottom() + 1e-9; y += 0.5) {
            const Hit h = HitTest(l, QPointF(x, y));
            ASSERT_TRUE(h.hasTime) << y;
            ASSERT_NEAR(h.day, day, 1e-9) << y;
            ASSERT_LT(h.time, day + finish - 1e-9) << y;
            ASSERT_GE(h.time, day + start - 1e-9) << y;
            ASSERT_GE(h.time, previous - 1e-9) << y;
            previous = h.time;
        }
        // Where the area reaches the day's end, its bottom edge is the day's last slot.
        if (std::abs(l.bottomTime - finish) < 1e-9) {
            // At the bottom edge, the hit is the last slot, finish minus one slot. For example,
            // 30-minute slots over the whole day give 23:30.
            EXPECT_NEAR(HitTest(l, QPointF(x, l.content.bottom())).time, day + finish - c.slot / 1440.0, 1e-7);
        }
    }
}

// A timed box's body moves it and its edges resize it, but only a box long
// enough to keep a body between its edges has edges: a short one is all
// body, in the time grid (across) and the day view (down), at every length.
TEST(SchedulerLayout, ABoxHasResizeEdgesOnlyWithABodyBetweenThem) {
    // Both orientations are checked: the time grid runs time across, the day view runs it down.
    for (const ViewKind kind : {ViewKind::TimeGrid, ViewKind::Day}) {
        const bool across = kind == ViewKind::TimeGrid;
        for (int minutes = 1; minutes <= 48; ++minutes) {
            SCOPED_TRACE(std::string(across ? "time grid, " : "day view, ") + std::to_string(minutes) + " minutes");
            // The event starts at 10:00 and lasts 1 to 48 minutes. With 1-minute slots and the
            // view scrolled to 9:00, the box length in pixels equals the minutes.
            LayoutInput in = DayInput({At(2026, 12, 14)}, {{At(2026, 12, 14, 10), At(2026, 12, 14, 10) + minutes / 1440.0}});
            in.kind = kind;
            in.options.slotMinutes = 1;
            in.topTime = 9.0 / 24;
            // The time grid shows seven days, so 7 × 1440 pixels gives one pixel per minute.
            if (across) in.size = QSizeF(7 * 1440, 300);  // a pixel a minute
            else in.metrics.slotHeight = 1;               // a pixel a minute
            const Layout l = ComputeLayout(in);
            ASSERT_EQ(BoxesOf(l, 0).size(), 1u);
            const QRectF r = BoxesOf(l, 0)[0]->rect;
            const double length = across ? r.width() : r.height();
            // Edges exist only when the box holds two edge widths plus at least one more edge
            // width of body between them.
            const bool edges = length >= 3 * l.edge;
            auto at = [&](double along) {
                return across ? QPointF(r.left() + along, r.center().y()) : QPointF(r.center().x(), r.top() + along);
            };
            EXPECT_EQ(HitTest(l, at(length / 2)).part, Hit::Body);
            // Half a pixel inside either end hits the edge when there are edges, and the body
            // otherwise.
            EXPECT_EQ(HitTest(l, at(0.5)).part, edges ? Hit::StartEdge : Hit::Body);
            EXPECT_EQ(HitTest(l, at(length - 0.5)).part, edges ? Hit::FinishEdge : Hit::Body);
            EXPECT_EQ(HitTest(l, at(length / 2)).event, 0);
        }
    }
}

// Builds a 700 by 540 input for the box-style views around one day. Which days are shown is left
// to ComputeLayout.
LayoutInput BoxInput(ViewKind kind, TDateTime day, std::vector<LayoutEvent> events) {
    LayoutInput in;
    in.kind = kind;
    in.days = {day};
    in.events = std::move(events);
    in.size = QSizeF(700, 540);
    return in;
}

std::vector<TDateTime> CellDates(const Layout& l) {
    std::vector<TDateTime> out;
    for (const DayCell& c : l.days) out.push_back(c.date);
    return out;
}

// The date must be one of the layout's cells. The found iterator is dereferenced without any
// check.
const DayCell& CellOf(const Layout& l, TDateTime date) {
    return *std::find_if(l.days.begin(), l.days.end(), [&](const DayCell& c) { return std::abs(c.date - date) < 1e-9; });
}

// A timed event is drawn and hit only on the days it overlaps, whatever
// the scale stretches a short one to: late events of the 17th never show
// in the 18th's column, one ending at midnight included, and near the day's
// end their boxes stay in their own column above the day's bottom. An event
// across midnight shows in both. The 18th alone, as the day view shows it,
// gets the same.
TEST(SchedulerLayout, LateEventsStayOnTheDaysTheyOverlap) {
    // Each late event lists the days it overlaps, and only those may show it. An event ending
    // exactly at the 18th's midnight belongs to the 17th alone.
    const TDateTime d17 = At(2026, 12, 17), d18 = At(2026, 12, 18);
    struct Late {
        const char* name;
        LayoutEvent event;
        std::vector<TDateTime> days;
    };
    const Late late[] = {
        {"23:00-23:30", {At(2026, 12, 17, 23), At(2026, 12, 17, 23, 30)}, {d17}},
        {"23:00-24:00", {At(2026, 12, 17, 23), d18}, {d17}},
        {"23:45-24:00", {At(2026, 12, 17, 23, 45), d18}, {d17}},
        {"23:00-23:15, an occurrence", {At(2026, 12, 17, 23), At(2026, 12, 17, 23, 15)}, {d17}},
        {"22:00-01:00", {At(2026, 12, 17, 22), At(2026, 12, 18, 1)}, {d17, d18}},
        {"00:00-00:30 of the 18th", {d18, At(2026, 12, 18, 0, 30)}, {d18}},
    };
    // Events keep the order of the late list, so event k is described by late[k].
    std::vector<LayoutEvent> events;
    for (const Late& e : late) events.push_back(e.event);
    // The checks run over every combination of shown days, slot length, height and scroll top,
    // including a top of 1.0 that must be clamped.
    for (const std::vector<TDateTime>& shown : {std::vector<TDateTime>{d17, d18}, std::vector<TDateTime>{d18}})
        for (const int slot : {60, 30, 15, 10})
            for (const double height : {500.0, 800.0, 1100.0, 1400.0})
                for (const TDateTime top : {0.0, 8.0 / 24, 0.5, 20.0 / 24, 1.0}) {
                    SCOPED_TRACE(std::to_string(shown.size()) + " days, " + std::to_string(slot) + " minutes, " +
                                 std::to_string(static_cast<int>(height)) + " high, top " + std::to_string(top));
                    LayoutInput in = DayInput(shown, events);
                    in.size = QSizeF(856, height);
                    in.topTime = top;
                    in.options.slotMinutes = slot;
                    const Layout l = ComputeLayout(in);
                    ASSERT_EQ(l.days.size(), shown.size());
                    // Where each column's day begins and ends.
                    const double dayTop = l.content.top() - l.topTime * 1440 * l.pxPerMinute;
                    const double dayBottom = dayTop + 1440 * l.pxPerMinute;
                    for (size_t k = 0; k < std::size(late); ++k) {
                        SCOPED_TRACE(late[k].name);
                        // The expected days are the event's days that are actually shown. With
                        // only the 18th shown, the 17th's events must have no box.
                        std::vector<TDateTime> want;
                        for (TDateTime d : late[k].days)
                            if (std::find(shown.begin(), shown.end(), d) != shown.end()) want.push_back(d);
                        std::vector<TDateTime> got;
                        for (const EventBox* b : BoxesOf(l, static_cast<int>(k))) {
                            got.push_back(b->day);
                            const DayCell& c = CellOf(l, b->day);
                            EXPECT_GE(b->rect.left(), c.rect.left());
                            EXPECT_LE(b->rect.right(), c.rect.right());
                            EXPECT_GE(b->rect.top(), dayTop - 0.01);
                            EXPECT_LE(b->rect.bottom(), dayBottom + 0.01);
                        }
                        EXPECT_EQ(got, want);
                    }
                    // Down the middle of every column: only that day's events are hit.
                    for (const DayCell& c : l.days)
                        for (double y = l.content.top(); y < l.content.bottom(); y += 1) {
                            const Hit h = HitTest(l, QPointF(c.rect.center().x(), y));
                            // Empty slots give no event and are skipped. Any hit must belong to
                            // this column's day.
                            if (h.event < 0) continue;
                            ASSERT_NEAR(h.day, c.date, 1e-9) << y;
                            // h.event is used as an index into late, which relies on keys matching
                            // positions.
                            const auto& days = late[h.event].days;
                            ASSERT_TRUE(std::find(days.begin(), days.end(), c.date) != days.end()) << late[h.event].name << " hit at " << y;
                        }
                }
}

// The week view starts from Wednesday and expands to the whole week.
TEST(SchedulerLayout, WeekViewColumnsCompressAndHide) {
    const TDateTime wed = At(2026, 3, 4), mon = At(2026, 3, 2), sat = At(2026, 3, 7), sun = At(2026, 3, 8);
    struct Case { const char* name; bool single, compress, hide; size_t days; double satHeight; double sunLeft; };
    // 700 x 540; two columns are 350 wide.
    const Case cases[] = {
        {"two columns, compressed", false, true, false, 7, 90, 350},    // 3 rows of 180, weekend halves
        {"two columns, plain", false, false, false, 7, 135, 350},       // 4 rows of 135
        {"single column, compressed", true, true, false, 7, 45, 0},     // 6 rows of 90
        {"single column, plain", true, false, false, 7, 540.0 / 7, 0},
        {"weekends hidden", false, true, true, 5, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutInput in = BoxInput(ViewKind::Week, wed, {});
        in.options.singleColumn = c.single;
        in.options.weekCompressWeekends = c.compress;
        in.options.weekHideWeekends = c.hide;
        const Layout l = ComputeLayout(in);
        ASSERT_EQ(l.days.size(), c.days);
        // With the default week start, the week begins on Monday, March 2.
        EXPECT_NEAR(l.days[0].date, mon, 1e-9);  // weeks start on Monday
        if (c.hide) {
            // Hidden weekends leave Monday to Friday, all before Saturday.
            for (TDateTime d : CellDates(l)) EXPECT_TRUE(d < sat);
            continue;
        }
        EXPECT_NEAR(CellOf(l, sat).rect.height(), c.satHeight, 0.01);
        EXPECT_NEAR(CellOf(l, sun).rect.left(), c.sunLeft, 0.01);
    }
}

// Twelve half-hour events run on Tuesday the 10th, from 8:00 to 19:30. The all-day event ends at
// Thursday's midnight, so it covers Monday to Wednesday.
TEST(SchedulerLayout, DayBoxesListEventsAndCountTheRest) {
    std::vector<LayoutEvent> events;
    for (int i = 0; i < 12; ++i) events.push_back({At(2026, 3, 10, 8 + i), At(2026, 3, 10, 8 + i, 30)});
    events.push_back({At(2026, 3, 9), At(2026, 3, 12), true});  // spans Mon-Wed, listed first
    for (size_t i = 0; i < events.size(); ++i) events[i].key = static_cast<int>(i);
    LayoutInput in = BoxInput(ViewKind::Month, At(2026, 3, 10), events);
    in.monthMode = true;
    const Layout l = ComputeLayout(in);
    // March 2026 from Monday 23 Feb to Sunday 5 April: six weeks, six columns compressed.
    EXPECT_EQ(l.days.size(), 42u);
    EXPECT_NEAR(l.days.front().date, At(2026, 2, 23), 1e-9);
    EXPECT_TRUE(l.days.front().outside);
    const DayCell& tue = CellOf(l, At(2026, 3, 10));
    EXPECT_FALSE(tue.outside);
    // Month rows share the height left under a one-line header plus 2 pixels, six rows in all.
    const double rowH = (540 - in.metrics.lineHeight - 2) / 6;
    // Number of event lines that fit in a row below the day's own header line.
    const int capacity = static_cast<int>(std::floor((rowH - in.metrics.lineHeight - 2) / in.metrics.lineHeight));
    // Tuesday holds 13 events: the twelve timed ones and the spanning bar. Everything past the
    // capacity is counted as hidden.
    EXPECT_EQ(tue.hidden, 13 - capacity);
    EXPECT_FALSE(tue.more.isEmpty());
    EXPECT_EQ(HitTest(l, tue.more.center()).part, Hit::More);
    // The spanning event heads each of its days and marks where it continues.
    std::vector<const EventBox*> span = BoxesOf(l, 12);
    // One piece per day: Monday only continues after, Tuesday continues both ways, and Wednesday
    // only continues before.
    ASSERT_EQ(span.size(), 3u);
    EXPECT_FALSE(span[0]->continuesBefore);
    EXPECT_TRUE(span[1]->continuesBefore && span[1]->continuesAfter);
    EXPECT_FALSE(span[2]->continuesAfter);
    const DayCell& wed = CellOf(l, At(2026, 3, 11));
    // The spanning bar takes Wednesday's first line, just under the day header.
    EXPECT_NEAR(span[2]->rect.top(), wed.header.bottom() + 1, 0.01);
    // A hit on a line gives its event and its day.
    const Hit h = HitTest(l, BoxesOf(l, 0)[0]->rect.center());
    // The expression evaluates to 0, the event whose line was hit.
    EXPECT_EQ(h.event, 1 - 1 + 0);
    EXPECT_NEAR(h.day, At(2026, 3, 10), 1e-9);
}

// The cases are ComputeWeekColumns(week start, compress, hide): the column count and the column of
// Saturday and Sunday. -1 means the day has no column.
TEST(SchedulerLayout, MonthColumnsForWeekendOptions) {
    struct Case { int weekStart; bool compress, hide; int count; int satColumn, sunColumn; };
    const Case cases[] = {
        {1, true, false, 6, 5, 5},
        {1, false, false, 7, 5, 6},
        {1, true, true, 5, -1, -1},
        {0, true, false, 7, 6, 0},  // Sunday start: the weekend days are apart and stay whole
    };
    for (const Case& c : cases) {
        const WeekColumns w = ComputeWeekColumns(c.weekStart, c.compress, c.hide);
        // Weekday positions counted from the week start. With a Monday start (1), Saturday is
        // (6−1+7)%7 = 5 and Sunday is (7−1)%7 = 6. With a Sunday start (0), they are 6 and 0.
        const int sat = (6 - c.weekStart + 7) % 7, sun = (7 - c.weekStart) % 7;
        EXPECT_EQ(w.count, c.count);
        EXPECT_EQ(w.column[sat], c.satColumn);
        EXPECT_EQ(w.column[sun], c.sunColumn);
    }
    LayoutInput in = BoxInput(ViewKind::Month, At(2026, 3, 10), {});
    in.monthMode = true;
    in.options.monthHideWeekends = true;
    const Layout l = ComputeLayout(in);
    // With weekends hidden, six weeks of five weekdays give 30 cells.
    EXPECT_EQ(l.days.size(), 30u);  // six weeks of five days
    in.options.monthHideWeekends = false;
    in.options.monthCompressWeekends = true;
    const Layout c = ComputeLayout(in);
    // With compressed weekends, March 7 (Saturday) and March 8 (Sunday) share a column, with
    // Saturday stacked above Sunday.
    EXPECT_NEAR(CellOf(c, At(2026, 3, 7)).rect.left(), CellOf(c, At(2026, 3, 8)).rect.left(), 0.01);
    EXPECT_LT(CellOf(c, At(2026, 3, 7)).rect.top(), CellOf(c, At(2026, 3, 8)).rect.top());
}

// In the time grid, event 2 starts at 11:00, when event 0 ends, so it returns to lane 0 at the
// same top. Event 1 overlaps event 0 and goes one lane lower.
TEST(SchedulerLayout, TimeGridLanesAndHits) {
    LayoutInput in = BoxInput(ViewKind::TimeGrid, At(2026, 3, 2), {
        {At(2026, 3, 2, 9), At(2026, 3, 2, 11)},
        {At(2026, 3, 2, 10), At(2026, 3, 2, 12)},
        {At(2026, 3, 2, 11), At(2026, 3, 2, 13)},  // lane 0 again
    });
    // Seven days across 1680 pixels gives 240 pixels a day, which is 10 pixels an hour. So 9:00
    // lies 90 pixels from the left.
    in.size = QSizeF(7 * 240, 300);  // ten pixels an hour
    const Layout l = ComputeLayout(in);
    ASSERT_EQ(l.days.size(), 7u);
    const auto b0 = BoxesOf(l, 0)[0], b1 = BoxesOf(l, 1)[0], b2 = BoxesOf(l, 2)[0];
    EXPECT_NEAR(b0->rect.left(), 90, 0.01);
    EXPECT_NEAR(b0->rect.top(), b2->rect.top(), 0.01);
    EXPECT_GT(b1->rect.top(), b0->rect.top());
    // x = 240 + 140 + 6 is Tuesday at 14.6 hours, which is 14:36. The expected time is the start
    // of its slot, 14:30.
    const Hit h = HitTest(l, QPointF(24 * 10 + 14 * 10 + 6, l.content.top() + 100));  // Tuesday 14:36
    EXPECT_NEAR(h.time, At(2026, 3, 3, 14, 30), 1e-7);
    EXPECT_NEAR(h.day, At(2026, 3, 3), 1e-9);
    // The 9:00–11:00 box is 20 pixels long, so one pixel inside its right end is the finish edge.
    EXPECT_EQ(HitTest(l, QPointF(b0->rect.right() - 1, b0->rect.center().y())).part, Hit::FinishEdge);
}

// The year view lays out every day of 2026, 365 of them, in one row per month.
TEST(SchedulerLayout, YearRowsAndAllDayOnly) {
    LayoutInput in = BoxInput(ViewKind::Year, At(2026, 6, 15), {
        {At(2026, 3, 2, 9), At(2026, 3, 2, 10)},
        {At(2026, 3, 30), At(2026, 4, 2), true},  // crosses into April
    });
    in.size = QSizeF(1000, 700);
    const Layout l = ComputeLayout(in);
    EXPECT_EQ(l.days.size(), 365u);
    ASSERT_EQ(l.monthRows.size(), 12u);
    // March 2026 begins on a Sunday: the seventh column of a Monday week.
    const DayCell& mar1 = CellOf(l, At(2026, 3, 1));
    const DayCell& feb1 = CellOf(l, At(2026, 2, 1));
    // February 1 and March 1, 2026 both fall on a Sunday, so they sit in the same column, March
    // one row lower.
    EXPECT_NEAR(mar1.rect.left(), feb1.rect.left(), 0.01);  // February 2026 also starts on Sunday
    EXPECT_GT(mar1.rect.top(), feb1.rect.top());
    EXPECT_EQ(BoxesOf(l, 0).size(), 1u);
    // The all-day event from March 30 to April 2 crosses a month row, so it draws one bar in each
    // row.
    EXPECT_EQ(BoxesOf(l, 1).size(), 2u);  // a bar in March and one in April
    EXPECT_NEAR(HitTest(l, CellOf(l, At(2026, 7, 14)).rect.center()).day, At(2026, 7, 14), 1e-9);
    // With allDayEventsOnly set, the timed event gets no box, while the all-day bars remain.
    in.options.allDayEventsOnly = true;
    const Layout only = ComputeLayout(in);
    EXPECT_TRUE(BoxesOf(only, 0).empty());
    EXPECT_EQ(BoxesOf(only, 1).size(), 2u);
}

// For the Day view, ShownDays returns the selection sorted. For the Week view, the week start
// argument chooses Monday (1) or Sunday (0). The Month view gives the whole weeks of a selection
// that lies in one week, 7 days. The time grid covers the dates from the first to the last
// selected day inclusive, 3 days here. An empty selection gives no days.
TEST(SchedulerLayout, ShownDaysPerView) {
    const std::vector<TDateTime> sel{At(2026, 3, 5), At(2026, 3, 3)};
    EXPECT_EQ(ShownDays(ViewKind::Day, sel, 1, false), (std::vector<TDateTime>{At(2026, 3, 3), At(2026, 3, 5)}));
    EXPECT_NEAR(ShownDays(ViewKind::Week, sel, 1, false).front(), At(2026, 3, 2), 1e-9);
    EXPECT_NEAR(ShownDays(ViewKind::Week, sel, 0, false).front(), At(2026, 3, 1), 1e-9);
    EXPECT_EQ(ShownDays(ViewKind::Month, sel, 1, false).size(), 7u);  // the weeks of the selection
    EXPECT_EQ(ShownDays(ViewKind::TimeGrid, sel, 1, false).size(), 3u);
    EXPECT_TRUE(ShownDays(ViewKind::Day, {}, 1, false).empty());
}

}  // namespace layout_test
}  // namespace telvo::ui::scheduler
