#pragma once
// Geometry of the scheduler views, apart from any painting: where each day,
// time slot and event sits, and what lies under a point. The widgets paint
// a Layout and answer mouse events through HitTest, so both are tested
// without a display.
//
//   LayoutInput in{ViewKind::Day, {day}, events, options, QSizeF(800, 600)};
//   Layout l = ComputeLayout(in);
//   Hit h = HitTest(l, QPointF(120, 300));   // h.day, h.time, h.event

#include <QRectF>
#include <QSizeF>
#include <string>
#include <vector>

#include "common/datetime.h"

namespace telvo::ui::scheduler {

enum class ViewKind { Day, Week, Month, TimeGrid, Year };

// What GoToDate shows around a date.
enum class DateMode { Day, Week, Month };

struct ViewOptions {
    // Day view.
    int allDayAreaLines = 0;  // 0: as many as the events need, at most a third of the height
    bool allDayContainer = true;
    bool dayHeader = true;
    bool workTimeOnly = false;
    bool minutesOnRuler = false;
    bool eventShadows = true;
    TDateTime workStart = 8.0 / 24.0;
    TDateTime workFinish = 17.0 / 24.0;
    int slotMinutes = 30;
    // Week view.
    bool singleColumn = false;
    bool weekCompressWeekends = true;
    bool weekHideWeekends = false;
    // Weeks and month views.
    bool monthCompressWeekends = true;
    bool monthHideWeekends = false;
    // Year view.
    bool allDayEventsOnly = false;
    // 0 Sunday .. 6 Saturday.
    int weekStart = 1;
};

// One entry to lay out; `key` is the caller's index of it. Its times are
// on the linear line (ToLinear), so that they follow each other before
// 1899-12-30 too; days are midnights, the same on either.
struct LayoutEvent {
    TDateTime start = 0;
    TDateTime finish = 0;
    bool allDay = false;
    int key = 0;
};

struct LayoutMetrics {
    double lineHeight = 18;   // an event line and a header line
    double slotHeight = 22;   // a time slot of the day view
    double rulerWidth = 56;
    double edge = 4;          // grab width of a resize edge
};

struct LayoutInput {
    ViewKind kind = ViewKind::Day;
    std::vector<TDateTime> days;  // the selected days, any order
    std::vector<LayoutEvent> events;
    ViewOptions options;
    QSizeF size{800, 600};
    LayoutMetrics metrics;
    // Day view: the time of day at the top of the time area (scrolled).
    TDateTime topTime = -1;  // -1: the work start
    // Month view: the month shown (any day of it); otherwise the weeks of the days.
    bool monthMode = false;
};

struct DayCell {
    TDateTime date = 0;
    QRectF rect;     // the whole cell (day view: the column below the header)
    QRectF header;   // date caption
    int hidden = 0;  // events that did not fit: drawn as "+N"
    QRectF more;     // where "+N" is drawn
    bool outside = false;  // a day of the neighbouring month in month mode
};

struct EventBox {
    int event = 0;  // index into LayoutInput::events
    TDateTime day = 0;
    QRectF rect;
    bool allDayArea = false;   // in the day view's all-day area or a day box line
    bool continuesBefore = false;
    bool continuesAfter = false;
    bool resizable = false;    // edges can be dragged (not in the year view) where the box is
                               // three edges long; a shorter one is all body
    bool horizontal = false;   // edges are left and right (all but timed day view boxes)
};

struct Layout {
    ViewKind kind = ViewKind::Day;
    QRectF bounds;
    std::vector<DayCell> days;
    std::vector<EventBox> events;  // paint order: later ones on top
    // Day and time grid views: the time axis.
    QRectF ruler;        // day view: the time ruler; time grid: the hour captions
    QRectF content;      // the time area
    QRectF allDayArea;
    // Time of day at content top and bottom; the bottom is never past
    // dayFinish: a time area taller than the day stretches its slots.
    TDateTime topTime = 0, bottomTime = 1;
    TDateTime dayStart = 0, dayFinish = 1;  // time of day range that can be scrolled to
    double pxPerMinute = 1;
    int slotMinutes = 30;
    // Year view: one rect per month row, caption rects beside them.
    std::vector<QRectF> monthRows;
    std::vector<QRectF> monthCaptions;
    std::vector<TDateTime> monthFirstDays;
    double edge = 4;  // grab width of a resize edge
};

struct Hit {
    enum Part { None, Body, StartEdge, FinishEdge, More, Header };
    bool onDay = false;
    TDateTime day = 0;
    // The moment under the point, on the linear line (FromLinear gives the
    // time): a slot of the day view or time grid, the day itself in day boxes.
    double time = 0;
    bool hasTime = false;  // the point is in a time area
    int event = -1;        // index into LayoutInput::events, -1: none
    int box = -1;          // index into Layout::events
    Part part = None;
};

Layout ComputeLayout(const LayoutInput& in);
Hit HitTest(const Layout& layout, QPointF point);

// Greedy lanes for intervals: lane of each interval (in input order) so that
// intervals sharing a lane never overlap; the lane count comes back too.
// An interval ends where the next may start.
std::vector<int> AssignLanes(const std::vector<std::pair<double, double>>& intervals, int& laneCount);

// The day columns of one week in a view that compresses or hides weekends:
// column index per weekday offset (0 = the week's first day), -1 hidden,
// and the column count. Compressed Saturday and Sunday share a column.
struct WeekColumns {
    int column[7];
    int count = 7;
    bool compressed = false;
};
WeekColumns ComputeWeekColumns(int weekStart, bool compress, bool hide);

// The first day of the week holding `date`.
TDateTime WeekStartOf(TDateTime date, int weekStart);
// Days shown by a view for the selected days (sorted, whole days).
std::vector<TDateTime> ShownDays(ViewKind kind, const std::vector<TDateTime>& selected, int weekStart,
                                 bool monthMode);

}  // namespace telvo::ui::scheduler
