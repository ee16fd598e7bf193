/*
 * Turns a LayoutInput into a Layout of rectangles for five view kinds, and answers point queries
 * against that Layout. ComputeLayout expands the selected days through ShownDays, then hands them
 * to one Layout* routine, which appends DayCells and EventBoxes to the shared output. The Week and
 * Month views fill day boxes through EventsPerDay and FillDayBox, while the Day, TimeGrid and Year
 * views pack spans into lanes with AssignLanes. HitTest reads only the Layout and relies on
 * EventBox order being paint order. Times are day-count doubles, compared with a 1e-9 tolerance so
 * a value a hair under midnight counts as that midnight.
 */
#include "calendar/ui/layout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace telvo::ui::scheduler {
namespace {

// Converts day fractions to minutes and back; minutes are the unit of every time axis below.
constexpr double kMinutesPerDay = 1440.0;

// The nudge makes 2.9999999999 count as day 3, and floor keeps days before zero rounding down
// rather than toward zero.
int64_t DayNumber(TDateTime t) { return static_cast<int64_t>(std::floor(t + 1e-9)); }

// The last day an event touches: one that ends at midnight ends the day before.
int64_t LastDayNumber(const LayoutEvent& e) {
    // Example: start 5.5 and finish 7.0 gives ceil(6.999...) - 1 = 6, so the event ends on day 6.
    // A finish of 7.25 gives 8 - 1 = 7.
    const int64_t first = DayNumber(e.start);
    // A zero-length or reversed event touches only its start day.
    if (e.finish <= e.start) return first;
    const int64_t last = static_cast<int64_t>(std::ceil(e.finish - 1e-9)) - 1;
    // The max covers finishes just past a midnight start: start 5.0 and finish 5.0000000001 gives
    // 4, which is raised back to 5.
    return std::max(first, last);
}

// The tolerance lets an event of exactly 24 hours count as spanning, even with rounding in its
// finish.
bool InDayArea(const LayoutEvent& e) { return e.allDay || e.finish - e.start >= 1.0 - 1e-9; }

bool IsWeekend(TDateTime day) {
    const int dow = DayOfWeek(day);  // 1 Sunday .. 7 Saturday
    return dow == 1 || dow == 7;
}

// Sorted event indices per shown day, for boxes that list a day's events.
std::vector<std::vector<int>> EventsPerDay(const std::vector<TDateTime>& days, const LayoutInput& in,
                                           bool (*accept)(const LayoutEvent&)) {
    // A day that appears twice maps to its last position.
    std::map<int64_t, size_t> column;
    for (size_t i = 0; i < days.size(); ++i) column[DayNumber(days[i])] = i;
    std::vector<std::vector<int>> out(days.size());
    // Returning here keeps begin() and rbegin() below from being read on an empty map.
    if (days.empty()) return out;
    // Clipping each event to the shown range keeps the inner loop short for long events. Days
    // inside the range that are not shown, such as hidden weekends, are skipped by the find.
    const int64_t lo = column.begin()->first, hi = column.rbegin()->first;
    for (size_t i = 0; i < in.events.size(); ++i) {
        const LayoutEvent& e = in.events[i];
        // A null filter accepts every event.
        if (accept && !accept(e)) continue;
        const int64_t a = std::max(DayNumber(e.start), lo), b = std::min(LastDayNumber(e), hi);
        for (int64_t d = a; d <= b; ++d) {
            auto it = column.find(d);
            if (it != column.end()) out[it->second].push_back(static_cast<int>(i));
        }
    }
    // Spanning and all-day events head the list, then by start.
    for (auto& list : out)
        std::stable_sort(list.begin(), list.end(), [&](int a, int b) {
            const LayoutEvent &x = in.events[a], &y = in.events[b];
            const bool dx = InDayArea(x), dy = InDayArea(y);
            // Spanning and all-day events sort before timed ones.
            if (dx != dy) return dx;
            if (x.start != y.start) return x.start < y.start;
            // On equal starts the longer event comes first.
            return x.finish > y.finish;
        });
    return out;
}

// A day box: caption line, then one line per event, "+N" for the rest.
void FillDayBox(Layout& out, DayCell& cell, const std::vector<int>& events, const LayoutInput& in) {
    const double lh = in.metrics.lineHeight;
    // The caption is one line tall but never taller than the cell.
    cell.header = QRectF(cell.rect.left(), cell.rect.top(), cell.rect.width(), std::min(lh, cell.rect.height()));
    const double top = cell.header.bottom() + 1;
    // Example: a 100 px cell with 18 px lines has an 18 px caption, event lines from 19 px down,
    // and 100 - 19 - 1 = 80 px left, so floor(80 / 18) = 4 lines. The max keeps a tiny cell at
    // zero.
    const int capacity = std::max(0, static_cast<int>(std::floor((cell.rect.bottom() - top - 1) / lh)));
    const int shown = std::min<int>(capacity, static_cast<int>(events.size()));
    const int64_t day = DayNumber(cell.date);
    for (int i = 0; i < shown; ++i) {
        const LayoutEvent& e = in.events[events[i]];
        EventBox b;
        b.event = events[i];
        b.day = cell.date;
        b.rect = QRectF(cell.rect.left() + 2, top + i * lh, cell.rect.width() - 4, lh - 1);
        b.allDayArea = InDayArea(e);
        // Continuation flags compare the event's first and last days with this cell's day, so a
        // multi-day event gets open ends in its middle cells.
        b.continuesBefore = DayNumber(e.start) < day;
        b.continuesAfter = LastDayNumber(e) > day;
        b.resizable = true;
        b.horizontal = true;
        out.events.push_back(b);
    }
    // The remainder is what "+N" reports; it is zero when every event fits.
    cell.hidden = static_cast<int>(events.size()) - shown;
    if (cell.hidden > 0) {
        // "+N" sits at the caption's right end, 40 px wide or half the caption if that is
        // narrower.
        const double w = std::min(40.0, cell.header.width() / 2);
        cell.more = QRectF(cell.header.right() - w, cell.header.top(), w, cell.header.height());
    }
}

void LayoutDay(const LayoutInput& in, const std::vector<TDateTime>& days, Layout& out) {
    const LayoutMetrics& m = in.metrics;
    const ViewOptions& o = in.options;
    const double width = in.size.width(), height = in.size.height();
    const double headerH = o.dayHeader ? m.lineHeight + 4 : 0;
    // At least one column, so an empty day list does not divide by zero.
    const size_t n = std::max<size_t>(days.size(), 1);
    const double colW = std::max(1.0, (width - m.rulerWidth) / n);

    // All-day area: lanes over the columns each spanning event covers.
    std::map<int64_t, int> column;
    for (size_t i = 0; i < days.size(); ++i) column[DayNumber(days[i])] = static_cast<int>(i);
    std::vector<int> areaEvents;
    std::vector<std::pair<double, double>> spans;
    if (o.allDayContainer && !days.empty()) {
        for (size_t i = 0; i < in.events.size(); ++i) {
            const LayoutEvent& e = in.events[i];
            if (!InDayArea(e)) continue;
            // lower_bound finds the first shown day on or after the start, and upper_bound finds
            // the first one after the last day. Equal iterators mean no shown day is covered, so
            // the event is skipped.
            auto a = column.lower_bound(DayNumber(e.start));
            auto b = column.upper_bound(LastDayNumber(e));
            if (a == b) continue;
            --b;
            areaEvents.push_back(static_cast<int>(i));
            // Spans are in column units, half open: [first column, last column + 1).
            spans.emplace_back(a->second, b->second + 1);
        }
    }
    int laneCount = 0;
    // With no spans, the lane count still comes back as 1.
    const std::vector<int> lanes = AssignLanes(spans, laneCount);
    int lines = 0;
    if (o.allDayContainer) {
        // Example: a 600 px height with 18 px lines gives 200 / 18 = 11 lines at most.
        const int most = std::max(1, static_cast<int>((height / 3) / m.lineHeight));
        // A fixed line count from the options overrides the events' needs; otherwise the lanes
        // used are clamped to 1..most.
        lines = o.allDayAreaLines > 0 ? o.allDayAreaLines : std::clamp(laneCount, 1, most);
    }
    // Without the container the area is zero height and the time area starts right under the
    // header.
    const double areaH = o.allDayContainer ? lines * m.lineHeight + 4 : 0;
    out.allDayArea = QRectF(m.rulerWidth, headerH, width - m.rulerWidth, areaH);
    const double contentTop = headerH + areaH;
    out.content = QRectF(m.rulerWidth, contentTop, width - m.rulerWidth, std::max(0.0, height - contentTop));
    out.ruler = QRectF(0, contentTop, m.rulerWidth, out.content.height());

    out.dayStart = o.workTimeOnly ? o.workStart : 0;
    out.dayFinish = o.workTimeOnly ? o.workFinish : 1;
    // An empty or reversed work range falls back to the whole day.
    if (out.dayFinish <= out.dayStart) out.dayStart = 0, out.dayFinish = 1;
    out.slotMinutes = std::max(1, o.slotMinutes);
    // Example: a 22 px slot of 30 minutes is 0.733 px per minute.
    out.pxPerMinute = m.slotHeight / out.slotMinutes;
    // A time area taller than the day's rows gives the rows its height: the
    // area ends with the day, never in the next one.
    const double dayMinutes = (out.dayFinish - out.dayStart) * kMinutesPerDay;
    // Example: a work range of 8 to 17 is 540 minutes, or 396 px at 0.733. A 500 px area then gets
    // 500 / 540 px per minute, so its bottom is exactly the work finish.
    if (out.content.height() > dayMinutes * out.pxPerMinute) out.pxPerMinute = out.content.height() / dayMinutes;
    // This is the fraction of a day the area shows at the current scale.
    const double visible = out.content.height() / out.pxPerMinute / kMinutesPerDay;
    // The default uses workStart even when only work time is not enforced.
    double top = in.topTime < 0 ? o.workStart : in.topTime;
    top = std::min(top, out.dayFinish - visible);
    // The max is applied last, so when more than the range is visible the top settles on dayStart.
    top = std::max(top, out.dayStart);
    out.topTime = top;
    out.bottomTime = std::min(top + visible, out.dayFinish);

    for (size_t i = 0; i < days.size(); ++i) {
        DayCell c;
        c.date = days[i];
        const double x = m.rulerWidth + i * colW;
        c.header = QRectF(x, 0, colW, headerH);
        // The cell spans from the header to the bottom, covering both the all-day area and the
        // time area, so HitTest finds a day anywhere in the column.
        c.rect = QRectF(x, headerH, colW, height - headerH);
        out.days.push_back(c);
    }

    for (size_t k = 0; k < areaEvents.size(); ++k) {
        const int a = static_cast<int>(spans[k].first), b = static_cast<int>(spans[k].second);
        const LayoutEvent& e = in.events[areaEvents[k]];
        // Spans in lanes past the area's lines are not drawn; each column they cover counts one
        // more hidden event.
        if (lanes[k] >= lines) {
            for (int c = a; c < b; ++c) ++out.days[c].hidden;
            continue;
        }
        EventBox box;
        box.event = areaEvents[k];
        box.day = days[a];
        box.rect = QRectF(m.rulerWidth + a * colW + 2, headerH + 2 + lanes[k] * m.lineHeight, (b - a) * colW - 4,
                          m.lineHeight - 1);
        box.allDayArea = true;
        box.resizable = true;
        box.horizontal = true;
        // The box starts open when the event began before the first shown day it covers, for
        // example on a day not in the view.
        box.continuesBefore = DayNumber(e.start) < DayNumber(days[a]);
        box.continuesAfter = LastDayNumber(e) > DayNumber(days[b - 1]);
        out.events.push_back(box);
    }
    for (DayCell& c : out.days)
        if (c.hidden > 0) {
            const double w = std::min(40.0, colW / 2);
            // In this view "+N" goes on the bottom line of the all-day area, at the column's
            // right.
            c.more = QRectF(c.header.right() - w, out.allDayArea.bottom() - m.lineHeight, w, m.lineHeight);
        }

    // Timed events per column: overlapping ones share the column's width.
    for (size_t i = 0; i < days.size(); ++i) {
        // d is the column's midnight; piece minutes are measured from it.
        const TDateTime d = std::floor(days[i] + 1e-9);
        const int64_t day = DayNumber(d);
        struct Piece { double from, to; int event; };
        std::vector<Piece> pieces;
        for (size_t k = 0; k < in.events.size(); ++k) {
            const LayoutEvent& e = in.events[k];
            if (InDayArea(e)) continue;
            // Only the days it overlaps: the slot a short one is stretched to
            // below must not carry it into the next day.
            if (day < DayNumber(e.start) || day > LastDayNumber(e)) continue;
            // Both values can fall outside 0..1440 for events crossing a midnight; they are
            // clipped below.
            double from = (e.start - d) * kMinutesPerDay, to = (e.finish - d) * kMinutesPerDay;
            // Short ones and instants take a whole slot, so their caption shows.
            to = std::max(to, from + out.slotMinutes);
            // The check comes after the stretch, so an instant late in the day still yields a
            // piece.
            if (to <= 0 || from >= kMinutesPerDay) continue;
            // Pieces are clipped to this day, so an event crossing midnight shows its part in each
            // column.
            pieces.push_back({std::max(from, 0.0), std::min(to, kMinutesPerDay), static_cast<int>(k)});
        }
        std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
            return a.from != b.from ? a.from < b.from : a.to > b.to;
        });
        // Each cluster is a run of pieces that overlap one another transitively. reach is the
        // furthest end seen so far, and a piece starting exactly at reach opens a new cluster.
        size_t begin = 0;
        while (begin < pieces.size()) {
            size_t end = begin + 1;
            double reach = pieces[begin].to;
            while (end < pieces.size() && pieces[end].from < reach) reach = std::max(reach, pieces[end++].to);
            std::vector<std::pair<double, double>> cluster;
            for (size_t p = begin; p < end; ++p) cluster.emplace_back(pieces[p].from, pieces[p].to);
            int count = 0;
            // Lanes are counted per cluster, so a lone event keeps the full width even if another
            // part of the day is crowded.
            const std::vector<int> lane = AssignLanes(cluster, count);
            // Example: a 200 px column with 3 lanes gives (200 - 8) / 3 = 64 px per lane.
            const double w = (colW - 8) / count;
            for (size_t p = begin; p < end; ++p) {
                const Piece& pc = pieces[p];
                const LayoutEvent& e = in.events[pc.event];
                EventBox box;
                box.event = pc.event;
                box.day = days[i];
                // y is measured from the scrolled top time, so pieces above or below the visible
                // range get rects outside content; HitTest ignores their outside parts.
                const double y0 = out.content.top() + (pc.from - top * kMinutesPerDay) * out.pxPerMinute;
                const double y1 = out.content.top() + (pc.to - top * kMinutesPerDay) * out.pxPerMinute;
                // The minimum height of 4 px keeps very short pieces visible and hittable.
                box.rect = QRectF(m.rulerWidth + i * colW + 6 + lane[p - begin] * w, y0, w - 1, std::max(4.0, y1 - y0 - 1));
                // Open ends are set against this column's midnight and the next one. horizontal
                // stays false, so resize edges are top and bottom.
                box.continuesBefore = e.start < d - 1e-9;
                box.continuesAfter = e.finish > d + 1 + 1e-9;
                box.resizable = true;
                out.events.push_back(box);
            }
            begin = end;
        }
    }
}

