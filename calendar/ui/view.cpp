/*
 * Draws a calendar's events in day, week, month, time-grid and year views, and lets the user
 * select, move, resize, open, relabel and delete them. The view listens to a
 * TCustomSchedulerStorage and keeps a cached event list for the days on screen. Work is deferred:
 * Invalidate only sets listDirty_ and layoutDirty_, and CurrentLayout later refreshes the list,
 * rebuilds shown_ and calls ComputeLayout. Painting, HitTest-based mouse handling, tooltips and
 * drops all read that one layout. A press makes a drag Pending; moving past the drag distance
 * turns it into a move of drag copies or a resize of one event, and FinishDrag then posts or
 * undoes it.
 */
#include "calendar/ui/view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDate>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTime>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "calendar/ui/gotodate.h"
#include "calendar/ui/recurrencedialog.h"
#include "platform/ui/localeformat.h"

namespace telvo::ui::scheduler {

using namespace telvo::calendar;

namespace {

// Times are fractions of a day, so multiplying by this gives minutes: 0.5 becomes 720, which is
// noon.
constexpr double kMinutesPerDay = 1440.0;

// The day of a time (a hair below midnight is the day after), before
// 1899-12-30 too.
TDateTime Day(TDateTime t) { return std::floor(ToLinear(t) + 1e-9); }

// An occurrence, changed or not, of a series the store still holds: opening
// or deleting it asks whether the series is meant.
bool SeriesMember(const TSchedulerControlEvent& e) {
    // Only plain and changed occurrences count, and only while Pattern() still returns a series. A
    // lone event, or the pattern itself, is opened or deleted without the recurrence question.
    return (e.EventType() == etOccurrence || e.EventType() == etCustom) && e.Pattern() != nullptr;
}

// Little pictures drawn with the text colour, so every skin keeps them readable.
void DrawBell(QPainter& p, const QRectF& r) {
    // Bell outline: a closed curve whose base sits a quarter of the height above the bottom, with
    // its ends inset 15% of the width from each side.
    QPainterPath path;
    path.moveTo(r.left() + r.width() * 0.15, r.bottom() - r.height() * 0.25);
    path.cubicTo(r.left() + r.width() * 0.3, r.top(), r.right() - r.width() * 0.3, r.top(),
                 r.right() - r.width() * 0.15, r.bottom() - r.height() * 0.25);
    path.closeSubpath();
    p.drawPath(path);
    // Clapper: a circle with a radius of one tenth of the width, centred 12% of the height above
    // the bottom.
    p.drawEllipse(QPointF(r.center().x(), r.bottom() - r.height() * 0.12), r.width() * 0.1, r.width() * 0.1);
}

// Qt measures angles in sixteenths of a degree. The two 150-degree arcs start at 30 and 210
// degrees, leaving two 30-degree gaps. A changed occurrence (changed is true) gets a diagonal
// stroke across the circle.
void DrawSeries(QPainter& p, const QRectF& r, bool changed) {
    const QRectF c = r.adjusted(1, 1, -1, -1);
    p.drawArc(c, 30 * 16, 150 * 16);
    p.drawArc(c, 210 * 16, 150 * 16);
    if (changed) p.drawLine(c.bottomLeft(), c.topRight());
}

}  // namespace

// Month and day in the locale's order. Callers pass longForm when a header is wider than 160
// pixels.
QString DayCaption(TDateTime day, bool longForm) {
    return QLocale().toString(ToQDate(day), LocaleMonthDayFormat(longForm));
}

// Without minutes beside it, the hour is shown as a full short time at hour/24 of a day. With
// minutes beside it, only the number is shown; on a 12-hour clock 0 and 12 both read 12, and 13
// reads 1.
QString RulerHourText(int hour, bool minutesBeside) {
    if (!minutesBeside) return ShortTimeText(hour / 24.0);
    if (LocaleUses24Hour()) return QString::number(hour);
    return QString::number(hour % 12 == 0 ? 12 : hour % 12);
}

QString RulerMinuteText(int minute) {
    // Minutes off the hour are shown as two digits, so minute 90 reads "30". On the hour, a
    // 24-hour locale shows "00", while a 12-hour locale shows the AM/PM marker, so the hour beside
    // it reads like "1 PM".
    if (minute % 60 != 0 || LocaleUses24Hour()) return QString("%1").arg(minute % 60, 2, 10, QChar('0'));
    // Minute 780 (13:00) gives 780 % 1440 = 780, which is not below 720, so it takes the PM text.
    return minute % 1440 < 720 ? QLocale().amText() : QLocale().pmText();
}

// Time-grid captions are bare numbers on a 24-hour clock and use the locale's hour format
// otherwise.
QString TimeGridHourText(int hour) {
    if (LocaleUses24Hour()) return QString::number(hour);
    return QLocale().toString(QTime(hour, 0), LocaleHourFormat());
}

const std::vector<EventLabel>& StandardLabels() {
    // Built once, on the first call, so captions are translated at that moment. The first entry
    // holds clDefault, which StoredColor turns into an invalid colour: it gets no swatch in the
    // label menu, and PaintEvent falls back to the content colour for it.
    static const std::vector<EventLabel> labels{
        {QObject::tr("None"), clDefault},           {QObject::tr("Important"), 0x7C7CE0},
        {QObject::tr("Business"), 0xE0A060},        {QObject::tr("Personal"), 0x7CC87C},
        {QObject::tr("Vacation"), 0xB4B4B4},        {QObject::tr("Must Attend"), 0x60B0F0},
        {QObject::tr("Travel Required"), 0xD8D060}, {QObject::tr("Needs Preparation"), 0x80C0C0},
        {QObject::tr("Birthday"), 0xD090C0},        {QObject::tr("Anniversary"), 0x909060},
        {QObject::tr("Phone Call"), 0x70E0F0},
    };
    return labels;
}

QColor StoredColor(int32_t v) {
    // An invalid QColor means "no colour of its own"; callers test it with isValid and fall back
    // to a palette colour.
    if (v == clDefault || v < 0) return QColor();
    // Red sits in the low byte, then green, then blue: 0x0000FF gives (255, 0, 0).
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

// The hook may rewrite the caption. It runs before newlines are flattened, so whatever it returns
// is flattened too.
QString EventDisplayText(const TSchedulerListEntry& e, const DisplayTextHook& hook) {
    QString text = QString::fromStdString(e.Caption());
    if (hook) hook(e, text);
    // Captions come from outside: one plain line.
    text.replace('\n', ' ').replace('\r', ' ');
    return text;
}

// Names of every visible holiday at every visible location that falls on the same day as day. Both
// dates go through Day, so a holiday stored with a time of day still matches. The result is empty
// when there is no store or no holidays object.
QStringList HolidayNames(const TCustomSchedulerStorage* store, TDateTime day) {
    QStringList out;
    const THolidays* h = store ? store->Holidays() : nullptr;
    if (!h) return out;
    for (const THolidayLocation& loc : h->Locations) {
        if (!loc.Visible) continue;
        for (const THoliday& d : loc.Holidays)
            if (d.Visible && Day(d.Date) == Day(day)) out << QString::fromStdString(d.Name);
    }
    return out;
}

// StrongFocus lets the arrow, page and delete keys reach keyPressEvent. Mouse tracking lets the
// resize cursor appear without a button held. Drops serve OnForeignDrop, and the widget is opaque
// because paintEvent fills its whole rectangle.
SchedulerView::SchedulerView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    scroll_ = new QScrollBar(Qt::Vertical, this);
    // Scroll values are minutes from midnight; 480 becomes a top time of 480/1440 = 1/3 of a day
    // (8:00). Only the day view reacts, so page keys used in other views change nothing on screen.
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int v) {
        if (kind_ == ViewKind::Day) SetTopTime(v / kMinutesPerDay);
    });
    MakeList();
    // Shows today until a storage supplies its own current date.
    days_ = {Day(Today())};
}

// shown_ and dragEntries_ hold pointers into entries of the old list, so they are emptied together
// with it. The selection hook is wired again because the selection belongs to the new list.
void SchedulerView::MakeList() {
    list_ = std::make_unique<TSchedulerCachedEventList>();
    list_->Selection().OnChanged = [this](TSchedulerControlEvent*) { emit eventSelectionChanged(); };
    shown_.clear();
    dragEntries_.clear();
}

SchedulerView::~SchedulerView() {
    // Unregisters so the store stops calling into this view.
    if (store_) store_->RemoveListener(this);
}

