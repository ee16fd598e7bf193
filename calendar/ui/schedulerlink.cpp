/*
 * Paginates and paints a scheduler store's events for printing. pageCount and paintPage are the
 * PrintContent entry points; both re-run Paginate when the body size changes, when the store has
 * reported a change, or after the period or style was set. Paginate cuts the period into day
 * ranges by style, has Refresh load one cached event list over all pages with a week's margin, and
 * for the time line splits each range into pages of event rows. paintPage draws the title and its
 * rule, then hands the area below to the painter of the style. Everything is measured in points,
 * and fonts are rescaled to the painter's device resolution before drawing.
 */
#include "calendar/ui/schedulerlink.h"

#include <QApplication>
#include <QDate>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <set>

#include "calendar/ui/gotodate.h"
#include "calendar/ui/view.h"

namespace telvo::ui::print {

using namespace telvo::calendar;
using scheduler::ComputeLayout;
using scheduler::DayCell;
using scheduler::EventBox;
using scheduler::Layout;
using scheduler::LayoutEvent;
using scheduler::LayoutInput;
using scheduler::ViewKind;

namespace {

constexpr double kMinutesPerDay = 1440.0;
// One second as a fraction of a day; Refresh subtracts it so the loaded range ends just before a
// midnight instead of taking in the following day.
constexpr double kSecond = 1.0 / 86400.0;

// The day of a time (a hair below midnight is the day after), before
// 1899-12-30 too.
TDateTime Day(TDateTime t) { return std::floor(ToLinear(t) + 1e-9); }

// Events the views put in the day area rather than on the time axis.
bool DayAreaEvent(const TSchedulerListEntry& e) {
    // An event lasting at least a full day counts even when it is not flagged all-day; the 1e-9
    // lets a span computed a hair under 1.0 still count.
    return e.AllDayEvent() || DaysBetween(e.Start(), e.Finish()) >= 1.0 - 1e-9;
}

// An entry as the layout takes it: times on the linear line.
LayoutEvent LaidOut(const TSchedulerListEntry& e, int index) {
    // The index is the entry's position in the caller's entries vector; the painters read it back
    // from EventBox::event to find the entry again.
    return {ToLinear(e.Start()), ToLinear(e.Finish()), e.AllDayEvent(), index};
}

// Metrics in points whatever the screen: a 72 dpi device measures the font.
QFontMetricsF PointMetrics(const QFont& font) {
    // A function-local static, built on the first call and shared by every later one; the 1x1
    // image serves only as a paint device whose resolution the metrics use.
    static QImage device = [] {
        QImage img(1, 1, QImage::Format_RGB32);
        img.setDotsPerMeterX(2835);  // 72 dpi
        img.setDotsPerMeterY(2835);
        return img;
    }();
    return QFontMetricsF(font, &device);
}

// The painter's units are points; its device may have any resolution, and
// a font's point size is taken at that resolution before the transform.
QFont DeviceFont(const QFont& font, const QPainter& p, double scale = 1.0, bool bold = false) {
    QFont f(font);
    const int dpi = p.device() ? p.device()->logicalDpiY() : 72;
    // Without a device, 72 dpi is assumed and the size is unchanged. Example: 10 pt on a 600 dpi
    // device becomes 10 * 72 / 600 = 1.2, and the painter's point transform brings it back to 10
    // pt on paper. The max(1.0, ...) covers fonts sized in pixels, whose pointSizeF is -1, and
    // max(1, dpi) keeps the division away from zero.
    f.setPointSizeF(std::max(1.0, font.pointSizeF()) * scale * 72.0 / std::max(1, dpi));
    f.setBold(bold);
    return f;
}

// The font's height in points plus 3 of padding, rounded up so rows fall on whole points: a height
// of 11.2 gives ceil(14.2) = 15.
double LineHeight(const QFont& font) { return std::ceil(PointMetrics(font).height() + 3); }

QString LongDate(TDateTime day) { return QLocale().toString(scheduler::ToQDate(day), "dddd, d MMMM yyyy"); }
QString ShortDate(TDateTime day) { return QLocale().toString(scheduler::ToQDate(day), "d MMMM yyyy"); }
QString TimeOf(TDateTime t) { return scheduler::ShortTimeText(t); }

QString Range(TDateTime first, TDateTime last) {
    // Two ends on the same day give one long date; otherwise two short dates joined by an en dash.
    if (Day(first) == Day(last)) return LongDate(first);
    return ShortDate(first) + QString::fromUtf8(" \u2013 ") + ShortDate(last);
}

const QColor kGrid(150, 150, 150);
const QColor kHeader(228, 228, 228);
const QColor kHoliday(255, 222, 222);

void DrawElided(QPainter& p, const QRectF& r, int flags, const QString& text, Qt::TextElideMode mode = Qt::ElideRight) {
    // Elision measures with the painter's current font, so callers set the font first; a negative
    // width counts as zero, and the single-line flag keeps text from wrapping out of the rect.
    p.drawText(r, flags | Qt::TextSingleLine, p.fontMetrics().elidedText(text, mode, static_cast<int>(std::max(0.0, r.width()))));
}

// Time line: the narrowest day column, and the share of the width the
// event captions take.
constexpr double kMinDayWidth = 18;
// Paginate and PaintTimeLine both take the caption share off the width the same way, so the day
// ranges cut into pages fit the columns later drawn.
constexpr double kCaptionShare = 0.35;

// A font of the content at another size, for measuring in points.
QFont Scaled(const QFont& font, double scale, bool bold) {
    // Unlike DeviceFont, this keeps the size in points, as PointMetrics needs because it measures
    // at 72 dpi.
    QFont f(font);
    f.setPointSizeF(std::max(1.0, font.pointSizeF()) * scale);
    f.setBold(bold);
    return f;
}

}  // namespace

SchedulerLink::SchedulerLink() : list_(std::make_unique<TSchedulerCachedEventList>()) {
    // Monthly pages give each weekday its own column unless the caller changes this.
    Options.monthCompressWeekends = false;
    Font = printFont(QApplication::font(), 8);
}

SchedulerLink::~SchedulerLink() {
    // Unregisters so the store holds no pointer to a destroyed listener.
    if (store_) store_->RemoveListener(this);
}

void SchedulerLink::SetStorage(TCustomSchedulerStorage* store) {
    // Setting the same store again changes nothing and keeps the cached list.
    if (store_ == store) return;
    if (store_) store_->RemoveListener(this);
    // A fresh list is made before switching so no cached entry of the old store survives; dirty_
    // makes Refresh reload even when its range is unchanged, and paginated_ makes the next
    // pageCount or paintPage repaginate.
    list_ = std::make_unique<TSchedulerCachedEventList>();
    store_ = store;
    if (store_) store_->AddListener(this);
    dirty_ = true;
    paginated_ = false;
}

void SchedulerLink::StoreRemoved(TCustomSchedulerStorage*) {
    // The store is being destroyed, so the pointer is dropped without RemoveListener, and the list
    // is emptied so no entry points into it.
    store_ = nullptr;
    list_ = std::make_unique<TSchedulerCachedEventList>();
    dirty_ = true;
    paginated_ = false;
}

void SchedulerLink::SetPeriod(TDateTime first, TDateTime last) {
    // Both ends become whole days, earlier first: 3.75 and 1.2 give first 1 and last 3.
    first_ = Day(Sooner(first, last));
    last_ = Day(Later(first, last));
    paginated_ = false;
}

bool SchedulerLink::SetStyle(SchedulerPrintStyle style) {
    // Details, Memo and Trifold return false and leave style_ as it was; any other style resets
    // pagination.
    switch (style) {
    case SchedulerPrintStyle::Details:
    case SchedulerPrintStyle::Memo:
    case SchedulerPrintStyle::Trifold: return false;
    default: break;
    }
    style_ = style;
    paginated_ = false;
    return true;
}

std::pair<TDateTime, TDateTime> SchedulerLink::PageDays(int index) const {
    // An out-of-range index gives {0, -1}, a range whose last day is before its first.
    if (index < 0 || index >= static_cast<int>(pages_.size())) return {0, -1};
    return {pages_[index].first, pages_[index].last};
}

void SchedulerLink::Refresh() {
    // The entries of every page, with a week either side for the weeks a
    // month page shows around its month.
    const TDateTime from = pages_.front().first - 7, to = pages_.back().last + 8 - kSecond;
    // pages_ must not be empty, which Paginate ensures before calling. Example: pages from day 10
    // to day 40 load from day 3 to the last second of day 47. When the range and store are
    // unchanged, a repagination for a new body size keeps the loaded list.
    if (!dirty_ && from == listFirst_ && to == listLast_) return;
    dirty_ = false;
    listFirst_ = from;
    listLast_ = to;
    // Replacing the list destroys its entries, so pointers from an earlier EntriesIn must not be
    // held across this call.
    list_ = std::make_unique<TSchedulerCachedEventList>();
    if (store_) list_->Refresh(store_, from, to);
}

std::vector<const TSchedulerListEntry*> SchedulerLink::EntriesIn(TDateTime first, TDateTime last) const {
    std::vector<const TSchedulerListEntry*> out;
    // end is the midnight after last, so the whole of last's day is covered.
    const TDateTime end = Day(last) + 1;
    for (const TSchedulerListEntry* e : list_->VisibleEvents()) {
        const double s = ToLinear(e->Start()), f = ToLinear(e->Finish());
        // Kept when it starts before that midnight and either ends after first, or has no length
        // and starts at or after first; a zero-length entry at first (s == f == first) is thus
        // kept, which f > first alone would drop.
        if (s < end && (f > first || (f <= s && s >= first))) out.push_back(e);
    }
    // By start, then the later finish first for equal starts, so longer events lead; stable, so
    // full ties keep the list's order.
    std::stable_sort(out.begin(), out.end(), [](const TSchedulerListEntry* a, const TSchedulerListEntry* b) {
        return a->Start() != b->Start() ? Earlier(a->Start(), b->Start()) : Earlier(b->Finish(), a->Finish());
    });
    return out;
}

QString SchedulerLink::DisplayText(const TSchedulerListEntry& e) const {
    return scheduler::EventDisplayText(e, OnGetEventDisplayText);
}

void SchedulerLink::Paginate(const QSizeF& body) {
    pages_.clear();
    body_ = body;
    paginated_ = true;
    const int weekStart = Options.weekStart;
    switch (style_) {
    case SchedulerPrintStyle::Daily:
        // Daily: one page per day; the 1e-9 tolerance keeps last_ itself when the sum lands a hair
        // above it.
        for (TDateTime d = first_; d <= last_ + 1e-9; d += 1) pages_.push_back({d, d});
        break;
    case SchedulerPrintStyle::Weekly:
        // Weekly: starts at the week holding first_ under the chosen week start, so the first page
        // can begin before the period.
        for (TDateTime w = scheduler::WeekStartOf(first_, weekStart); w <= last_ + 1e-9; w += 7)
            pages_.push_back({w, w + 6});
        break;
    case SchedulerPrintStyle::Monthly: {
        DateParts p = DecodeDate(first_);
        // Monthly: from the first of first_'s month, one page per calendar month until a month
        // starts after last_; a page always ends on its month's last day, even past last_.
        for (TDateTime m = EncodeDate(p.year, p.month, 1); m <= last_ + 1e-9;) {
            p = DecodeDate(m);
            const TDateTime end = m + DaysInMonth(p.year, p.month) - 1;
            pages_.push_back({m, end});
            m = end + 1;
        }
        break;
    }
    case SchedulerPrintStyle::Yearly:
        // Yearly: whole calendar years from first_'s year to last_'s.
        for (int y = DecodeDate(first_).year; y <= DecodeDate(last_).year; ++y)
            pages_.push_back({EncodeDate(y, 1, 1), EncodeDate(y + 1, 1, 1) - 1});
        break;
    case SchedulerPrintStyle::TimeLine: {
        // Day columns first: the whole period when its days fit the width,
        // else whole weeks at a time.
        const double caption = std::floor(body.width() * kCaptionShare);
        const int fit = std::max(1, static_cast<int>((body.width() - caption) / kMinDayWidth));
        const int days = static_cast<int>(std::lround(last_ - first_)) + 1;
        // Example: width 500 gives a caption of 175 and room for (500 - 175) / 18 = 18 columns. A
        // 10-day period fits on one page; a 30-day one is cut into 14-day chunks (18 rounded down
        // to whole weeks), giving pages of 14, 14 and 2 days. With room for fewer than 7 days,
        // chunks take as many days as fit.
        const int chunk = days <= fit ? days : (fit >= 7 ? fit / 7 * 7 : fit);
        for (TDateTime d = first_; d <= last_ + 1e-9; d += chunk)
            pages_.push_back({d, std::min(last_, d + chunk - 1)});
        break;
    }
    default: break;
    }
    // Keeps at least one page, which Refresh's front() and back() rely on.
    if (pages_.empty()) pages_.push_back({first_, last_});
    // Loaded before the time-line split, which counts each range's entries.
    Refresh();
    if (style_ != SchedulerPrintStyle::TimeLine) return;
    // Then the event rows of each day range, continued on as many pages as
    // they need.
    std::vector<Page> split;
    for (const Page& page : pages_) {
        const int rows = static_cast<int>(EntriesIn(page.first, page.last).size());
        const int per = TimeLineRowsPerPage(page, body);
        int from = 0;
        // A do-while, so a range without events still gets one page with rows 0 to 0. Example: 25
        // events at 10 rows a page give rows 0-10, 10-20 and 20-25.
        do {
            split.push_back({page.first, page.last, from, std::min(rows, from + per)});
            from += per;
        } while (from < rows);
    }
    pages_ = std::move(split);
}

// The title's bold line at 1.5 times the font, plus 4 points for the rule paintPage draws beneath
// it.
double SchedulerLink::TitleHeight() const { return LineHeight(Scaled(Font, 1.5, true)) + 4; }

int SchedulerLink::TimeLineHeaderLines(const Page& page) const {
    // Two lines when any day of the page has a holiday, so the names get their own line under the
    // dates.
    for (TDateTime d = page.first; d <= page.last + 1e-9; d += 1)
        if (!scheduler::HolidayNames(store_, d).isEmpty()) return 2;
    return 1;
}

int SchedulerLink::TimeLineRowsPerPage(const Page& page, const QSizeF& body) const {
    const double line = LineHeight(Font);
    const double free = body.height() - TitleHeight() - TimeLineHeaderLines(page) * line;
    // At least one row even when title and header fill the body, so Paginate always moves on.
    // Example: height 600, title 25, one 15-point header line: (600 - 25 - 15) / 15 = 37 rows.
    return std::max(1, static_cast<int>(free / line));
}

int SchedulerLink::pageCount(const QSizeF& body) {
    // The body size is compared too, since the time line's columns and rows depend on it.
    if (!paginated_ || dirty_ || body != body_) Paginate(body);
    return static_cast<int>(pages_.size());
}

QString SchedulerLink::TitleOf(const Page& page) const {
    switch (style_) {
    case SchedulerPrintStyle::Daily: {
        // Daily titles add the day's holiday names after the long date.
        const QStringList holidays = scheduler::HolidayNames(store_, page.first);
        return holidays.isEmpty() ? LongDate(page.first)
                                  : LongDate(page.first) + QString::fromUtf8(" \u2013 ") + holidays.join(", ");
    }
    case SchedulerPrintStyle::Monthly: return QLocale().toString(scheduler::ToQDate(page.first), "MMMM yyyy");
    case SchedulerPrintStyle::Yearly: return QString::number(DecodeDate(page.first).year);
    default: return Range(page.first, page.last);
    }
}

void SchedulerLink::paintPage(QPainter& p, int index, const QRectF& body) {
    if (!paginated_ || dirty_ || body.size() != body_) Paginate(body.size());
    // An index outside the pages draws nothing.
    if (index < 0 || index >= static_cast<int>(pages_.size())) return;
    const Page& page = pages_[static_cast<size_t>(index)];
    p.save();
    // Clipped to the body so nothing spills into the margins; save and restore keep the clip and
    // fonts from reaching the caller.
    p.setClipRect(body, Qt::IntersectClip);
    const double titleH = TitleHeight();
    p.setPen(Qt::black);
    // The same scale and weight TitleHeight measured with, here at the device's resolution.
    p.setFont(DeviceFont(Font, p, 1.5, true));
    DrawElided(p, QRectF(body.left(), body.top(), body.width(), titleH - 4), Qt::AlignLeft | Qt::AlignVCenter,
               TitleOf(page));
    p.setPen(QPen(Qt::black, 0.8));
    p.drawLine(QPointF(body.left(), body.top() + titleH - 2), QPointF(body.right(), body.top() + titleH - 2));
    p.setFont(DeviceFont(Font, p));
    // Each style paints in what is left below the title.
    const QRectF area = body.adjusted(0, titleH, 0, 0);
    switch (style_) {
    case SchedulerPrintStyle::Daily: PaintDaily(p, page, area); break;
    case SchedulerPrintStyle::Weekly:
    case SchedulerPrintStyle::Monthly: PaintBoxes(p, page, area); break;
    case SchedulerPrintStyle::TimeLine: PaintTimeLine(p, page, area); break;
    case SchedulerPrintStyle::Yearly: PaintYearly(p, page, area); break;
    default: break;
    }
    p.restore();
}

void SchedulerLink::PaintEntry(QPainter& p, const TSchedulerListEntry& e, const QRectF& r, const QString& text) {
    const Variant label = e.Value(fiLabelColor);
    QColor fill = scheduler::StoredColor(label.IsNullOrEmpty() ? clDefault : static_cast<int32_t>(label.ToInt(clDefault)));
    // When the label gives no valid color, bars without text (the time line's) get light blue and
    // captioned boxes white.
    if (!fill.isValid()) fill = text.isEmpty() ? QColor(170, 190, 220) : QColor(Qt::white);
    p.save();
    // The clip reaches half a point past r so the outline is not cut, while the text still stays
    // inside the box.
    p.setClipRect(r.adjusted(-0.5, -0.5, 0.5, 0.5), Qt::IntersectClip);
    p.fillRect(r, fill);
    p.setPen(QPen(QColor(90, 90, 90), 0.5));
    p.drawRect(r);
    p.setPen(Qt::black);
    const QRectF tr = r.adjusted(3, 0, -2, 0);
    // Word-wraps when the box holds two lines plus 2 points, else elides to one centred line.
    if (r.height() >= 2 * p.fontMetrics().height() + 2)
        p.drawText(tr.adjusted(0, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    else
        DrawElided(p, tr, Qt::AlignLeft | Qt::AlignVCenter, text);
    p.restore();
}

namespace {

QString Continued(QString text, bool before, bool after) {
    // Arrows mark an event that goes on before or after the days the box covers.
    if (before) text = QString::fromUtf8("\u2190 ") + text;
    if (after) text += QString::fromUtf8(" \u2192");
    return text;
}

void DrawMore(QPainter& p, const QFont& bold, const Layout& l) {
    p.save();
    p.setFont(bold);
    p.setPen(Qt::black);
    for (const DayCell& c : l.days)
        if (c.hidden > 0 && !c.more.isEmpty()) p.drawText(c.more, Qt::AlignCenter, QString("+%1").arg(c.hidden));
    p.restore();
}

}  // namespace

void SchedulerLink::PaintDaily(QPainter& p, const Page& page, const QRectF& area) {
    const TDateTime day = page.first;
    const std::vector<const TSchedulerListEntry*> entries = EntriesIn(day, day);
    const int slot = std::max(1, Options.slotMinutes);
    TDateTime from = TimePrintFrom, to = TimePrintTo;
    // An empty or reversed range, or one outside the day, falls back to the whole day.
    if (!(to > from) || from < 0 || to > 1) from = 0, to = 1;
    for (const TSchedulerListEntry* e : entries) {
        if (DayAreaEvent(*e)) continue;
        const double a = std::max(DaysBetween(day, e->Start()), 0.0);
        // Timed events widen the range to whole hours: a start before the day counts from
        // midnight, and each event counts at least one slot. Example: 18:20 to 19:10 against
        // 8:00-17:00 raises the end to 20:00.
        const double b = std::min(std::max(DaysBetween(day, e->Finish()), a + slot / kMinutesPerDay), 1.0);
        from = std::min(from, std::floor(a * 24 + 1e-9) / 24);
        to = std::max(to, std::ceil(b * 24 - 1e-9) / 24);
    }
    LayoutInput in;
    in.kind = ViewKind::Day;
    in.days = {day};
    in.options = Options;
    // With only work time shown and the work time set to the printed range, the view shows just
    // those hours, with from at the top.
    in.options.workTimeOnly = true;
    in.options.workStart = from;
    in.options.workFinish = to;
    in.options.dayHeader = false;
    in.options.allDayContainer = true;
    in.topTime = from;
    in.size = area.size();
    in.metrics.lineHeight = LineHeight(Font);
    // Wide enough for "00:00" in the bold hour font, plus 12 points.
    in.metrics.rulerWidth = std::ceil(PointMetrics(Scaled(Font, 1.2, true)).horizontalAdvance("00:00") + 12);
    for (size_t i = 0; i < entries.size(); ++i) in.events.push_back(LaidOut(*entries[i], static_cast<int>(i)));
    // The slots share the height left below the all-day area.
    Layout l = ComputeLayout(in);
    // The first layout gives the content height left under the all-day area, and the second uses
    // the slot height that divides it. Example: 8:00 to 17:00 in 30-minute slots is 18 slots, so
    // 540 points of content give 30 a slot; no slot goes below 0.5.
    const double slotSpan = (to - from) * kMinutesPerDay / slot;
    in.metrics.slotHeight = std::max(0.5, l.content.height() / slotSpan);
    l = ComputeLayout(in);

    p.save();
    p.translate(area.topLeft());
    p.fillRect(l.allDayArea, QColor(245, 245, 245));
    p.setPen(QPen(kGrid, 0.5));
    p.drawRect(l.allDayArea);
    const QFont hourFont = DeviceFont(Font, p, 1.2, true);
    const QFont plain = DeviceFont(Font, p);
    const int slotCount = static_cast<int>(std::lround(slotSpan));
    // slotCount + 1 lines, the last one closing the bottom edge.
    for (int s = 0; s <= slotCount; ++s) {
        const int minute = static_cast<int>(std::lround(from * kMinutesPerDay)) + s * slot;
        const double y = l.content.top() + s * in.metrics.slotHeight;
        const bool hour = minute % 60 == 0;
        p.setPen(QPen(hour ? kGrid : kGrid.lighter(130), 0.5));
        // Hour lines start in the ruler, slot lines only at the content.
        p.drawLine(QPointF(hour ? l.ruler.left() + 4 : l.content.left(), y), QPointF(l.content.right(), y));
        // No label at the bottom line, where no hour follows; a label is as tall as one hour's
        // slots.
        if (hour && s < slotCount) {
            p.setPen(Qt::black);
            p.setFont(hourFont);
            p.drawText(QRectF(l.ruler.left(), y + 1, l.ruler.width() - 4, 60.0 / slot * in.metrics.slotHeight - 1),
                       Qt::AlignRight | Qt::AlignTop, QString("%1:00").arg(minute / 60));
            p.setFont(plain);
        }
    }
    p.setPen(QPen(kGrid, 0.5));
    p.drawRect(l.content);
    for (const EventBox& b : l.events) {
        const TSchedulerListEntry& e = *entries[static_cast<size_t>(b.event)];
        QString text = DisplayText(e);
        // Timed events show start and finish; all-day area boxes just the caption.
        if (!b.allDayArea) text = TimeOf(e.Start()) + "-" + TimeOf(e.Finish()) + " " + text;
        PaintEntry(p, e, b.rect, Continued(text, b.continuesBefore, b.continuesAfter));
    }
    DrawMore(p, DeviceFont(Font, p, 1.0, true), l);
    p.restore();
}

void SchedulerLink::PaintBoxes(QPainter& p, const Page& page, const QRectF& area) {
    const bool month = style_ == SchedulerPrintStyle::Monthly;
    LayoutInput in;
    in.kind = month ? ViewKind::Month : ViewKind::Week;
    in.days = {page.first};
    in.monthMode = month;
    in.options = Options;
    in.size = area.size();
    in.metrics.lineHeight = LineHeight(Font);
    // Entries are taken over every day the layout shows for the page, not just the page's own
    // days.
    const std::vector<TDateTime> shown = scheduler::ShownDays(in.kind, in.days, Options.weekStart, month);
    const std::vector<const TSchedulerListEntry*> entries =
        shown.empty() ? std::vector<const TSchedulerListEntry*>{} : EntriesIn(shown.front(), shown.back());
    for (size_t i = 0; i < entries.size(); ++i) in.events.push_back(LaidOut(*entries[i], static_cast<int>(i)));
    const Layout l = ComputeLayout(in);

    p.save();
    p.translate(area.topLeft());
    const QLocale locale;
    if (month && !l.ruler.isEmpty()) {
        p.fillRect(l.ruler, kHeader);
        p.setPen(Qt::black);
        for (size_t i = 0; i < l.days.size() && i < 7; ++i) {
            const DayCell& c = l.days[i];
            // Two days that share a column have the same left edge: the first gets both names
            // joined by a slash, the second is skipped.
            if (i > 0 && c.rect.left() == l.days[i - 1].rect.left()) continue;  // compressed weekend
            QString name = locale.dayName(DayOfTheWeek(c.date), QLocale::ShortFormat);
            if (i + 1 < l.days.size() && l.days[i + 1].rect.left() == c.rect.left())
                name += "/" + locale.dayName(DayOfTheWeek(l.days[i + 1].date), QLocale::ShortFormat);
            p.drawText(QRectF(c.rect.left(), l.ruler.top(), c.rect.width(), l.ruler.height()), Qt::AlignCenter, name);
        }
    }
    for (const DayCell& c : l.days) {
        p.fillRect(c.rect, c.outside ? QColor(242, 242, 242) : QColor(Qt::white));
        const QStringList holidays = scheduler::HolidayNames(store_, c.date);
        p.fillRect(c.header, holidays.isEmpty() ? kHeader : kHoliday);
        p.setPen(QPen(kGrid, 0.5));
        p.drawRect(c.rect);
        p.setPen(Qt::black);
        // Week cells show the weekday and date; month cells show the day number, with the month
        // added on the 1st and on the first cell.
        const QString date = !month ? locale.toString(scheduler::ToQDate(c.date), "dddd, d MMMM")
                             : (DecodeDate(c.date).day == 1 || &c == &l.days.front())
                                 ? locale.toString(scheduler::ToQDate(c.date), "d MMM")
                                 : QString::number(DecodeDate(c.date).day);
        // Keeps clear of the more rect; the date is drawn right-aligned and holiday names take
        // what is left on its left.
        const QRectF head = c.header.adjusted(3, 0, -3 - (c.more.isEmpty() ? 0 : c.more.width()), 0);
        const double dateW = std::min(head.width(), p.fontMetrics().horizontalAdvance(date) + 2.0);
        DrawElided(p, QRectF(head.right() - dateW, head.top(), dateW, head.height()), Qt::AlignRight | Qt::AlignVCenter,
                   date);
        if (!holidays.isEmpty())
            DrawElided(p, QRectF(head.left(), head.top(), head.width() - dateW - 4, head.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, holidays.join(", "));
    }
    for (const EventBox& b : l.events) {
        const TSchedulerListEntry& e = *entries[static_cast<size_t>(b.event)];
        QString text = DisplayText(e);
        // The start time is left off boxes continued from an earlier day.
        if (!b.allDayArea && !b.continuesBefore) text = TimeOf(e.Start()) + " " + text;
        PaintEntry(p, e, b.rect, Continued(text, b.continuesBefore, b.continuesAfter));
    }
    DrawMore(p, DeviceFont(Font, p, 1.0, true), l);
    p.restore();
}

void SchedulerLink::PaintTimeLine(QPainter& p, const Page& page, const QRectF& area) {
    const std::vector<const TSchedulerListEntry*> entries = EntriesIn(page.first, page.last);
    const int days = static_cast<int>(std::lround(page.last - page.first)) + 1;
    const double line = LineHeight(Font);
    const double captionW = std::floor(area.width() * kCaptionShare);
    const double left = area.left() + captionW;
    const double dayW = (area.width() - captionW) / days;
    const int headerLines = TimeLineHeaderLines(page);
    const double rowsTop = area.top() + headerLines * line;
    const int rowCount = page.rowTo - page.rowFrom;
    // At least one row's height, so the grid is drawn on a page without events.
    const double rowsBottom = rowsTop + std::max(1, rowCount) * line;
    const QLocale locale;

    // Day columns: caption, holidays, and a line down the rows.
    for (int i = 0; i < days; ++i) {
        const TDateTime d = page.first + i;
        const QRectF head(left + i * dayW, area.top(), dayW, line);
        const QStringList holidays = scheduler::HolidayNames(store_, d);
        const int dow = DayOfWeek(d);
        // Days numbered 1 and 7 are shaded down through the rows.
        p.fillRect(QRectF(head.left(), head.top(), dayW, rowsBottom - area.top()),
                   dow == 1 || dow == 7 ? QColor(246, 246, 246) : QColor(Qt::white));
        p.fillRect(head, holidays.isEmpty() ? kHeader : kHoliday);
        p.setPen(QPen(kGrid, 0.5));
        p.drawRect(head);
        p.drawLine(QPointF(head.left(), head.bottom()), QPointF(head.left(), rowsBottom));
        p.setPen(Qt::black);
        const QDate qd = scheduler::ToQDate(d);
        // The day caption shortens with the column: weekday and month from 60 points, weekday from
        // 30, else just the day number.
        const QString caption = dayW >= 60 ? locale.toString(qd, "ddd d MMM")
                                : dayW >= 30 ? locale.toString(qd, "ddd d")
                                             : QString::number(qd.day());
        DrawElided(p, head.adjusted(1, 0, -1, 0), Qt::AlignCenter, caption);
        if (headerLines > 1 && !holidays.isEmpty()) {
            const QRectF below(head.left(), head.bottom(), dayW, line);
            p.fillRect(below, kHoliday);
            DrawElided(p, below.adjusted(1, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter, holidays.join(", "));
        }
    }
    p.setPen(QPen(kGrid, 0.5));
    p.drawLine(QPointF(left + days * dayW, area.top()), QPointF(left + days * dayW, rowsBottom));

    // One row per event: its caption, and a bar over the time it takes.
    const TDateTime end = page.last + 1;
    // k is also bounded by entries.size(), since the rows were counted when Paginate ran.
    for (int k = page.rowFrom; k < page.rowTo && k < static_cast<int>(entries.size()); ++k) {
        const TSchedulerListEntry& e = *entries[static_cast<size_t>(k)];
        const double y = rowsTop + (k - page.rowFrom) * line;
        p.setPen(QPen(kGrid.lighter(130), 0.5));
        p.drawLine(QPointF(area.left(), y + line), QPointF(left + days * dayW, y + line));
        p.setPen(Qt::black);
        QString text = DisplayText(e);
        if (!DayAreaEvent(e)) text = TimeOf(e.Start()) + " " + text;
        DrawElided(p, QRectF(area.left(), y, captionW - 4, line), Qt::AlignLeft | Qt::AlignVCenter, text);
        // On the linear line, where the page's days are the same numbers.
        const double start = ToLinear(e.Start());
        // The bar is clipped to the page, and a finish before the start counts as the start.
        // Example: from two days before page.first at 12:00 to page.first + 1 at 06:00 gives s =
        // page.first and f = page.first + 1.25, a bar 1.25 columns wide from the left edge.
        const double s = std::max(start, page.first), f = std::min(std::max(ToLinear(e.Finish()), start), end);
        const double x0 = left + (s - page.first) * dayW;
        // Never narrower than 2 points, so a zero-length event stays visible.
        const double x1 = std::max(x0 + 2, left + (f - page.first) * dayW);
        PaintEntry(p, e, QRectF(x0, y + 2, x1 - x0, line - 4), QString());
    }
}

void SchedulerLink::PaintYearly(QPainter& p, const Page& page, const QRectF& area) {
    LayoutInput in;
    in.kind = ViewKind::Year;
    in.days = {page.first};
    in.options = Options;
    in.size = area.size();
    in.metrics.lineHeight = LineHeight(Font);
    const Layout l = ComputeLayout(in);
    // Days with events, marked rather than listed.
    std::set<int64_t> marked;
    const int64_t lo = static_cast<int64_t>(page.first), hi = static_cast<int64_t>(page.last);
    for (const TSchedulerListEntry* e : EntriesIn(page.first, page.last)) {
        // Each day the event spans, clipped to the year, is marked when IsDayEvent holds for it.
        const int64_t a = std::max(lo, static_cast<int64_t>(Day(e->Start())));
        const int64_t b = std::min(hi, static_cast<int64_t>(Day(Later(e->Finish(), e->Start()))));
        for (int64_t d = a; d <= b; ++d)
            if (e->IsDayEvent(d)) marked.insert(d);
    }

    p.save();
    p.translate(area.topLeft());
    const QLocale locale;
    p.fillRect(l.ruler, kHeader);
    p.setPen(Qt::black);
    // The ruler is split into 37 equal weekday columns.
    const double colW = l.ruler.width() / 37;
    // Two letters of each weekday where they fit, else one.
    const int letters = p.fontMetrics().horizontalAdvance("We") + 2 <= colW ? 2 : 1;
    for (int i = 0; i < 37; ++i) {
        // Weekdays counted from the week start with 0 for Sunday; QLocale numbers them 1 for
        // Monday to 7 for Sunday, so 0 is sent as 7.
        const int dow = (Options.weekStart + i) % 7;  // 0 Sunday
        p.drawText(QRectF(l.ruler.left() + i * colW, l.ruler.top(), colW, l.ruler.height()), Qt::AlignCenter,
                   locale.dayName(dow == 0 ? 7 : dow, QLocale::ShortFormat).left(letters));
    }
    for (size_t m = 0; m < l.monthCaptions.size(); ++m) {
        // Captions are in month order, so index m names month m + 1.
        p.fillRect(l.monthCaptions[m], kHeader);
        p.setPen(QPen(kGrid, 0.5));
        p.drawRect(l.monthCaptions[m]);
        p.setPen(Qt::black);
        DrawElided(p, l.monthCaptions[m].adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   locale.monthName(static_cast<int>(m) + 1, QLocale::LongFormat));
    }
    const QFont plain = DeviceFont(Font, p), bold = DeviceFont(Font, p, 1.0, true);
    for (const DayCell& c : l.days) {
        const int dow = DayOfWeek(c.date);
        const bool has = marked.count(static_cast<int64_t>(Day(c.date))) > 0;
        // Days with events are filled and numbered in bold; otherwise the weekend days 1 and 7 are
        // grey.
        p.fillRect(c.rect, has ? QColor(190, 205, 235) : (dow == 1 || dow == 7 ? QColor(242, 242, 242) : QColor(Qt::white)));
        if (store_ && store_->IsHoliday(c.date)) p.fillRect(c.header, kHoliday);
        p.setPen(QPen(kGrid, 0.5));
        p.drawRect(c.rect);
        p.setPen(Qt::black);
        p.setFont(has ? bold : plain);
        p.drawText(c.header, Qt::AlignCenter, QString::number(DecodeDate(c.date).day));
    }
    p.setFont(plain);
    p.restore();
}

ViewPrintout PrintoutOfView(scheduler::SchedulerView& view) {
    ViewPrintout out;
    const std::vector<DayCell>& days = view.CurrentLayout().days;
    // A view without days leaves the range at 0 to 0.
    if (!days.empty()) out.first = days.front().date, out.last = days.back().date;
    switch (view.ActiveView()) {
    case ViewKind::Day: out.style = SchedulerPrintStyle::Daily; break;
    case ViewKind::Week: out.style = SchedulerPrintStyle::Weekly; break;
    case ViewKind::Month: out.style = SchedulerPrintStyle::Monthly; break;
    case ViewKind::TimeGrid: out.style = SchedulerPrintStyle::TimeLine; break;
    case ViewKind::Year: out.style = SchedulerPrintStyle::Yearly; break;
    }
    // In month mode the range is the selected day's calendar month, not the weeks shown around it.
    if (view.ActiveView() == ViewKind::Month && view.MonthMode()) {
        const DateParts d = DecodeDate(view.FirstSelectedDay());
        out.first = EncodeDate(d.year, d.month, 1);
        out.last = out.first + DaysInMonth(d.year, d.month) - 1;
    }
    return out;
}

}  // namespace telvo::ui::print