// days is taken by value because hidden weekends are removed from it here.
void LayoutWeek(const LayoutInput& in, std::vector<TDateTime> days, Layout& out) {
    const ViewOptions& o = in.options;
    if (o.weekHideWeekends)
        days.erase(std::remove_if(days.begin(), days.end(), IsWeekend), days.end());
    // Slots of one or two days: compressed Saturday and Sunday share one.
    std::vector<std::vector<TDateTime>> groups;
    for (size_t i = 0; i < days.size(); ++i) {
        // The pairing needs Saturday directly followed by Sunday in the list, as in a week
        // starting on Monday.
        if (o.weekCompressWeekends && i + 1 < days.size() && DayOfWeek(days[i]) == 7 && DayOfWeek(days[i + 1]) == 1) {
            groups.push_back({days[i], days[i + 1]});
            ++i;
        } else {
            groups.push_back({days[i]});
        }
    }
    const int cols = o.singleColumn ? 1 : 2;
    // Example: a week from Monday with compression gives 5 weekdays plus one Saturday/Sunday slot,
    // so 6 groups in 2 columns make 3 rows.
    const int rows = std::max(1, static_cast<int>((groups.size() + cols - 1) / cols));
    const double colW = in.size.width() / cols, rowH = in.size.height() / rows;
    // perDay follows the filtered days in order, and the group loop walks the same days in the
    // same order, so dayIndex stays aligned with it.
    const auto perDay = EventsPerDay(days, in, nullptr);
    size_t dayIndex = 0;
    for (size_t s = 0; s < groups.size(); ++s) {
        // Slots fill the first column top to bottom, then the second.
        const int col = static_cast<int>(s) / rows, row = static_cast<int>(s) % rows;
        const QRectF slot(col * colW, row * rowH, colW, rowH);
        // A two-day slot splits its height between the two days.
        const double part = slot.height() / groups[s].size();
        for (size_t k = 0; k < groups[s].size(); ++k) {
            DayCell c;
            c.date = groups[s][k];
            c.rect = QRectF(slot.left(), slot.top() + k * part, slot.width(), part);
            FillDayBox(out, c, perDay[dayIndex++], in);
            out.days.push_back(c);
        }
    }
}