// Setting the same store again does nothing. Otherwise everything tied to the old store is
// dropped: the list with its selection and drag copies, any drag or resize, and any batched
// notices. Only a non-null new store resets the days to its current date and clears the kept
// weeks.
void SchedulerView::SetStorage(TCustomSchedulerStorage* store) {
    if (store_ == store) return;
    if (store_) store_->RemoveListener(this);
    MakeList();
    drag_ = Drag::None;
    resized_ = nullptr;
    noticeOpen_ = false;
    noticed_.clear();
    store_ = store;
    if (store_) {
        store_->AddListener(this);
        days_ = {Day(store_->Now())};
        keptWeeks_.clear();
    }
    Invalidate(true);
}

// From here until StoreChanged, each add, change and remove is recorded, so the batch can end
// without a refresh when none of the changes touch the shown list.
void SchedulerView::BatchBegin(TCustomSchedulerStorage*) {
    noticeOpen_ = true;
    noticed_.clear();
}

void SchedulerView::EventAdded(TCustomSchedulerStorage*, const TSchedulerEventHandle& e) { Noticed(e); }
void SchedulerView::EventChanged(TCustomSchedulerStorage*, const TSchedulerEventHandle& e) { Noticed(e); }
void SchedulerView::EventRemoved(TCustomSchedulerStorage*, const TSchedulerEventHandle& e) { Noticed(e); }

// Every add, change and remove notice ends up here.
void SchedulerView::Noticed(const TSchedulerEventHandle& e) {
    // A list to be read again anyway needs no names.
    if (!listDirty_) noticed_.push_back(e);
}

// Ends a batch. named is true only when BatchBegin opened the batch; without it the changes are
// unknown and the view always refreshes. The swap leaves noticed_ empty for the next batch, even
// on the early returns.
void SchedulerView::StoreChanged(TCustomSchedulerStorage*) {
    const bool named = noticeOpen_;
    noticeOpen_ = false;
    std::vector<TSchedulerEventHandle> events;
    events.swap(noticed_);
    if (listDirty_) return;
    // Changes that miss every listed event need no refresh.
    if (named && !list_->Touches(events)) return;
    // A drag in progress keeps its copies; the list follows when it ends.
    Invalidate(true);
}

// The store is going away, so its pointer is dropped without RemoveListener, along with the list
// and any drag or resize that lives in it.
void SchedulerView::StoreRemoved(TCustomSchedulerStorage*) {
    noticeOpen_ = false;
    noticed_.clear();
    store_ = nullptr;
    MakeList();
    drag_ = Drag::None;
    resized_ = nullptr;
    Invalidate(true);
}

// A requested refresh stays requested until RefreshList clears it, even if later calls pass false.
// The layout is always rebuilt, and update() leads to paintEvent, which goes through
// CurrentLayout.
void SchedulerView::Invalidate(bool refreshList) {
    listDirty_ = listDirty_ || refreshList;
    layoutDirty_ = true;
    update();
}

void SchedulerView::SetActiveView(ViewKind kind) {
    // Choosing the current kind again does nothing, except Month while monthMode_ is on: that call
    // switches from the whole-month mode to the weeks mode.
    if (kind == kind_ && !(kind == ViewKind::Month && monthMode_)) return;
    kind_ = kind;
    monthMode_ = false;
    Invalidate(true);
    emit activeViewChanged();
    emit periodChanged();
}

// A plain selection drops any kept weeks.
void SchedulerView::SelectDays(const std::vector<TDateTime>& days) { ApplyDays(days, {}); }

// The days are cut to whole days, sorted and made unique: {3.7, 2.1, 3.2} becomes {2, 3}. kept
// holds extra days that hold a weeks-view range open. An empty result, or an unchanged pair of
// days and kept, changes nothing and emits nothing.
void SchedulerView::ApplyDays(const std::vector<TDateTime>& days, std::vector<TDateTime> kept) {
    std::vector<TDateTime> sorted;
    for (TDateTime d : days) sorted.push_back(Day(d));
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted.empty() || (sorted == days_ && kept == keptWeeks_)) return;
    days_ = std::move(sorted);
    keptWeeks_ = std::move(kept);
    Invalidate(true);
    emit selectionChanged();
    emit periodChanged();
}

// In the month view's weeks mode, ShownDays is given the selection plus the kept days, so the
// weeks shown still reach the first and last kept day. The result is sorted but may hold
// duplicates.
std::vector<TDateTime> SchedulerView::ShownBasis() const {
    if (kind_ != ViewKind::Month || monthMode_ || keptWeeks_.empty()) return days_;
    std::vector<TDateTime> all = days_;
    all.insert(all.end(), keptWeeks_.begin(), keptWeeks_.end());
    std::sort(all.begin(), all.end());
    return all;
}

// Inclusive range in either order: first 10.5 and last 8.2 select days 8, 9 and 10.
void SchedulerView::SelectDays(TDateTime first, TDateTime last) {
    std::vector<TDateTime> days;
    for (TDateTime d = Day(Sooner(first, last)); d <= Day(Later(first, last)); d += 1) days.push_back(d);
    SelectDays(days);
}

// Forces the view kind and month mode, then selects the single day. Invalidate runs again because
// SelectDays returns early when the day is already selected, yet the kind may have changed.
// periodChanged is emitted either way.
void SchedulerView::GoToDate(TDateTime date, DateMode mode) {
    const TDateTime day = Day(date);
    const bool wasMonth = monthMode_;
    const ViewKind was = kind_;
    switch (mode) {
    case DateMode::Day: kind_ = ViewKind::Day; monthMode_ = false; break;
    case DateMode::Week: kind_ = ViewKind::Week; monthMode_ = false; break;
    case DateMode::Month: kind_ = ViewKind::Month; monthMode_ = true; break;
    }
    SelectDays({day});
    Invalidate(true);
    if (was != kind_ || wasMonth != monthMode_) emit activeViewChanged();
    emit periodChanged();
}

// Takes the week that holds today, starting on the configured first weekday, and keeps the days
// whose bit is set in the work-day mask. Without a store a fixed default mask is used, and a mask
// with no work days leaves today alone.
void SchedulerView::SelectWorkWeek() {
    const TDateTime today = Day(store_ ? store_->Now() : Today());
    const uint8_t work = store_ ? store_->Locale().workDays : 0x3E;
    const TDateTime first = WeekStartOf(today, options_.weekStart);
    std::vector<TDateTime> days;
    for (int i = 0; i < 7; ++i)
        if (work & (1 << (DayOfWeek(first + i) - 1))) days.push_back(first + i);
    if (days.empty()) days.push_back(today);
    SelectDays(days);
    SetActiveView(ViewKind::Week);
}

// Moves the whole period one unit forwards or back. The day view moves by the length of the
// selection, the week and time-grid views by 7 days, the month mode by one month from the first
// day, the weeks mode by 7 days, and the year view by one year.
void SchedulerView::Step(int direction) {
    if (days_.empty()) return;
    std::vector<TDateTime> days = days_;
    auto shiftAll = [&](int by) {
        for (TDateTime& d : days) d += by;
    };
    switch (kind_) {
    // The length runs from the first to the last selected day inclusive: days 5 to 7 give 3, so
    // the next step selects days 8 to 10. Gaps inside the selection count toward the length.
    case ViewKind::Day: shiftAll(direction * static_cast<int>(days.size() == 1 ? 1 : days.back() - days.front() + 1)); break;
    case ViewKind::Week: shiftAll(direction * 7); break;
    case ViewKind::TimeGrid: shiftAll(direction * 7); break;
    case ViewKind::Month:
        if (monthMode_) days = {IncMonth(days.front(), direction)};
        else shiftAll(direction * 7);
        break;
    case ViewKind::Year: days = {IncYear(days.front(), direction)}; break;
    }
    std::vector<TDateTime> kept;
    if (kind_ == ViewKind::Month && !monthMode_)
        for (TDateTime d : keptWeeks_) kept.push_back(d + direction * 7);
    ApplyDays(days, kept);
}

// A Pending drag has made no copies yet, so it is simply dropped. A move or resize already under
// way is undone through FinishDrag(false, ...) before the flag takes effect.
void SchedulerView::SetReadOnly(bool readOnly) {
    // A drag under way is undone, not written.
    if (readOnly && drag_ == Drag::Pending) drag_ = Drag::None;
    if (readOnly && drag_ != Drag::None) FinishDrag(false, false);
    readOnly_ = readOnly;
}

