/*
 * Draws one or more month grids, turns mouse, wheel and key input into a sorted set of selected
 * days that is never empty, and reports changes through signals. ComputeNavigatorLayout places the
 * months, the weekday captions and 42 day cells per month, and CurrentLayout caches its result
 * until layoutDirty_ is set by a size, row, column, week-start or first-month change. Bold event
 * days come from the store and are cached in eventDays_, rebuilt on the next lookup after
 * marksDirty_ is set by store notifications or a change in the shown range. Every selection change
 * goes through Apply, which normalises the days and emits selectionChanged only when the set
 * really changes.
 */
#include "calendar/ui/datenavigator.h"

#include <QContextMenuEvent>
#include <QDate>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "calendar/ui/layout.h"

namespace telvo::ui::scheduler {

using namespace telvo::calendar;

namespace {

// The day of a time (a hair below midnight is the day after), before
// 1899-12-30 too.
TDateTime Day(TDateTime t) { return std::floor(ToLinear(t) + 1e-9); }
// Whole-day key for eventDays_, so different times within one day map to the same entry.
int64_t Key(TDateTime t) { return static_cast<int64_t>(Day(t)); }

// Also used to snap firstMonth_, so it always holds a month's first day.
TDateTime MonthOf(TDateTime day) {
    const DateParts p = DecodeDate(Day(day));
    return EncodeDate(p.year, p.month, 1);
}

// Sorting puts equal names side by side, so adjacent_find finds any duplicate.
bool AllDifferent(const QStringList& names) {
    QStringList sorted = names;
    sorted.sort();
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

}  // namespace

QStringList WeekdayCaptions(const QLocale& locale) {
    QStringList cut, full;
    for (int day = 0; day < 7; ++day) {
        // QLocale numbers days 1 Monday to 7 Sunday, so index 0 maps to 7; this keeps the list
        // Sunday first, which the (weekStart_ + column) % 7 lookup in paintEvent relies on.
        full << locale.dayName(day == 0 ? 7 : day, QLocale::ShortFormat);
        cut << full.back().left(2);
    }
    if (AllDifferent(cut)) return cut;
    QStringList own;
    for (const std::string& name : ShortDayNames(locale.name().toStdString())) own << QString::fromStdString(name);
    // The fallback needs exactly seven distinct names; otherwise the full short names are used,
    // which are wider but tell the days apart.
    if (own.size() == 7 && AllDifferent(own)) return own;
    return full;
}

// A month block is seven cells wide plus 6 px of padding on each side, and eight cells high (month
// caption, weekday row, six weeks) plus 6 px. With 24x20 cells a block is 180x166; two columns in
// a 400 px wide area start at (400 - 360) / 2 = 20, so the grid is centred, and a narrower area
// clamps that offset to 0.
NavigatorLayout ComputeNavigatorLayout(TDateTime firstMonth, int rows, int columns, int weekStart, QSizeF cell,
                                       QSizeF area) {
    NavigatorLayout l;
    // Zero or negative counts still give one month.
    l.rows = std::max(1, rows);
    l.columns = std::max(1, columns);
    const double pad = 6;
    const QSizeF block(7 * cell.width() + 2 * pad, 8 * cell.height() + pad);
    const double left = std::max(0.0, (area.width() - l.columns * block.width()) / 2);
    TDateTime month = MonthOf(firstMonth);
    for (int r = 0; r < l.rows; ++r)
        for (int c = 0; c < l.columns; ++c) {
            NavigatorLayout::Month m;
            m.first = month;
            m.rect = QRectF(left + c * block.width(), r * block.height(), block.width(), block.height());
            m.caption = QRectF(m.rect.left(), m.rect.top(), m.rect.width(), cell.height());
            // Only the top-left month gets a back arrow and only the top-right one a forward
            // arrow; the other months keep empty rects, which the paint and click code skip.
            if (r == 0 && c == 0) m.back = QRectF(m.caption.left(), m.caption.top(), cell.width(), cell.height());
            if (r == 0 && c == l.columns - 1)
                m.forward = QRectF(m.caption.right() - cell.width(), m.caption.top(), cell.width(), cell.height());
            // Day rows start one cell below the month caption, leaving room for the weekday
            // caption row.
            const double x0 = m.rect.left() + pad, y0 = m.caption.bottom() + cell.height();
            // The first month's captions are added here, so they come first in dayCaptions; the
            // captions of the other months follow after the loop.
            if (r == 0 && c == 0)
                for (int i = 0; i < 7; ++i)
                    l.dayCaptions.emplace_back(i, QRectF(x0 + i * cell.width(), m.caption.bottom(), cell.width(), cell.height()));
            // Six full weeks from the week start on or before the first day cover any month; days
            // outside the month are kept with inMonth false.
            const TDateTime start = WeekStartOf(month, weekStart);
            const DateParts p = DecodeDate(month);
            for (int i = 0; i < 42; ++i) {
                NavigatorLayout::Cell d;
                d.date = start + i;
                d.column = i % 7;
                d.rect = QRectF(x0 + (i % 7) * cell.width(), y0 + (i / 7) * cell.height(), cell.width(), cell.height());
                const DateParts q = DecodeDate(d.date);
                d.inMonth = q.month == p.month && q.year == p.year;
                l.cells.push_back(d);
            }
            l.months.push_back(m);
            month = IncMonth(month, 1);
        }
    // Every month but the first shows weekday captions too.
    for (size_t i = 1; i < l.months.size(); ++i)
        for (int k = 0; k < 7; ++k)
            l.dayCaptions.emplace_back(k, QRectF(l.months[i].rect.left() + pad + k * cell.width(), l.months[i].caption.bottom(),
                                                 cell.width(), cell.height()));
    return l;
}

DateNavigator::DateNavigator(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    const TDateTime today = Day(Today());
    firstMonth_ = MonthOf(today);
    selected_ = {today};
    anchor_ = cursor_ = today;
}

DateNavigator::~DateNavigator() {
    if (store_) store_->RemoveListener(this);
}

void DateNavigator::SetStorage(TCustomSchedulerStorage* store) {
    if (store_) store_->RemoveListener(this);
    store_ = store;
    if (store_) {
        store_->AddListener(this);
        const TDateTime today = Day(store_->Now());
        firstMonth_ = MonthOf(today);
        selected_ = {today};
        anchor_ = cursor_ = today;
        layoutDirty_ = true;
    }
    marksDirty_ = true;
    update();
}

void DateNavigator::StoreChanged(TCustomSchedulerStorage*) {
    marksDirty_ = true;
    update();
}

void DateNavigator::StoreRemoved(TCustomSchedulerStorage*) {
    store_ = nullptr;
    marksDirty_ = true;
    update();
}

void DateNavigator::SetWeekStart(int day) {
    // Folds any integer into 0..6: -1 gives 6, and 8 gives 1.
    weekStart_ = ((day % 7) + 7) % 7;
    layoutDirty_ = true;
    update();
}

void DateNavigator::SetRowCount(int rows) {
    rows_ = std::max(0, rows);
    // A new grid shape changes the range of shown days, so the event marks are fetched again too.
    layoutDirty_ = marksDirty_ = true;
    updateGeometry();
    update();
}

void DateNavigator::SetColumnCount(int columns) {
    columns_ = std::max(0, columns);
    layoutDirty_ = marksDirty_ = true;
    updateGeometry();
    update();
}

QSizeF DateNavigator::CellSize() const {
    const QFontMetricsF fm(font());
    // Wide enough for "00", and for a caption longer than two letters.
    double width = fm.horizontalAdvance("00") + 10;
    for (const QString& caption : WeekdayCaptions(QLocale())) width = std::max(width, fm.horizontalAdvance(caption) + 6);
    return QSizeF(std::ceil(width), std::ceil(fm.height() + 4));
}

QSize DateNavigator::sizeHint() const {
    const QSizeF c = CellSize();
    // A zero count means fit to size, and for that direction the hint asks for a single month.
    return QSize(static_cast<int>((7 * c.width() + 12) * std::max(1, columns_)),
                 static_cast<int>((8 * c.height() + 6) * std::max(1, rows_)));
}

// Recomputes only when layoutDirty_ is set. References and Cell pointers taken from the result
// must not be kept across a recompute.
const NavigatorLayout& DateNavigator::CurrentLayout() {
    if (!layoutDirty_) return layout_;
    layoutDirty_ = false;
    const QSizeF c = CellSize();
    const QSizeF block(7 * c.width() + 12, 8 * c.height() + 6);
    // With a zero count the grid holds as many whole blocks as fit: 500 px of height with 166 px
    // blocks gives 3 rows, and less than one block still gives 1.
    const int rows = rows_ > 0 ? rows_ : std::max(1, static_cast<int>(height() / block.height()));
    const int columns = columns_ > 0 ? columns_ : std::max(1, static_cast<int>(width() / block.width()));
    const bool grew = rows != layout_.rows || columns != layout_.columns;
    layout_ = ComputeNavigatorLayout(firstMonth_, rows, columns, weekStart_, c, size());
    // A different shape shows a different day range, so the bold marks must be fetched again.
    if (grew) marksDirty_ = true;
    return layout_;
}

TDateTime DateNavigator::LastDate() const {
    // Uses the last computed layout, which is why ShowDate refreshes it first. With two months
    // shown, the result is the first day of the month two months on, minus one: the last day of
    // the second shown month.
    const int months = std::max(1, layout_.rows * layout_.columns);
    return IncMonth(firstMonth_, months) - 1;
}

void DateNavigator::SetFirstDate(TDateTime month) {
    const TDateTime m = MonthOf(month);
    // Snapping to the month start makes any day of the current first month a no-op, so
    // periodChanged fires only on a real scroll.
    if (m == firstMonth_) return;
    firstMonth_ = m;
    layoutDirty_ = marksDirty_ = true;
    update();
    emit periodChanged();
}

void DateNavigator::ShowDate(TDateTime day) {
    CurrentLayout();
    const TDateTime d = Day(day);
    // A visible day causes no scroll. A day before the range makes its month the first one; a day
    // after it makes its month the last one, so with four months shown the first month is set
    // three months before the day's month.
    if (d >= firstMonth_ && d <= LastDate()) return;
    if (d < firstMonth_) SetFirstDate(d);
    else SetFirstDate(IncMonth(MonthOf(d), 1 - std::max(1, layout_.rows * layout_.columns)));
}

void DateNavigator::Scroll(int months) { SetFirstDate(IncMonth(firstMonth_, months)); }

void DateNavigator::Apply(std::vector<TDateTime> days) {
    // Whole days, sorted and without duplicates, keep SelectedDays sorted, which the binary_search
    // in paintEvent relies on.
    for (TDateTime& d : days) d = Day(d);
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    // An empty request keeps the old selection, so the selection is never empty. An unchanged one
    // emits nothing, which also stops an echo between this navigator and a view synced to it.
    if (days.empty() || days == selected_) return;
    selected_ = std::move(days);
    update();
    emit selectionChanged();
}

void DateNavigator::SetSelection(const std::vector<TDateTime>& days) {
    if (days.empty()) return;
    // anchor_ and cursor_ take the first day in the caller's order, which may not be the earliest
    // day, the one that is scrolled into view.
    anchor_ = cursor_ = Day(days.front());
    Apply(days);
    ShowDate(selected_.front());
}

void DateNavigator::SelectRange(TDateTime first, TDateTime last) {
    std::vector<TDateTime> days;
    // Inclusive in either order: from day 10 back to day 7 selects days 7, 8, 9 and 10.
    for (TDateTime d = Day(Sooner(first, last)); d <= Day(Later(first, last)); d += 1) days.push_back(d);
    Apply(days);
}

DayLook DateNavigator::LookOfDay(TDateTime day) {
    // Marks are rebuilt on the first lookup after they were dirtied, over the range of the current
    // layout.
    if (marksDirty_) {
        marksDirty_ = false;
        eventDays_.clear();
        CurrentLayout();
        if (store_ && BoldEventDays && !layout_.cells.empty()) {
            // Days shown from neighbouring months count too.
            TSchedulerCachedEventList list;
            list.Refresh(store_, layout_.cells.front().date, layout_.cells.back().date + 1);
            for (TDateTime d : list.DaysWithEvents()) eventDays_.insert(Key(d));
        }
    }
    DayLook look;
    look.bold = eventDays_.count(Key(day)) > 0;
    // The callback runs last, so it can override both the event bold and the holiday colour.
    if (store_ && store_->IsHoliday(Day(day))) look.color = HolidayColor;
    if (OnCustomDrawDay) OnCustomDrawDay(Day(day), look);
    return look;
}

DayLook DateNavigator::LookOfCaption(int column) const {
    DayLook look;
    if (OnCustomDrawDayCaption) OnCustomDrawDayCaption(column, look);
    return look;
}

// Only marks the layout; it is rebuilt on the next paint or hit test.
void DateNavigator::resizeEvent(QResizeEvent*) { layoutDirty_ = true; }

void DateNavigator::paintEvent(QPaintEvent*) {
    const NavigatorLayout& l = CurrentLayout();
    QPainter p(this);
    p.fillRect(rect(), BackgroundColor);
    const QColor text(Qt::black), dim(150, 150, 150), line(200, 200, 200);
    const QColor highlight = palette().color(QPalette::Highlight);
    // Today comes from the store's clock when there is a store, from the system's otherwise.
    const TDateTime today = Day(store_ ? store_->Now() : Today());
    const QStringList captions = WeekdayCaptions(QLocale());
    QFont normal = font(), bold = font();
    bold.setBold(true);
    for (const auto& m : l.months) {
        p.fillRect(m.caption, palette().color(QPalette::Button));
        p.setPen(palette().color(QPalette::ButtonText));
        p.setFont(bold);
        p.drawText(m.caption, Qt::AlignCenter, QLocale().toString(QDate(DecodeDate(m.first).year, DecodeDate(m.first).month, 1), "MMMM yyyy"));
        p.setFont(normal);
        auto arrow = [&](const QRectF& r, bool back) {
            if (r.isEmpty()) return;
            const QPointF c = r.center();
            const double s = r.height() / 4;
            // The back arrow has its base right of centre and its tip left of it, so it points
            // left; the forward arrow mirrors this. s is a quarter of the arrow rect's height.
            const QPointF tri[3] = {QPointF(c.x() + (back ? s : -s), c.y() - s), QPointF(c.x() + (back ? s : -s), c.y() + s),
                                    QPointF(c.x() + (back ? -s : s), c.y())};
            p.setBrush(palette().color(QPalette::ButtonText));
            p.drawPolygon(tri, 3);
            p.setBrush(Qt::NoBrush);
        };
        arrow(m.back, true);
        arrow(m.forward, false);
    }
    for (const auto& [column, r] : l.dayCaptions) {
        const DayLook look = LookOfCaption(column);
        p.setPen(look.color.isValid() ? look.color : text);
        p.setFont(look.bold ? bold : normal);
        // Captions are Sunday first, so with a Monday week start column 0 reads index 1.
        const int dow = (weekStart_ + column) % 7;
        p.drawText(r, Qt::AlignCenter, captions[dow]);
        p.setPen(line);
        p.drawLine(r.bottomLeft(), r.bottomRight());
    }
    for (const auto& c : l.cells) {
        // Days of neighbouring months take up grid space but are not drawn.
        if (!c.inMonth) continue;
        const bool sel = std::binary_search(selected_.begin(), selected_.end(), c.date);
        if (sel) p.fillRect(c.rect, highlight);
        const DayLook look = LookOfDay(c.date);
        p.setFont(look.bold ? bold : normal);
        p.setPen(sel ? palette().color(QPalette::HighlightedText) : (look.color.isValid() ? look.color : text));
        p.drawText(c.rect, Qt::AlignCenter, QString::number(DecodeDate(c.date).day));
        // Both values are doubles, so they are compared within half a day rather than for
        // equality.
        if (std::abs(c.date - today) < 0.5) {
            p.setPen(QPen(QColor(200, 60, 0), 1));
            p.drawRect(c.rect.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    (void)dim;
}

// Only in-month cells are hit, so clicks on neighbouring days do nothing. The returned pointer
// points into layout_ and stays valid until the next recompute.
const NavigatorLayout::Cell* DateNavigator::CellAt(QPointF p) {
    for (const auto& c : CurrentLayout().cells)
        if (c.inMonth && c.rect.contains(p)) return &c;
    return nullptr;
}

void DateNavigator::mousePressEvent(QMouseEvent* ev) {
    setFocus(Qt::MouseFocusReason);
    if (ev->button() != Qt::LeftButton) return;
    const NavigatorLayout& l = CurrentLayout();
    for (const auto& m : l.months) {
        // Arrows are tested before the day cells, so a click on an arrow only scrolls.
        if (!m.back.isEmpty() && m.back.contains(ev->position())) return Scroll(-1);
        if (!m.forward.isEmpty() && m.forward.contains(ev->position())) return Scroll(1);
    }
    const NavigatorLayout::Cell* c = CellAt(ev->position());
    if (!c) return;
    const TDateTime day = c->date;
    if (ev->modifiers() & Qt::ControlModifier) {
        std::vector<TDateTime> days = selected_;
        auto it = std::find(days.begin(), days.end(), day);
        if (it == days.end()) days.push_back(day);
        else if (days.size() > 1) days.erase(it);
        anchor_ = cursor_ = day;
        Apply(days);
    } else if (ev->modifiers() & Qt::ShiftModifier) {
        cursor_ = day;
        // Shift keeps anchor_, so repeated Shift+clicks resize one run from the same start.
        SelectRange(anchor_, day);
    } else {
        anchor_ = cursor_ = day;
        Apply({day});
    }
    // Only a plain click starts a drag, which then selects the run from anchor_ to the cell under
    // the mouse.
    dragging_ = !(ev->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
}

void DateNavigator::mouseMoveEvent(QMouseEvent* ev) {
    if (!dragging_ || !(ev->buttons() & Qt::LeftButton)) return;
    if (const NavigatorLayout::Cell* c = CellAt(ev->position())) {
        cursor_ = c->date;
        SelectRange(anchor_, c->date);
    }
}

void DateNavigator::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void DateNavigator::mouseDoubleClickEvent(QMouseEvent* ev) {
    if (const NavigatorLayout::Cell* c = CellAt(ev->position())) emit doubleClicked(c->date);
}

void DateNavigator::contextMenuEvent(QContextMenuEvent* ev) {
    if (menu_) menu_->popup(ev->globalPos());
}

void DateNavigator::wheelEvent(QWheelEvent* ev) {
    // One notch is 120 units. Smaller deltas, as some touchpads send, divide to 0 and do not
    // scroll. Turning the wheel away from the user scrolls back in time.
    const int steps = ev->angleDelta().y() / 120;
    if (steps) Scroll(-steps);
}

void DateNavigator::keyPressEvent(QKeyEvent* ev) {
    int by = 0;
    switch (ev->key()) {
    case Qt::Key_Left: by = -1; break;
    case Qt::Key_Right: by = 1; break;
    case Qt::Key_Up: by = -7; break;
    case Qt::Key_Down: by = 7; break;
    case Qt::Key_PageUp: Scroll(-1); return;
    case Qt::Key_PageDown: Scroll(1); return;
    case Qt::Key_Return:
    // Enter reports the keyboard day as if it had been double-clicked.
    case Qt::Key_Enter: emit doubleClicked(cursor_); return;
    default: QWidget::keyPressEvent(ev); return;
    }
    // The cursor may move onto a day outside the shown months; ShowDate below then scrolls it into
    // view.
    cursor_ += by;
    if (ev->modifiers() & Qt::ShiftModifier) {
        SelectRange(anchor_, cursor_);
    } else {
        // Without Shift the anchor follows the cursor, so a later Shift move starts a run from
        // here.
        anchor_ = cursor_;
        Apply({cursor_});
    }
    ShowDate(cursor_);
}

}  // namespace telvo::ui::scheduler