void LayoutMonth(const LayoutInput& in, const std::vector<TDateTime>& days, Layout& out) {
    const ViewOptions& o = in.options;
    const WeekColumns wc = ComputeWeekColumns(o.weekStart, o.monthCompressWeekends, o.monthHideWeekends);
    const double headerH = in.metrics.lineHeight + 2;
    // ShownDays gives whole weeks for this view, so the size divides by 7.
    const int weeks = std::max<int>(1, static_cast<int>(days.size() / 7));
    const double colW = in.size.width() / wc.count;
    const double rowH = (in.size.height() - headerH) / weeks;
    // The ruler rect is reused as the strip for the weekday captions.
    out.ruler = QRectF(0, 0, in.size.width(), headerH);  // weekday captions
    int month = 0;
    // The middle of a grid built around one month always falls inside that month, since the
    // padding weeks add at most 6 days on each side.
    if (in.monthMode && !days.empty()) month = DecodeDate(days[days.size() / 2]).month;
    std::vector<TDateTime> kept;
    std::vector<QRectF> rects;
    for (size_t i = 0; i < days.size(); ++i) {
        // offset is the position in the week, which holds because the grid starts on a week's
        // first day.
        const int offset = static_cast<int>(i % 7), week = static_cast<int>(i / 7);
        const int col = wc.column[offset];
        // A negative column is a hidden weekend day; it gets no cell.
        if (col < 0) continue;
        QRectF r(col * colW, headerH + week * rowH, colW, rowH);
        if (wc.compressed && IsWeekend(days[i])) {
            const bool second = DayOfWeek(days[i]) == 1;  // Sunday under Saturday
            // In a shared weekend column, Saturday takes the top half and Sunday the bottom half.
            r = QRectF(r.left(), r.top() + (second ? rowH / 2 : 0), r.width(), rowH / 2);
        }
        kept.push_back(days[i]);
        rects.push_back(r);
    }
    // Event lists are built over the kept days only, so perDay[i] lines up with rects[i].
    const auto perDay = EventsPerDay(kept, in, nullptr);
    for (size_t i = 0; i < kept.size(); ++i) {
        DayCell c;
        c.date = kept[i];
        c.rect = rects[i];
        c.outside = in.monthMode && DecodeDate(kept[i]).month != month;
        FillDayBox(out, c, perDay[i], in);
        out.days.push_back(c);
    }
}