void SchedulerView::SetOptions(const ViewOptions& options) {
    options_ = options;
    Invalidate(false);
}

// Changes smaller than 1e-9 of a day are ignored, so the scroll bar echoing a value back does not
// cause another rebuild.
void SchedulerView::SetTopTime(TDateTime t) {
    if (std::abs(t - topTime_) < 1e-9) return;
    topTime_ = t;
    Invalidate(false);
}

// Loads events from the start of the first shown day up to one second before midnight after the
// last one; 1/1440/60 is one second. With days 10 to 16 shown, the range ends at 16 + 1 day − 1 s,
// which is 23:59:59 on day 16.
void SchedulerView::RefreshList() {
    listDirty_ = false;
    const std::vector<TDateTime> shown = ShownDays(kind_, ShownBasis(), options_.weekStart, monthMode_);
    // With no store or no days the list is emptied and eventsRefreshed is not emitted.
    if (!store_ || shown.empty()) {
        MakeList();
        return;
    }
    list_->Refresh(store_, shown.front(), shown.back() + 1 - 1.0 / kMinutesPerDay / 60);
    emit eventsRefreshed();
}

const Layout& SchedulerView::CurrentLayout() {
    // The refresh waits while a move or resize runs, because the list owns the drag copies and the
    // event being resized. FinishDrag clears the drag state first and then asks for the refresh.
    if (listDirty_ && drag_ != Drag::Move && !resized_) RefreshList();
    if (!layoutDirty_) return layout_;
    layoutDirty_ = false;
    // Box indices in the layout (EventBox::event) index shown_, so shown_ is rebuilt together with
    // the layout.
    shown_.clear();
    dragEntries_.clear();
    LayoutInput in;
    in.kind = kind_;
    in.days = ShownBasis();
    in.options = options_;
    in.monthMode = monthMode_;
    in.topTime = topTime_;
    // Room for the scroll bar is kept only in the day view, the only view that shows it.
    const int scrollW = kind_ == ViewKind::Day ? scroll_->sizeHint().width() : 0;
    in.size = QSizeF(std::max(1, width() - scrollW), std::max(1, height()));
    const QFontMetricsF fm(font());
    // Row heights are the font height plus padding, rounded up to whole pixels.
    in.metrics.lineHeight = std::ceil(fm.height() + 4);
    in.metrics.slotHeight = std::ceil(fm.height() + 6);
    in.metrics.rulerWidth = std::ceil(fm.horizontalAdvance("00:00") + 16);
    if (kind_ == ViewKind::Day) {
        // Room for the widest hour in bold, and beside it the minutes.
        QFont bold = font();
        bold.setBold(true);
        const QFontMetricsF bm(bold);
        double need = 0;
        // With minutes beside the hours, the ruler is split into two halves, so it needs twice the
        // wider half. An hour 20 px wide and a minute 14 px wide give 2 × max(18, 24) = 48.
        // Without minutes it needs the widest hour plus 10.
        for (int h = 0; h < 24; ++h) {
            const double hour = bm.horizontalAdvance(RulerHourText(h, options_.minutesOnRuler));
            need = std::max(need, options_.minutesOnRuler
                                      ? 2 * std::max(hour - 2, fm.horizontalAdvance(RulerMinuteText(h * 60)) + 10)
                                      : hour + 10);
        }
        in.metrics.rulerWidth = std::max(in.metrics.rulerWidth, std::ceil(need));
    }
    // A move counts only once copies exist; until then the originals are laid out as usual.
    const bool moving = drag_ == Drag::Move && !list_->DragCopies().empty();
    const bool yearAllDay = kind_ == ViewKind::Year && options_.allDayEventsOnly;
    for (const TSchedulerListEntry* e : list_->VisibleEvents()) {
        if (e->IsMade() && e->MadeOrNull()->DragCopy) continue;  // drawn from the drag list below
        // During a move the originals are hidden, unless the drag copies (DragIsCopy), in which
        // case both show.
        if (moving && !list_->DragIsCopy && e->IsMade() && e->MadeOrNull()->DragSource) continue;
        if (yearAllDay && !e->AllDayEvent()) continue;
        shown_.push_back(e);
    }
    if (moving) {
        // The reserve is needed: shown_ stores the addresses of these entries, and growing the
        // vector past its capacity would move them.
        dragEntries_.reserve(list_->DragCopies().size());
        for (const auto& c : list_->DragCopies()) dragEntries_.emplace_back(c);
        for (const auto& e : dragEntries_) shown_.push_back(&e);
    }
    // Each event carries its index in shown_, so the boxes the layout returns lead back to their
    // entries.
    in.events.reserve(shown_.size());
    // Times on the linear line, as the layout takes them.
    for (size_t i = 0; i < shown_.size(); ++i)
        in.events.push_back({ToLinear(shown_[i]->Start()), ToLinear(shown_[i]->Finish()), shown_[i]->AllDayEvent(),
                             static_cast<int>(i)});
    layout_ = ComputeLayout(in);
    // Only the day view scrolls through the day: the other views' layouts
    // have no top time to keep, and the day view opens where it was left.
    if (kind_ == ViewKind::Day) topTime_ = layout_.topTime;
    // The scroll bar follows the new layout, including a top time the layout may have adjusted.
    UpdateScrollBar();
    return layout_;
}

// Range, page and step are in minutes. With a day from 0 to 1440 and 600 minutes visible, the
// range is 0..840 with a page of 600. The max keeps the range from turning inverted when the whole
// day fits.
void SchedulerView::UpdateScrollBar() {
    const bool day = kind_ == ViewKind::Day;
    scroll_->setVisible(day);
    if (!day) return;
    const int w = scroll_->sizeHint().width();
    scroll_->setGeometry(width() - w, static_cast<int>(layout_.content.top()), w,
                         static_cast<int>(layout_.content.height()));
    // Blocks signals so setting the value does not call back into SetTopTime while the layout is
    // being built.
    const QSignalBlocker block(scroll_);
    const int visible = static_cast<int>((layout_.bottomTime - layout_.topTime) * kMinutesPerDay);
    scroll_->setRange(static_cast<int>(layout_.dayStart * kMinutesPerDay),
                      std::max(static_cast<int>(layout_.dayStart * kMinutesPerDay),
                               static_cast<int>(layout_.dayFinish * kMinutesPerDay) - visible));
    scroll_->setPageStep(visible);
    scroll_->setSingleStep(layout_.slotMinutes);
    // Rounded to the nearest minute, because the scroll bar holds whole minutes.
    scroll_->setValue(static_cast<int>(std::lround(layout_.topTime * kMinutesPerDay)));
}

// Finds the event among the listed ones, either as an entry made from it or one whose source it
// is. If it is not listed, the view jumps to its start day and searches once more. Returns false
// for a null event, a missing store, or an event still not found.
bool SchedulerView::SelectEvent(TSchedulerEvent* source) {
    if (!source || !store_) return false;
    // Called for its side effect: it brings the list up to date before the search.
    CurrentLayout();
    auto find = [&]() -> const TSchedulerListEntry* {
        for (const TSchedulerListEntry* e : list_->VisibleEvents())
            if (e->IsSourceEvent(source) || e->Source() == source) return e;
        return nullptr;
    };
    const TSchedulerListEntry* entry = find();
    if (!entry) {
        SelectDays({Day(source->Start())});
        CurrentLayout();
        entry = find();
    }
    if (!entry) return false;
    if (kind_ == ViewKind::Day && !entry->AllDayEvent())
        SetTopTime(std::max(0.0, DaysBetween(Day(entry->Start()), entry->Start()) - options_.slotMinutes / kMinutesPerDay));
    list_->Select(entry->get());
    update();
    return true;
}

// A valid style colour wins over the palette. The same applies to the two colour getters below.
QColor SchedulerView::ContentColor() const {
    return Content.color.isValid() ? Content.color : palette().color(QPalette::Base);
}

QColor SchedulerView::ContentTextColor() const {
    return Content.textColor.isValid() ? Content.textColor : palette().color(QPalette::Text);
}

QColor SchedulerView::BackgroundTextColor() const {
    return Background.textColor.isValid() ? Background.textColor : palette().color(QPalette::WindowText);
}

QString SchedulerView::DisplayText(const TSchedulerListEntry& e) const {
    return EventDisplayText(e, OnGetEventDisplayText);
}

void SchedulerView::resizeEvent(QResizeEvent*) { Invalidate(false); }

// The background is filled first because the widget is opaque. PaintMore runs last, so the "+N"
// counts sit above events.
void SchedulerView::paintEvent(QPaintEvent*) {
    const Layout& l = CurrentLayout();
    QPainter p(this);
    p.fillRect(rect(), Background.color.isValid() ? Background.color : palette().color(QPalette::Window));
    p.setPen(BackgroundTextColor());
    switch (kind_) {
    case ViewKind::Day: PaintDayView(p, l); break;
    case ViewKind::Week:
    case ViewKind::Month: PaintBoxes(p, l); break;
    case ViewKind::TimeGrid: PaintTimeGrid(p, l); break;
    case ViewKind::Year: PaintYear(p, l); break;
    }
    PaintMore(p, l);
}

// OnCustomDrawContainer returns true when it painted an area itself. Otherwise the time area gets
// a darker fill with the working hours in the plain content colour, and the ruler gets the button
// colour.
void SchedulerView::PaintDayView(QPainter& p, const Layout& l) {
    const QColor text = BackgroundTextColor();
    const QColor grid = palette().color(QPalette::Mid);
    const TDateTime today = Day(store_ ? store_->Now() : Today());
    // Time area and ruler.
    if (!OnCustomDrawContainer || !OnCustomDrawContainer(p, l.content, false)) {
        const QColor work = ContentColor();
        p.fillRect(l.content, work.darker(108));
        // A time t lies at top + (t − topTime) × 1440 × pxPerMinute. A work start of 8:00 with a
        // top of 7:00 at 1 px per minute lies 60 px below the top.
        const double y0 = l.content.top() + (options_.workStart - l.topTime) * kMinutesPerDay * l.pxPerMinute;
        const double y1 = l.content.top() + (options_.workFinish - l.topTime) * kMinutesPerDay * l.pxPerMinute;
        p.fillRect(QRectF(l.content.left(), y0, l.content.width(), y1 - y0).intersected(l.content), work);
    }
    if (!OnCustomDrawContainer || !OnCustomDrawContainer(p, l.ruler, true))
        p.fillRect(l.ruler, palette().color(QPalette::Button));
    p.save();
    p.setClipRect(l.ruler.united(l.content));
    // Slot numbers covering the visible time: a top of 7:00 (420 minutes) with 30-minute slots
    // starts at slot 14.
    const int first = static_cast<int>(std::floor(l.topTime * kMinutesPerDay / l.slotMinutes));
    const int last = static_cast<int>(std::ceil(l.bottomTime * kMinutesPerDay / l.slotMinutes));
    const double dayEnd = l.dayFinish * kMinutesPerDay;
    for (int s = first; s <= last; ++s) {
        const int minute = s * l.slotMinutes;
        if (minute >= dayEnd - 1e-6) break;  // the next day has no rows here
        const double y = l.content.top() + (minute - l.topTime * kMinutesPerDay) * l.pxPerMinute;
        p.setPen(minute % 60 == 0 ? grid : grid.lighter(120));
        p.drawLine(QPointF(l.content.left(), y), QPointF(l.content.right(), y));
        p.setPen(text);
        if (minute % 60 == 0) {
            p.drawLine(QPointF(l.ruler.left() + 4, y), QPointF(l.ruler.right() - 2, y));
            QFont big = p.font();
            big.setBold(true);
            p.setFont(big);
            const QString hour = RulerHourText(minute / 60, options_.minutesOnRuler);
            // With minutes beside it, the bold hour is right-aligned in the left half plus 6 px.
            // Otherwise it fills the ruler less 4 px.
            p.drawText(QRectF(l.ruler.left(), y + 1, options_.minutesOnRuler ? l.ruler.width() / 2 + 6 : l.ruler.width() - 4,
                              l.pxPerMinute * 60 - 2),
                       Qt::AlignRight | Qt::AlignTop, hour);
            p.setFont(font());
        }
        if (options_.minutesOnRuler)
            p.drawText(QRectF(l.ruler.center().x() + 8, y + 1, l.ruler.width() / 2 - 10, l.pxPerMinute * l.slotMinutes),
                       Qt::AlignLeft | Qt::AlignTop, RulerMinuteText(minute));
    }
    p.restore();
    // Columns, headers and the all-day area.
    for (const DayCell& c : l.days) {
        p.setPen(grid);
        p.drawLine(c.rect.topLeft(), c.rect.bottomLeft());
        if (!c.header.isEmpty()) {
            p.fillRect(c.header, palette().color(QPalette::Button));
            p.drawRect(c.header);
            // Today's header text takes the highlight colour; dates within half a day of today
            // count as today.
            p.setPen(std::abs(c.date - today) < 0.5 ? palette().color(QPalette::Highlight) : text);
            QString caption = DayCaption(c.date, c.header.width() > 160);
            const QStringList holidays = HolidayNames(store_, c.date);
            // Holiday names follow the date and are elided from the right when the header is too
            // narrow.
            if (!holidays.isEmpty()) caption += "  " + holidays.join(", ");
            p.drawText(c.header.adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextSingleLine,
                       p.fontMetrics().elidedText(caption, Qt::ElideRight, static_cast<int>(c.header.width() - 8)));
        }
    }
    if (!l.allDayArea.isEmpty()) {
        p.fillRect(l.allDayArea, palette().color(QPalette::Button).lighter(104));
        p.setPen(grid);
        p.drawLine(l.allDayArea.bottomLeft(), l.allDayArea.bottomRight());
    }
    // Events: all-day ones unclipped, timed ones inside the time area.
    for (const EventBox& b : l.events) {
        if (b.allDayArea) {
            PaintEvent(p, b, l);
            continue;
        }
        p.save();
        p.setClipRect(l.content);
        PaintEvent(p, b, l);
        p.restore();
    }
}

// Week and month views: day cells with headers, and in the month view a row of weekday names over
// the first week.
void SchedulerView::PaintBoxes(QPainter& p, const Layout& l) {
    const QColor grid = palette().color(QPalette::Mid);
    const QColor text = BackgroundTextColor();
    const TDateTime today = Day(store_ ? store_->Now() : Today());
    if (kind_ == ViewKind::Month && !l.ruler.isEmpty()) {
        // Weekday captions over the columns of the first week.
        p.fillRect(l.ruler, palette().color(QPalette::Button));
        p.setPen(text);
        for (size_t i = 0; i < l.days.size() && i < 7; ++i) {
            const DayCell& c = l.days[i];
            // A compressed weekend puts two days at the same left edge; the second is skipped here
            // because the first already got a joint caption such as "Sat/Sun".
            if (i > 0 && c.rect.left() == l.days[i - 1].rect.left()) continue;  // compressed weekend
            QString name = QLocale().dayName(DayOfTheWeek(c.date), QLocale::ShortFormat);
            if (i + 1 < l.days.size() && l.days[i + 1].rect.left() == c.rect.left())
                name += "/" + QLocale().dayName(DayOfTheWeek(l.days[i + 1].date), QLocale::ShortFormat);
            p.drawText(QRectF(c.rect.left(), l.ruler.top(), c.rect.width(), l.ruler.height()), Qt::AlignCenter, name);
        }
    }
    for (const DayCell& c : l.days) {
        // Days outside the period shown (outside) get a slightly darker fill.
        p.fillRect(c.rect, c.outside ? ContentColor().darker(106) : ContentColor());
        p.setPen(grid);
        p.drawRect(c.rect);
        const bool isToday = std::abs(c.date - today) < 0.5;
        const bool selected = std::find(days_.begin(), days_.end(), c.date) != days_.end();
        QColor head = palette().color(QPalette::Button);
        // Selected days are marked only in the month view, and today's colour overrides the
        // selection mark.
        if (selected && kind_ == ViewKind::Month) head = head.darker(110);
        if (isToday) head = palette().color(QPalette::Highlight).lighter(160);
        p.fillRect(c.header.adjusted(1, 1, 0, 0), head);
        p.setPen(ContentTextColor());
        // The week view shows the full date. The month view shows the day number only, except on
        // the first of a month and in the first cell, which show the month too.
        QString caption = kind_ == ViewKind::Week ? DayCaption(c.date, c.header.width() > 160)
                                                  : (DecodeDate(c.date).day == 1 || &c == &l.days.front()
                                                         ? DayCaption(c.date, false)
                                                         : QString::number(DecodeDate(c.date).day));
        const QStringList holidays = HolidayNames(store_, c.date);
        // Holidays go before the date and the text is elided from the left, so the date at the
        // right edge stays readable.
        if (!holidays.isEmpty()) caption = holidays.join(", ") + "  " + caption;
        // Width kept free for the "+N" count that PaintMore draws in the header.
        const double moreW = c.more.isEmpty() ? 0 : c.more.width();
        p.drawText(c.header.adjusted(4, 0, -4 - moreW, 0), Qt::AlignRight | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(caption, Qt::ElideLeft, static_cast<int>(c.header.width() - 8 - moreW)));
    }
    for (const EventBox& b : l.events) PaintEvent(p, b, l);
}