void LayoutTimeGrid(const LayoutInput& in, const std::vector<TDateTime>& days, Layout& out) {
    const LayoutMetrics& m = in.metrics;
    const double headerH = m.lineHeight + 2;
    const size_t n = std::max<size_t>(days.size(), 1);
    // The hour captions sit in a second strip below the day headers, and the events start under
    // both strips.
    out.ruler = QRectF(0, headerH, in.size.width(), headerH);  // hour captions
    out.content = QRectF(0, 2 * headerH, in.size.width(), std::max(0.0, in.size.height() - 2 * headerH));
    out.slotMinutes = std::max(1, in.options.slotMinutes);
    // The whole width covers all n days. Example: 840 px for 7 days is 840 / 10080 = 0.083 px per
    // minute.
    out.pxPerMinute = in.size.width() / (n * kMinutesPerDay);
    const TDateTime first = days.empty() ? 0 : std::floor(days.front() + 1e-9);
    const double colW = in.size.width() / n;
    for (size_t i = 0; i < days.size(); ++i) {
        DayCell c;
        c.date = days[i];
        c.header = QRectF(i * colW, 0, colW, headerH);
        c.rect = QRectF(i * colW, 0, colW, in.size.height());
        out.days.push_back(c);
    }
    const double total = n * kMinutesPerDay;
    std::vector<std::pair<double, double>> spans;
    std::vector<int> keys;
    for (size_t k = 0; k < in.events.size(); ++k) {
        const LayoutEvent& e = in.events[k];
        // Every event is placed here, all-day ones included, as a horizontal bar measured from the
        // first midnight.
        double from = (e.start - first) * kMinutesPerDay, to = (e.finish - first) * kMinutesPerDay;
        // Zero-length and reversed events get one slot so they show.
        if (to <= from) to = from + out.slotMinutes;
        if (to <= 0 || from >= total) continue;
        spans.emplace_back(std::max(from, 0.0), std::min(to, total));
        keys.push_back(static_cast<int>(k));
    }
    int count = 0;
    // A single lane packing runs across the whole range, so a lane is one row for every day.
    const std::vector<int> lanes = AssignLanes(spans, count);
    const double laneH = m.lineHeight + 2;
    const int capacity = std::max(0, static_cast<int>(out.content.height() / laneH));
    for (size_t k = 0; k < spans.size(); ++k) {
        const LayoutEvent& e = in.events[keys[k]];
        // The column is taken from the clipped start, and the min keeps the index in range.
        const size_t day = std::min(n - 1, static_cast<size_t>(spans[k].first / kMinutesPerDay));
        if (lanes[k] >= capacity) {
            // A bar that does not fit counts as hidden only on the day it starts in the grid.
            if (day < out.days.size()) ++out.days[day].hidden;
            continue;
        }
        EventBox b;
        b.event = keys[k];
        b.day = day < days.size() ? days[day] : first;
        b.rect = QRectF(spans[k].first * out.pxPerMinute, out.content.top() + lanes[k] * laneH,
                        std::max(3.0, (spans[k].second - spans[k].first) * out.pxPerMinute - 1), laneH - 2);
        b.resizable = true;
        b.horizontal = true;
        b.continuesBefore = e.start < first - 1e-9;
        // The bar is open at its right end when the event goes past the end of the grid.
        b.continuesAfter = e.finish > first + n + 1e-9;
        out.events.push_back(b);
    }
    for (DayCell& c : out.days)
        if (c.hidden > 0) c.more = QRectF(c.header.right() - 40, c.header.top(), 40, c.header.height());
}