// The time grid runs hours across: each day column is 24 × hourW wide, with day captions above and
// hour captions in the ruler.
void SchedulerView::PaintTimeGrid(QPainter& p, const Layout& l) {
    const QColor grid = palette().color(QPalette::Mid);
    const QColor text = BackgroundTextColor();
    p.fillRect(l.content, ContentColor());
    p.fillRect(l.ruler, palette().color(QPalette::Button));
    // Hour captions as far as they fit.
    QString hours[24];
    int widest = p.fontMetrics().horizontalAdvance("00");
    for (int h = 0; h < 24; ++h) {
        hours[h] = TimeGridHourText(h);
        widest = std::max(widest, p.fontMetrics().horizontalAdvance(hours[h]));
    }
    const double hourW = l.pxPerMinute * 60;
    // Every so many hours, a step that divides the day.
    int step = std::max(1, static_cast<int>(std::ceil(widest + 6) / hourW) + 1);
    // The label step is raised to the next divisor of 24, so labels fall at the same hours in
    // every column. A widest caption of 30 px with 10 px hours gives 36/10 = 3.6, truncated to 3,
    // plus 1, which is 4 hours; a raw 5 would become 6.
    for (int even : {1, 2, 3, 4, 6, 8, 12, 24})
        if (even >= step) {
            step = even;
            break;
        }
    for (const DayCell& c : l.days) {
        p.fillRect(c.header, palette().color(QPalette::Button).darker(104));
        p.setPen(grid);
        p.drawRect(c.header);
        p.drawLine(QPointF(c.rect.left(), l.ruler.top()), QPointF(c.rect.left(), l.content.bottom()));
        p.setPen(text);
        QString caption = DayCaption(c.date, c.header.width() > 160);
        const QStringList holidays = HolidayNames(store_, c.date);
        if (!holidays.isEmpty()) caption += "  " + holidays.join(", ");
        p.drawText(c.header.adjusted(2, 0, -2, 0), Qt::AlignCenter,
                   p.fontMetrics().elidedText(caption, Qt::ElideRight, static_cast<int>(c.header.width() - 4)));
        for (int h = 0; h < 24; h += step) {
            const double x = c.rect.left() + h * hourW;
            p.setPen(grid);
            p.drawLine(QPointF(x, l.ruler.bottom() - 3), QPointF(x, l.ruler.bottom()));
            p.setPen(text);
            p.drawText(QRectF(x + 1, l.ruler.top(), hourW * step, l.ruler.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       hours[h]);
        }
    }
    for (const EventBox& b : l.events) PaintEvent(p, b, l);
}

// Year view: one caption per month, with the year added after the first month's name, and a ruler
// of weekday letters.
void SchedulerView::PaintYear(QPainter& p, const Layout& l) {
    const QColor grid = palette().color(QPalette::Mid);
    const QColor text = BackgroundTextColor();
    p.fillRect(l.ruler, palette().color(QPalette::Button));
    p.setPen(text);
    // Year 0 is used when there are no days.
    const int year = l.days.empty() ? 0 : DecodeDate(l.days.front().date).year;
    for (size_t m = 0; m < l.monthCaptions.size(); ++m) {
        p.fillRect(l.monthCaptions[m], palette().color(QPalette::Button));
        p.setPen(grid);
        p.drawRect(l.monthCaptions[m]);
        p.setPen(text);
        p.drawText(l.monthCaptions[m].adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   QLocale().monthName(static_cast<int>(m) + 1, QLocale::ShortFormat) + (m == 0 ? QString(" %1").arg(year) : ""));
    }
    const QFont font = YearDayFont(l);
    p.save();
    p.setFont(font);
    if (!l.days.empty()) {
        // Weekday names over the 37 columns: two letters where they fit, else one.
        const double colW = l.ruler.width() / 37;
        const QFontMetricsF fm(font);
        bool two = true;
        for (int d = 1; d <= 7; ++d)
            two = two && fm.horizontalAdvance(QLocale().dayName(d, QLocale::ShortFormat).left(2)) <= colW - 2;
        for (int i = 0; i < 37; ++i) {
            // weekStart counts from 0 for Sunday, but QLocale::dayName takes 1 to 7 for Monday to
            // Sunday, so 0 is passed as 7.
            const int dow = (options_.weekStart + i) % 7;  // 0 Sunday
            p.drawText(QRectF(l.ruler.left() + i * colW, l.ruler.top(), colW, l.ruler.height()), Qt::AlignCenter,
                       QLocale().dayName(dow == 0 ? 7 : dow, QLocale::ShortFormat).left(two ? 2 : 1));
        }
    }
    for (const DayCell& c : l.days) {
        // DayOfWeek values 1 and 7 are the weekend columns here.
        const int dow = DayOfWeek(c.date);
        const bool weekend = dow == 1 || dow == 7;
        p.fillRect(c.rect, weekend ? ContentColor().darker(108) : ContentColor());
        // Holidays mark their header cell in pale red.
        if (store_ && store_->IsHoliday(c.date)) p.fillRect(c.header, QColor(255, 210, 210));
        p.setPen(grid);
        p.drawRect(c.rect);
        p.setPen(ContentTextColor());
        p.drawText(c.header, Qt::AlignCenter, QString::number(DecodeDate(c.date).day));
    }
    p.restore();
    for (const EventBox& b : l.events) PaintEvent(p, b, l);
}

// Shrinks the font in half-point steps until "30" fits the cell width minus 4 px, but never below
// kSmallestYearPoints. A 9 pt font too wide for the cell tries 8.5, then 8, and so on.
QFont SchedulerView::YearDayFont(const Layout& l) const {
    // Two-digit days with room between them: a narrow year takes a smaller
    // font rather than running its numbers together.
    QFont f = font();
    if (l.days.empty()) return f;
    const double room = l.days.front().rect.width() - 4;  // two pixels either side
    while (QFontMetricsF(f).horizontalAdvance("30") > room && f.pointSizeF() > kSmallestYearPoints)
        f.setPointSizeF(std::max(kSmallestYearPoints, f.pointSizeF() - 0.5));
    return f;
}

void SchedulerView::PaintEvent(QPainter& p, const EventBox& b, const Layout&) {
    const TSchedulerListEntry& e = *shown_[static_cast<size_t>(b.event)];
    const bool selected = list_->IsEventSelected(e.MadeOrNull());
    const Variant label = e.Value(fiLabelColor);
    // A null or empty label value is treated as clDefault, which gives an invalid colour and so
    // the fallback below.
    QColor fill = StoredColor(label.IsNullOrEmpty() ? clDefault : static_cast<int32_t>(label.ToInt(clDefault)));
    if (!fill.isValid()) fill = ContentColor().lighter(103);
    QColor border = palette().color(QPalette::Dark);
    if (selected && Selection.color.isValid()) fill = Selection.color;
    // Readable on the label colour unless a style names the colour.
    QColor textColor = fill.lightnessF() < 0.45 ? QColor(Qt::white) : QColor(Qt::black);
    if (Content.textColor.isValid()) textColor = Content.textColor;
    if (selected) {
        border = Selection.color.isValid() ? Selection.color.darker(130) : palette().color(QPalette::Highlight);
        if (Selection.textColor.isValid()) textColor = Selection.textColor;
        else if (Selection.color.isValid()) textColor = fill.lightnessF() < 0.45 ? QColor(Qt::white) : QColor(Qt::black);
    }
    QRectF r = b.rect;
    if (kind_ == ViewKind::Year) {
        // The year view draws only a filled block. An event in the default colour is drawn in the
        // highlight colour so it stands out from the cell.
        if (selected) p.fillRect(r, Selection.color.isValid() ? Selection.color : border);
        else p.fillRect(r, fill == ContentColor().lighter(103) ? palette().color(QPalette::Highlight) : fill);
        return;
    }
    if (kind_ == ViewKind::Day && !b.allDayArea && options_.eventShadows)
        p.fillRect(r.translated(3, 3), QColor(0, 0, 0, 60));
    // Nothing of an event spills over its box, however narrow.
    p.save();
    // The guard's destructor calls restore on every return path, matching the save above.
    struct Restore { QPainter& p; ~Restore() { p.restore(); } } restore{p};
    // The clip is one pixel wider and taller so the right and bottom border lines drawn on r's
    // edges are not cut off.
    p.setClipRect(r.adjusted(0, 0, 1, 1), Qt::IntersectClip);
    p.fillRect(r, fill);
    p.setPen(QPen(border, selected ? 2 : 1));
    p.drawRect(r);
    // State bar: free, tentative, busy, out of office.
    static const QColor states[] = {Qt::white, QColor(130, 170, 230), QColor(40, 90, 200), QColor(130, 40, 150)};
    // The state is clamped to 0..3, the range of the states array, so any other value is drawn as
    // the nearest state.
    const int state = std::clamp(e.State(), 0, 3);
    const bool vertical = !b.horizontal && !b.allDayArea && kind_ == ViewKind::Day;
    QRectF bar = vertical ? QRectF(r.left() + 1, r.top() + 1, 4, r.height() - 1) : QRectF(r.left() + 1, r.top() + 1, 4, r.height() - 1);
    p.fillRect(bar, states[state]);
    // The tentative state gets a hatch in the busy colour over its bar.
    if (state == 1) p.fillRect(bar, QBrush(QColor(40, 90, 200), Qt::Dense4Pattern));
    // Icons ahead of the caption.
    p.setPen(textColor);
    const BoxText t = TextOfBox(b, p.fontMetrics());
    if (!t.image.isEmpty()) p.drawPixmap(t.image.toRect(), t.pixmap);
    if (!t.bell.isEmpty()) DrawBell(p, t.bell);
    if (!t.series.isEmpty()) DrawSeries(p, t.series, e.EventType() == etCustom);
    p.drawText(t.rect, t.flags, t.text);
}

// Shared by PaintEvent and ShownText, so the text read back matches the text drawn. Each icon
// takes a square of up to 12 px, less in low boxes, and moves the text 2 px further right. Boxes
// too low for a 6 px icon get no icons.
SchedulerView::BoxText SchedulerView::TextOfBox(const EventBox& b, const QFontMetrics& fm) const {
    const TSchedulerListEntry& e = *shown_[static_cast<size_t>(b.event)];
    const QRectF r = b.rect;
    BoxText t;
    // The 8 px on the left leave room for the state bar.
    t.rect = r.adjusted(8, 1, -3, 0);
    const double icon = std::min(12.0, r.height() - 4);
    auto takeIcon = [&]() {
        QRectF ir(t.rect.left(), t.rect.top() + 1, icon, icon);
        t.rect.setLeft(t.rect.left() + icon + 2);
        return ir;
    };
    if (icon >= 6) {
        if (OnGetEventImage) t.pixmap = OnGetEventImage(e);
        if (!t.pixmap.isNull()) t.image = takeIcon();
        if (e.Reminder()) t.bell = takeIcon();
        const int type = e.EventType();
        // The series icon depends only on the event type, not on whether the series is still held.
        if (type == etOccurrence || type == etCustom) t.series = takeIcon();
    }
    QString caption = DisplayText(e);
    if (!b.allDayArea && kind_ != ViewKind::Day && !b.continuesBefore) {
        // Day boxes and the time grid: the start time heads the caption,
        // unless the box is too narrow for it to leave the caption room:
        // the subject is what tells one event from another.
        const QString time = ShortTimeText(e.Start());
        const QString timed = QString("%1 %2").arg(time, caption);
        const double room = t.rect.width();
        // The time goes first if the whole line fits, or if the time takes at most half the room.
        // With 100 px of room and a 30 px time, it goes first even though the caption then gets
        // elided.
        if (fm.horizontalAdvance(timed) <= room || fm.horizontalAdvance(time + ' ') <= room / 2) caption = timed;
    }
    // Arrows mark boxes cut at the period's edges; a box that continues from before gets no start
    // time, because its start lies outside.
    if (b.continuesBefore) caption = QString::fromUtf8("\u2190 ") + caption;
    if (b.continuesAfter) caption += QString::fromUtf8(" \u2192");
    const bool vertical = !b.horizontal && !b.allDayArea && kind_ == ViewKind::Day;
    // Word wrap is used only in vertical day-view boxes taller than two lines. Every other box is
    // one line, elided on the right.
    t.flags = vertical && r.height() > 2 * fm.height() ? (Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap)
                                                       : (Qt::AlignLeft | Qt::AlignVCenter);
    t.text = (t.flags & Qt::TextWordWrap) ? caption
                                          : fm.elidedText(caption, Qt::ElideRight, static_cast<int>(t.rect.width()));
    return t;
}

// boxIndex counts layout boxes, not shown_ entries. An index out of range gives an empty string.
QString SchedulerView::ShownText(int boxIndex) {
    const Layout& l = CurrentLayout();
    if (boxIndex < 0 || boxIndex >= static_cast<int>(l.events.size())) return {};
    return TextOfBox(l.events[static_cast<size_t>(boxIndex)], fontMetrics()).text;
}

void SchedulerView::PaintMore(QPainter& p, const Layout& l) {
    p.setPen(BackgroundTextColor());
    QFont bold = p.font();
    bold.setBold(true);
    p.setFont(bold);
    for (const DayCell& c : l.days)
        if (c.hidden > 0 && !c.more.isEmpty()) p.drawText(c.more, Qt::AlignCenter, QString("+%1").arg(c.hidden));
    p.setFont(font());
}

// ---- mouse ------------------------------------------------------------------

void SchedulerView::mousePressEvent(QMouseEvent* ev) {
    // The press hit and position are kept for every button: the drag threshold, the move delta and
    // the resize all measure from them.
    setFocus(Qt::MouseFocusReason);
    const Layout& l = CurrentLayout();
    const Hit h = HitTest(l, ev->position());
    pressHit_ = h;
    pressPos_ = ev->position().toPoint();
    if (ev->button() != Qt::LeftButton && ev->button() != Qt::RightButton) return;
    const bool shift = ev->modifiers() & Qt::ShiftModifier, ctrl = ev->modifiers() & Qt::ControlModifier;
    if (h.part == Hit::More && ev->button() == Qt::LeftButton) {
        // "+N" opens the day in the day view.
        GoToDate(h.day, DateMode::Day);
        return;
    }
    if (h.event >= 0) {
        TSchedulerControlEvent* c = shown_[static_cast<size_t>(h.event)]->get();
        if (ev->button() == Qt::RightButton) {
            // A right click on an event that is already selected keeps the whole selection, so the
            // menu acts on all of it.
            if (!list_->IsSelected(c)) list_->Select(c);
        } else if (shift || ctrl) {
            // Shift and Ctrl clicks are passed to the list's selection rules.
            list_->Select(c, shift, ctrl);
        } else if (!list_->IsSelected(c)) {
            list_->Select(c);
        }
        // Only a selected event in a writable view can start a drag. Whether it becomes a move or
        // a resize is decided in mouseMoveEvent.
        if (ev->button() == Qt::LeftButton && list_->IsSelected(c) && !readOnly_) drag_ = Drag::Pending;
    } else {
        list_->ClearSelection();
        if (h.onDay && ev->button() == Qt::LeftButton && kind_ != ViewKind::Day) {
            if (kind_ == ViewKind::Month && !monthMode_) {
                // Picking days in the weeks view keeps its weeks.
                const std::vector<TDateTime> shown = ShownDays(kind_, ShownBasis(), options_.weekStart, false);
                std::vector<TDateTime> days{h.day};
                if (shift && !days_.empty())
                    for (TDateTime d = std::min(days_.front(), Day(h.day)); d <= std::max(days_.front(), Day(h.day)); d += 1)
                        days.push_back(d);
                ApplyDays(days, shown.empty() ? std::vector<TDateTime>{} : std::vector<TDateTime>{shown.front(), shown.back()});
            } else if (shift && !days_.empty()) {
                SelectDays(days_.front(), h.day);
            } else if (kind_ == ViewKind::Month || kind_ == ViewKind::Year) {
                // Keep the month shown while a day of it is picked.
                const bool month = monthMode_;
                SelectDays({h.day});
                monthMode_ = month;
            }
        }
    }
    update();
}

// With no drag under way, a move only updates the cursor: a sizing cursor over an event's edge in
// a writable view, an arrow elsewhere.
void SchedulerView::mouseMoveEvent(QMouseEvent* ev) {
    const Layout& l = CurrentLayout();
    if (!(ev->buttons() & Qt::LeftButton) || drag_ == Drag::None) {
        const Hit h = HitTest(l, ev->position());
        const bool edge = !readOnly_ && (h.part == Hit::StartEdge || h.part == Hit::FinishEdge);
        const bool horizontal = h.box >= 0 && l.events[static_cast<size_t>(h.box)].horizontal;
        setCursor(edge ? (horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor) : Qt::ArrowCursor);
        return;
    }
    if (drag_ == Drag::Pending) {
        // Movements shorter than the system drag distance leave the drag Pending, so a click does
        // not nudge the event.
        if ((ev->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
        const TSchedulerListEntry& entry = *shown_[static_cast<size_t>(pressHit_.event)];
        if (pressHit_.part == Hit::StartEdge || pressHit_.part == Hit::FinishEdge) {
            // The original ends are kept to undo the resize and to limit it.
            resized_ = entry.get();
            resizeOrigStart_ = resized_->Start();
            resizeOrigFinish_ = resized_->Finish();
            drag_ = pressHit_.part == Hit::StartEdge ? Drag::ResizeStart : Drag::ResizeFinish;
        } else {
            dragOrigStarts_.clear();
            // Original starts are saved in the same order as the copies, so each move is measured
            // from where the copies began and not added up over the events.
            for (const auto& c : list_->CreateDragCopies()) dragOrigStarts_.push_back(c->Start());
            drag_ = Drag::Move;
        }
    }
    const Hit h = HitTest(l, ev->position());
    // Off any day the copies stay where they last were.
    if (!h.onDay) return;
    const bool ctrl = ev->modifiers() & Qt::ControlModifier;
    if (drag_ == Drag::Move) {
        // Ctrl is read again on each move, so the copy-or-move look can change during the drag.
        list_->DragIsCopy = ctrl;
        // Whole days in day boxes and the all-day area, slots in time areas.
        const bool byTime = h.hasTime && pressHit_.hasTime;
        // In time areas the delta is exact time: a press at 9:00 and a pointer at 10:30 give
        // 1.5/24 of a day. In day boxes and the all-day area, the delta is whole days.
        const TDateTime delta = byTime ? h.time - pressHit_.time : Day(h.day) - Day(pressHit_.day);
        const auto& copies = list_->DragCopies();
        for (size_t i = 0; i < copies.size() && i < dragOrigStarts_.size(); ++i)
            copies[i]->MoveTo(AddDays(dragOrigStarts_[i], delta));
    } else if (resized_ && h.hasTime && pressHit_.hasTime) {
        const TDateTime slot = l.slotMinutes / kMinutesPerDay;
        if (drag_ == Drag::ResizeFinish) {
            // The finish is set one slot past the pointer time, but never earlier than one slot
            // after the start. With a start at 9:00, 30-minute slots and the pointer at 8:00, the
            // finish becomes 9:30.
            resized_->SetFinish(Later(AddDays(resizeOrigStart_, slot), FromLinear(h.time + slot)));
        } else {
            // The start stays at least one slot before the original finish. The finish is then
            // written back, so it stays at its original time.
            resized_->SetStart(Sooner(AddDays(resizeOrigFinish_, -slot), FromLinear(h.time)));
            resized_->SetFinish(resizeOrigFinish_);
        }
    } else if (resized_ && !pressHit_.hasTime) {
        // Day boxes and the all-day area move an end by whole days, keeping
        // its time of day and at least the event's first (or last) day.
        const TDateTime delta = Day(h.day) - Day(pressHit_.day);
        // Counts the full days from the start day to the last day the event covers. A start on day
        // 10 at 10:00 and a finish on day 12 at 15:00 give ceil(12.625) − 1 − 10 = 2, so either
        // end can move at most 2 days toward the other.
        const TDateTime span = std::max(0.0, std::ceil(ToLinear(resizeOrigFinish_) - 1e-9) - 1 - Day(resizeOrigStart_));
        if (drag_ == Drag::ResizeFinish) {
            resized_->SetFinish(AddDays(resizeOrigFinish_, std::max(delta, -span)));
        } else {
            resized_->SetStart(AddDays(resizeOrigStart_, std::min(delta, span)));
            resized_->SetFinish(resizeOrigFinish_);
        }
    }
    // The list is not refreshed here; only the layout is rebuilt around the moved copies.
    Invalidate(false);
}

// drag_ and resized_ are cleared first so that the refresh requested at the end is no longer held
// back by CurrentLayout's drag guard. A move posts its copies (copy keeps the originals) or
// cancels them; a resize posts the event or restores both its ends.
void SchedulerView::FinishDrag(bool apply, bool copy) {
    const Drag was = drag_;
    drag_ = Drag::None;
    TSchedulerControlEvent* resized = resized_;
    resized_ = nullptr;
    if (was == Drag::Move) {
        if (apply) list_->PostDragCopies(copy);
        else list_->CancelDragCopies();
    } else if (resized && (was == Drag::ResizeStart || was == Drag::ResizeFinish)) {
        if (apply) {
            list_->PostEvent(resized);
        } else {
            resized->SetStart(resizeOrigStart_);
            resized->SetFinish(resizeOrigFinish_);
        }
    }
    Invalidate(true);
}

void SchedulerView::mouseReleaseEvent(QMouseEvent* ev) {
    if (ev->button() != Qt::LeftButton) return;
    // A press that never moved far enough is only a click.
    if (drag_ == Drag::Pending) {
        drag_ = Drag::None;
        return;
    }
    // Ctrl at the moment of release decides between copying and moving.
    if (drag_ != Drag::None) FinishDrag(true, ev->modifiers() & Qt::ControlModifier);
}

void SchedulerView::mouseDoubleClickEvent(QMouseEvent* ev) {
    if (ev->button() != Qt::LeftButton) return;
    // Cancels the drag left Pending by the first press of the double click.
    drag_ = Drag::None;
    const Hit h = HitTest(CurrentLayout(), ev->position());
    if (!OnEditEvent || readOnly_) return;
    // An event opens for editing. Empty day space starts a new event at the clicked time; it is
    // all-day when the click had no time part.
    if (h.event >= 0) OpenEvent(*shown_[static_cast<size_t>(h.event)], FromLinear(h.time));
    else if (h.onDay && h.part != Hit::More) OnEditEvent(nullptr, FromLinear(h.time), !h.hasTime);
}

// The caller owns the menu; contextMenuEvent holds it in a unique_ptr. An index out of range, or a
// read-only view, gives a menu with no actions, and contextMenuEvent does not show an empty menu.
QMenu* SchedulerView::CreateEventPopupMenu(int index) {
    auto* menu = new QMenu(this);
    if (index < 0 || index >= ShownCount()) return menu;
    const TSchedulerListEntry& entry = *shown_[static_cast<size_t>(index)];
    TSchedulerControlEvent* c = entry.get();
    if (!list_->IsSelected(c)) list_->Select(c);
    if (readOnly_) return menu;
    QAction* open = menu->addAction(tr("&Open"));
    // The entry may be gone by the time the menu answers; its copy is not.
    connect(open, &QAction::triggered, this, [this, held = std::shared_ptr<TSchedulerControlEvent>(entry)] {
        OpenEvent(held, held->Start());
    });
    QAction* del = menu->addAction(tr("&Delete"));
    connect(del, &QAction::triggered, this, [this] { DeleteSelection(); });
    QMenu* labels = menu->addMenu(tr("&Label"));
    for (const EventLabel& label : StandardLabels()) {
        QAction* a = labels->addAction(label.caption);
        // The colour travels as the action's data; the triggered handler on the label menu reads
        // it back.
        a->setData(label.color);
        const QColor col = StoredColor(label.color);
        if (col.isValid()) {
            QPixmap swatch(12, 12);
            swatch.fill(col);
            a->setIcon(QIcon(swatch));
        }
    }
    if (OnInitLabelMenu) OnInitLabelMenu(labels);
    // Items the hook added carry their colour as data too.
    connect(labels, &QMenu::triggered, this, [this](QAction* a) {
        // Actions without data are ignored.
        if (a->data().isValid()) SetLabelOfSelection(a->data().toInt());
    });
    return menu;
}

// All changes are posted inside one BeginUpdate/EndUpdate pair; an empty selection or a missing
// store does nothing.
void SchedulerView::SetLabelOfSelection(int32_t color) {
    const std::vector<TSchedulerControlEvent*> selected = list_->Selected();
    if (selected.empty() || !store_) return;
    store_->BeginUpdate();
    for (TSchedulerControlEvent* c : selected) {
        c->SetLabelColor(color);
        list_->PostEvent(c);
    }
    store_->EndUpdate();
    Invalidate(true);
}

void SchedulerView::DeleteSelection() {
    const std::vector<TSchedulerControlEvent*> selected = list_->Selected();
    if (selected.empty() || !store_) return;
    // The copies die with the refresh the first delete triggers: hold them.
    std::vector<std::shared_ptr<TSchedulerControlEvent>> held;
    // Only selected events that have a visible entry are held, and each is held through its
    // entry's shared pointer.
    for (TSchedulerControlEvent* c : selected)
        for (const TSchedulerListEntry* e : list_->VisibleEvents())
            if (e->MadeOrNull() == c) held.push_back(*e);
    // Each series asks once; its answer holds for all its selected
    // occurrences, and a cancel deletes nothing at all.
    std::vector<std::pair<TSchedulerEvent*, bool>> asked;  // pattern, whole series
    std::vector<std::shared_ptr<TSchedulerControlEvent>> alone;
    for (const auto& c : held) {
        if (!SeriesMember(*c)) {
            alone.push_back(c);
            continue;
        }
        TSchedulerEvent* pattern = c->Pattern();
        // A series already asked about reuses its earlier answer.
        auto it = std::find_if(asked.begin(), asked.end(), [&](const auto& a) { return a.first == pattern; });
        if (it == asked.end()) {
            bool occurrence = true;
            // A cancel returns before anything is deleted.
            if (!ShowRecurrenceSelection(*c, SelectionKind::Delete, this, occurrence)) return;
            asked.emplace_back(pattern, !occurrence);
            it = asked.end() - 1;
        }
        // An answer of "this occurrence" deletes the occurrence on its own.
        if (!it->second) alone.push_back(c);
    }
    // The questions let the store refresh: a series is found again by ID.
    std::vector<Variant> series;
    // Whole-series answers are kept as IDs, each looked up again just before deleting.
    for (const auto& [pattern, whole] : asked)
        if (whole) series.push_back(pattern->ID());
    // The selection is cleared first, so it holds no events that are about to be deleted.
    list_->ClearSelection();
    store_->BeginUpdate();
    // EndUpdate still runs if a delete throws, and the exception is passed on.
    try {
        for (const auto& c : alone) list_->DeleteEvent(c.get());
        for (const Variant& id : series)
            if (TSchedulerEvent* pattern = store_->GetEventByID(id)) pattern->Delete();
    } catch (...) {
        store_->EndUpdate();
        throw;
    }
    store_->EndUpdate();
    Invalidate(true);
}

// A series member asks first. An answer of "this occurrence" edits the copy at time; an answer of
// "the series" edits a temporary event built from the pattern at the pattern's start. A cancel
// edits nothing.
void SchedulerView::OpenEvent(std::shared_ptr<TSchedulerControlEvent> copy, TDateTime time) {
    if (!OnEditEvent || !copy) return;
    if (SeriesMember(*copy)) {
        bool occurrence = true;
        if (!ShowRecurrenceSelection(*copy, SelectionKind::Open, this, occurrence)) return;
        if (!occurrence) {
            TSchedulerControlEvent series(copy->Pattern());
            OnEditEvent(&series, series.Start(), false);
            return;
        }
    }
    OnEditEvent(copy.get(), time, false);
}

void SchedulerView::contextMenuEvent(QContextMenuEvent* ev) {
    const Hit h = HitTest(CurrentLayout(), ev->pos());
    if (h.event >= 0) {
        // Event menus come from CreateEventPopupMenu and are freed after exec returns. Empty space
        // shows contentMenu_, if one is set.
        std::unique_ptr<QMenu> menu(CreateEventPopupMenu(h.event));
        if (!menu->isEmpty()) menu->exec(ev->globalPos());
    } else if (contentMenu_) {
        contentMenu_->exec(ev->globalPos());
    }
}

void SchedulerView::wheelEvent(QWheelEvent* ev) {
    // One wheel notch is 120 units; smaller partial deltas are ignored. The day view scrolls two
    // slots per notch, so one notch up with 30-minute slots moves 60 minutes earlier. Other views
    // step the period, with the wheel up going back in time.
    const int steps = ev->angleDelta().y() / 120;
    if (steps == 0) return;
    if (kind_ == ViewKind::Day) scroll_->setValue(scroll_->value() - steps * scroll_->singleStep() * 2);
    else Step(steps > 0 ? -1 : 1);
}

void SchedulerView::keyPressEvent(QKeyEvent* ev) {
    const bool ctrl = ev->modifiers() & Qt::ControlModifier;
    switch (ev->key()) {
    case Qt::Key_G:
        // Ctrl+G opens the go-to-date dialog; G without Ctrl goes to the base class.
        if (ctrl) return ShowGoToDateDialog();
        break;
    case Qt::Key_Left: return Step(-1);
    case Qt::Key_Right: return Step(1);
    // The page keys work through the scroll bar, whose handler moves the top time only in the day
    // view.
    case Qt::Key_PageUp: scroll_->triggerAction(QAbstractSlider::SliderPageStepSub); return;
    case Qt::Key_PageDown: scroll_->triggerAction(QAbstractSlider::SliderPageStepAdd); return;
    case Qt::Key_Delete:
        if (!readOnly_) DeleteSelection();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (readOnly_) return;
        const auto selected = list_->Selected();
        if (selected.empty()) return;
        for (const TSchedulerListEntry* e : list_->VisibleEvents())
            if (e->MadeOrNull() == selected.front()) return OpenEvent(*e, selected.front()->Start());
        return;
    }
    case Qt::Key_Escape:
        // Escape undoes a move or resize already under way; a Pending drag is left to the release.
        if (drag_ == Drag::Move || drag_ == Drag::ResizeStart || drag_ == Drag::ResizeFinish) return FinishDrag(false, false);
        break;
    default: break;
    }
    // Keys not handled above go to QWidget.
    QWidget::keyPressEvent(ev);
}

void SchedulerView::ShowGoToDateDialog() {
    // The day and week views open the dialog in their own mode; every other view opens it in month
    // mode.
    const DateMode mode = kind_ == ViewKind::Day ? DateMode::Day : kind_ == ViewKind::Week ? DateMode::Week : DateMode::Month;
    GoToDateDialog dialog(FirstSelectedDay(), mode, this);
    if (dialog.exec() == QDialog::Accepted) GoToDate(dialog.Date(), dialog.Mode());
}

void SchedulerView::enterEvent(QEnterEvent*) {
    if (OnMouseEnter) OnMouseEnter();
}

void SchedulerView::leaveEvent(QEvent*) {
    if (OnMouseLeave) OnMouseLeave();
}

// The hint is HTML-escaped and its newlines become line breaks, so multi-line hints keep their
// lines. With no hint, any tooltip is hidden. Returning true stops QWidget from showing a tooltip
// of its own.
bool SchedulerView::event(QEvent* ev) {
    if (ev->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(ev);
        const Hit h = HitTest(CurrentLayout(), help->pos());
        QString hint;
        if (h.event >= 0 && OnGetEventHintText) OnGetEventHintText(*shown_[static_cast<size_t>(h.event)], hint);
        if (hint.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), hint.toHtmlEscaped().replace("\n", "<br>"), this);
        return true;
    }
    return QWidget::event(ev);
}

void SchedulerView::dragEnterEvent(QDragEnterEvent* ev) {
    // Enter accepts a drag whenever a drop handler exists and the view is writable; the check for
    // a day under the pointer comes in dragMoveEvent.
    if (OnForeignDrop && !readOnly_) ev->acceptProposedAction();
}

void SchedulerView::dragMoveEvent(QDragMoveEvent* ev) {
    const Hit h = HitTest(CurrentLayout(), ev->position());
    if (OnForeignDrop && !readOnly_ && h.onDay) ev->acceptProposedAction();
    else ev->ignore();
}

// Drops outside every day, in a read-only view, or with no handler are ignored. The handler gets
// the data and the time under the pointer.
void SchedulerView::dropEvent(QDropEvent* ev) {
    const Hit h = HitTest(CurrentLayout(), ev->position());
    if (!OnForeignDrop || readOnly_ || !h.onDay) return;
    ev->acceptProposedAction();
    // Without resource grouping no cell belongs to a resource.
    OnForeignDrop(ev->mimeData(), FromLinear(h.time), Variant::Null());
}

}  // namespace telvo::ui::scheduler