void LayoutYear(const LayoutInput& in, const std::vector<TDateTime>& days, Layout& out) {
    const LayoutMetrics& m = in.metrics;
    const double captionW = 70, headerH = m.lineHeight + 2;
    constexpr int kColumns = 37;  // a month starting on the week's last day reaches 6 + 31
    const double colW = (in.size.width() - captionW) / kColumns;
    const double rowH = (in.size.height() - headerH) / 12;
    out.ruler = QRectF(captionW, 0, in.size.width() - captionW, headerH);  // weekday letters
    // Bars are 5 px lanes under a day-number strip that is at most half the row.
    const double laneH = 5, numberH = std::min(m.lineHeight, rowH / 2);
    // capacity is the number of 5 px lanes that fit below the number strip, and never less than
    // zero.
    const int capacity = std::max(0, static_cast<int>((rowH - numberH - 1) / laneH));
    const int year = days.empty() ? 2000 : DecodeDate(days.front()).year;
    for (int month = 1; month <= 12; ++month) {
        const TDateTime first = EncodeDate(year, month, 1);
        // This is the week position of the 1st. Example: with weekStart 1, a 1st whose DayOfWeek
        // is 1 (per the comment above) gives (1 - 1 - 1 + 7) % 7 = 6, the last column.
        const int offset = (DayOfWeek(first) - 1 - in.options.weekStart + 7) % 7;
        const double top = headerH + (month - 1) * rowH;
        out.monthRows.push_back(QRectF(captionW, top, in.size.width() - captionW, rowH));
        out.monthCaptions.push_back(QRectF(0, top, captionW, rowH));
        out.monthFirstDays.push_back(first);
        // firstCell marks where this month's cells start in out.days, so a day offset can index
        // them.
        const size_t firstCell = out.days.size();
        const int length = DaysInMonth(year, month);
        for (int d = 0; d < length; ++d) {
            DayCell c;
            c.date = first + d;
            c.rect = QRectF(captionW + (offset + d) * colW, top, colW, rowH);
            c.header = QRectF(c.rect.left(), top, colW, numberH);
            out.days.push_back(c);
        }
        // Each event a bar over its days in this month, in lanes.
        std::vector<std::pair<double, double>> spans;
        std::vector<int> keys;
        const int64_t lo = DayNumber(first), hi = lo + length - 1;
        for (size_t k = 0; k < in.events.size(); ++k) {
            const LayoutEvent& e = in.events[k];
            if (in.options.allDayEventsOnly && !e.allDay) continue;
            const int64_t a = std::max(DayNumber(e.start), lo), b = std::min(LastDayNumber(e), hi);
            if (a > b) continue;
            // Spans are day offsets in this month, half open, so bars break at month boundaries.
            spans.emplace_back(static_cast<double>(a - lo), static_cast<double>(b - lo + 1));
            keys.push_back(static_cast<int>(k));
        }
        int count = 0;
        const std::vector<int> lanes = AssignLanes(spans, count);
        for (size_t k = 0; k < spans.size(); ++k) {
            const int a = static_cast<int>(spans[k].first), b = static_cast<int>(spans[k].second);
            if (lanes[k] >= capacity) {
                for (int d = a; d < b; ++d) ++out.days[firstCell + d].hidden;
                continue;
            }
            const LayoutEvent& e = in.events[keys[k]];
            EventBox box;
            box.event = keys[k];
            box.day = first + a;
            // Year bars keep resizable false, so HitTest reports them only as Body.
            box.rect = QRectF(captionW + (offset + a) * colW + 1, top + numberH + lanes[k] * laneH, (b - a) * colW - 2,
                              laneH - 1);
            box.allDayArea = true;
            box.horizontal = true;
            box.continuesBefore = DayNumber(e.start) < lo + a;
            // b is exclusive, so lo + b is the day after the bar; an event reaching it continues
            // into the next month.
            box.continuesAfter = LastDayNumber(e) >= lo + b;
            out.events.push_back(box);
        }
    }
}

}  // namespace

// Packs intervals into the fewest lanes it can by first fit, and returns each interval's lane in
// input order.
std::vector<int> AssignLanes(const std::vector<std::pair<double, double>>& intervals, int& laneCount) {
    std::vector<int> order(intervals.size());
    std::iota(order.begin(), order.end(), 0);
    // Intervals are placed by start, and on equal starts the longer one first; stable_sort keeps
    // input order for identical intervals.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (intervals[a].first != intervals[b].first) return intervals[a].first < intervals[b].first;
        return intervals[a].second > intervals[b].second;
    });
    std::vector<int> lane(intervals.size(), 0);
    std::vector<double> ends;
    for (int i : order) {
        size_t l = 0;
        while (l < ends.size() && ends[l] > intervals[i].first + 1e-9) ++l;
        if (l == ends.size()) ends.push_back(0);
        ends[l] = intervals[i].second;
        lane[i] = static_cast<int>(l);
    }
    // The count is at least 1 even for no intervals, which keeps callers that divide by it safe.
    laneCount = std::max<int>(1, static_cast<int>(ends.size()));
    return lane;
}

WeekColumns ComputeWeekColumns(int weekStart, bool compress, bool hide) {
    WeekColumns w;
    // These are the Saturday and Sunday offsets counted from weekStart (0 Sunday). Example:
    // weekStart 1 gives sat 5 and sun 6; weekStart 0 gives 6 and 0.
    const int sat = (6 - weekStart + 7) % 7, sun = (7 - weekStart) % 7;
    // Weekends share a column only when Sunday directly follows Saturday in the week, and hiding
    // them wins over compressing them.
    w.compressed = !hide && compress && sun == sat + 1;
    int next = 0;
    for (int i = 0; i < 7; ++i) {
        if (hide && (i == sat || i == sun)) {
            w.column[i] = -1;
        } else if (w.compressed && i == sun) {
            // When compressed, sat is less than sun, so Saturday's column is already set when
            // Sunday reuses it.
            w.column[i] = w.column[sat];
        } else {
            w.column[i] = next++;
        }
    }
    // The count is 7 normally, 6 when compressed and 5 when hidden.
    w.count = next;
    return w;
}

TDateTime WeekStartOf(TDateTime date, int weekStart) {
    const TDateTime d = std::floor(date + 1e-9);
    // Example: a day whose DayOfWeek is 4, with weekStart 1, goes back (4 - 1 - 1 + 7) % 7 = 2
    // days.
    return d - ((DayOfWeek(d) - 1 - weekStart + 7) % 7);
}

std::vector<TDateTime> ShownDays(ViewKind kind, const std::vector<TDateTime>& selected, int weekStart,
                                 bool monthMode) {
    std::vector<TDateTime> sel;
    // Selections are reduced to unique, sorted midnights before any range is built.
    for (TDateTime d : selected) sel.push_back(std::floor(d + 1e-9));
    std::sort(sel.begin(), sel.end());
    sel.erase(std::unique(sel.begin(), sel.end()), sel.end());
    // No selection gives no days; each layout routine then produces no day cells.
    if (sel.empty()) return {};
    std::vector<TDateTime> out;
    switch (kind) {
    case ViewKind::Day:
        return sel;
    case ViewKind::Week:
        // The week holds the earliest selected day; later selections are ignored.
        for (int i = 0; i < 7; ++i) out.push_back(WeekStartOf(sel.front(), weekStart) + i);
        return out;
    case ViewKind::Month: {
        // Without monthMode, the grid is the whole weeks from the first selected day's week to the
        // last one's. With it, the grid is the whole weeks of the first selected day's month.
        TDateTime from = WeekStartOf(sel.front(), weekStart), to = WeekStartOf(sel.back(), weekStart) + 6;
        if (monthMode) {
            const DateParts p = DecodeDate(sel.front());
            from = WeekStartOf(EncodeDate(p.year, p.month, 1), weekStart);
            to = WeekStartOf(EncodeDate(p.year, p.month, DaysInMonth(p.year, p.month)), weekStart) + 6;
        }
        // The tolerance keeps the last day in the grid despite rounding in d.
        for (TDateTime d = from; d <= to + 1e-9; d += 1) out.push_back(d);
        return out;
    }
    case ViewKind::TimeGrid: {
        // Several days give the range from the first to the last; a single day gives a week from
        // it.
        const TDateTime to = sel.size() > 1 ? sel.back() : sel.front() + 6;
        for (TDateTime d = sel.front(); d <= to + 1e-9; d += 1) out.push_back(d);
        return out;
    }
    case ViewKind::Year: {
        // The year is the earliest selected day's year, whatever else was chosen.
        const int y = DecodeDate(sel.front()).year;
        for (TDateTime d = EncodeDate(y, 1, 1); d < EncodeDate(y + 1, 1, 1) - 1e-9; d += 1) out.push_back(d);
        return out;
    }
    }
    return out;
}

Layout ComputeLayout(const LayoutInput& in) {
    Layout out;
    out.kind = in.kind;
    out.bounds = QRectF(QPointF(0, 0), in.size);
    out.edge = in.metrics.edge;
    // Every view works from these expanded days, not from the raw selection.
    const std::vector<TDateTime> days = ShownDays(in.kind, in.days, in.options.weekStart, in.monthMode);
    switch (in.kind) {
    case ViewKind::Day: LayoutDay(in, days, out); break;
    case ViewKind::Week: LayoutWeek(in, days, out); break;
    case ViewKind::Month: LayoutMonth(in, days, out); break;
    case ViewKind::TimeGrid: LayoutTimeGrid(in, days, out); break;
    case ViewKind::Year: LayoutYear(in, days, out); break;
    }
    return out;
}

Hit HitTest(const Layout& l, QPointF p) {
    Hit h;
    // A point outside the bounds gives the default Hit, with no day and event -1.
    if (!l.bounds.contains(p)) return h;
    // The day and moment under the point.
    for (const DayCell& c : l.days) {
        // The first cell containing the point wins, and its date stands as the time until a time
        // area refines it.
        if (!c.rect.contains(p) && !c.header.contains(p)) continue;
        h.onDay = true;
        h.day = c.date;
        h.time = c.date;
        // "+N" is checked before the header because in day boxes it lies inside the header.
        if (!c.more.isEmpty() && c.more.contains(p)) h.part = Hit::More;
        else if (c.header.contains(p)) h.part = Hit::Header;
        break;
    }
    if (l.kind == ViewKind::Day && l.content.contains(p) && h.onDay) {
        // The bottom edge is the end of the day, in its last slot.
        const double minutes = std::min(l.topTime * kMinutesPerDay + (p.y() - l.content.top()) / l.pxPerMinute,
                                        l.dayFinish * kMinutesPerDay - 1e-6);
        const double slot = std::floor(minutes / l.slotMinutes) * l.slotMinutes;
        h.time = std::floor(h.day + 1e-9) + slot / kMinutesPerDay;
        h.hasTime = true;
        h.part = Hit::None;
    } else if (l.kind == ViewKind::TimeGrid && l.content.contains(p) && !l.days.empty()) {
        // The time comes from x alone, capped just before the grid's end, and the day is then
        // taken from that time.
        const double minutes = std::min((p.x() - l.content.left()) / l.pxPerMinute, l.days.size() * kMinutesPerDay - 1e-6);
        const double slot = std::floor(minutes / l.slotMinutes) * l.slotMinutes;
        h.time = std::floor(l.days.front().date + 1e-9) + slot / kMinutesPerDay;
        h.day = std::floor(h.time + 1e-9);
        h.onDay = true;
        h.hasTime = true;
        h.part = Hit::None;
    }
    // A point on "+N" returns before events are checked, so a box under it is not picked.
    if (h.part == Hit::More) return h;
    // The walk goes backward so the box painted last, on top, is found first.
    for (size_t i = l.events.size(); i-- > 0;) {
        const EventBox& b = l.events[i];
        if (!b.rect.contains(p)) continue;
        const bool timed = l.kind == ViewKind::Day && !b.allDayArea;
        // Timed boxes can reach past the time area when scrolled; the parts outside it do not
        // count.
        if (timed && !l.content.contains(p)) continue;
        h.event = b.event;
        h.box = static_cast<int>(i);
        h.part = Hit::Body;
        // Edges only where the box leaves a body between them at least as
        // wide as an edge: a narrow box is all body, so a drag moves it.
        const double length = b.horizontal ? b.rect.width() : b.rect.height();
        // Example: with a 4 px edge, a 12 px box has edges, while an 11 px one is all body.
        if (b.resizable && length >= 3 * l.edge) {
            const double e = l.edge;
            if (b.horizontal) {
                // An open end gets no edge, because the event's real start lies outside this box.
                if (!b.continuesBefore && p.x() < b.rect.left() + e) h.part = Hit::StartEdge;
                else if (!b.continuesAfter && p.x() > b.rect.right() - e) h.part = Hit::FinishEdge;
            } else {
                if (!b.continuesBefore && p.y() < b.rect.top() + e) h.part = Hit::StartEdge;
                else if (!b.continuesAfter && p.y() > b.rect.bottom() - e) h.part = Hit::FinishEdge;
            }
        }
        break;
    }
    return h;
}

}  // namespace telvo::ui::scheduler
