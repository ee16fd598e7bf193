#pragma once
// The scheduler view: the events of a store shown as day columns, week and
// month boxes, a time grid or a year, edited with the mouse. Geometry comes
// from layout.h; values are read through the view's cached list, so only
// the event being dragged, resized or opened gets a working copy.
//
//   SchedulerView view;
//   view.SetStorage(&store);
//   view.SetActiveView(ViewKind::Week);
//   view.GoToDate(today, DateMode::Week);
//   view.OnEditEvent = [&](TSchedulerControlEvent* e) { editor.open(e); };
//
// Every change goes back to the store through the list (PostEvent,
// PostDragCopies, DeleteEvent); the store's notices redraw the view. The
// list is read from the store again at most once per change, and only for a
// change that reaches the days shown.

#include <QColor>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "calendar/storage.h"
#include "calendar/ui/layout.h"

class QMenu;
class QMimeData;
class QScrollBar;

namespace telvo::ui::scheduler {

using calendar::TSchedulerControlEvent;
using calendar::TSchedulerListEntry;

struct ViewStyle {
    QColor color;      // invalid: the palette's
    QColor textColor;  // invalid: the palette's
};

// A label of the event menu: its caption and colour (a stored colour value,
// 0x00BBGGRR; clDefault for none).
struct EventLabel {
    QString caption;
    int32_t color;
};
const std::vector<EventLabel>& StandardLabels();
// A stored colour value as a QColor; invalid for clDefault.
QColor StoredColor(int32_t value);

// An entry's caption as the views and printouts show it: the stored
// caption through a display-text hook (may be empty), as one plain line.
using DisplayTextHook = std::function<void(const TSchedulerListEntry&, QString& text)>;
QString EventDisplayText(const TSchedulerListEntry& e, const DisplayTextHook& hook);

// The holiday names of a day, from the store's holidays.
QStringList HolidayNames(const calendar::TCustomSchedulerStorage* store, TDateTime day);

// Day captions and hours as the views write them, in the date order and by
// the clock of the user's locale, as the event editor shows its dates and times.
QString DayCaption(TDateTime day, bool longForm);  // "Thursday, December 17", "Dec 17"
// An hour of the day view's time ruler: the time ("1:00 PM", "13:00"), or
// the hour alone ("1", "13") where the minutes stand beside it.
QString RulerHourText(int hour, bool minutesBeside);
// Beside the hours: the minutes of a slot ("30"); at the hour "00", or on a
// 12-hour clock the AM or PM text.
QString RulerMinuteText(int minute);
// The time grid's hour captions: "13", "1 PM".
QString TimeGridHourText(int hour);

class SchedulerView : public QWidget, private calendar::IStoreListener {
    Q_OBJECT
public:
    explicit SchedulerView(QWidget* parent = nullptr);
    ~SchedulerView() override;

    void SetStorage(calendar::TCustomSchedulerStorage* store);
    calendar::TCustomSchedulerStorage* Storage() const { return store_; }

    ViewKind ActiveView() const { return kind_; }
    void SetActiveView(ViewKind kind);
    // Month mode of the weeks view: whole months.
    bool MonthMode() const { return monthMode_; }

    // Selected days, sorted; the views show them (day) or their weeks.
    void SelectDays(const std::vector<TDateTime>& days);
    void SelectDays(TDateTime first, TDateTime last);
    const std::vector<TDateTime>& SelectedDays() const { return days_; }
    TDateTime FirstSelectedDay() const { return days_.empty() ? 0 : days_.front(); }
    // Day: that day in the day view; week: its week in the week view;
    // month: its month in the weeks view in month mode.
    void GoToDate(TDateTime date, DateMode mode);
    // Today's week's work days (the store's work days) in the week view.
    void SelectWorkWeek();
    // One period back or forward (a day, a week, a month, a year).
    void Step(int direction);

    const ViewOptions& Options() const { return options_; }
    void SetOptions(const ViewOptions& options);

    // Read-only: events are only looked at and selected; no editing, moving,
    // resizing, deleting or event menu.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly);

    // Styles: the background around the days, the time area, selected events.
    ViewStyle Background, Content, Selection;
    void StylesChanged() { update(); }

    // Selects the visible entry of a stored event (an occurrence: the one on
    // the date shown) and scrolls it into view; false when none is shown.
    bool SelectEvent(calendar::TSchedulerEvent* source);
    std::vector<TSchedulerControlEvent*> SelectedEvents() const { return list_->Selected(); }

    // The list and layout painted now (refreshed first when the store changed).
    calendar::TSchedulerCachedEventList& Events() { return *list_; }
    const Layout& CurrentLayout();
    // The entry behind an event index of CurrentLayout().
    const TSchedulerListEntry& EntryAt(int index) const { return *shown_[static_cast<size_t>(index)]; }
    int ShownCount() const { return static_cast<int>(shown_.size()); }
    // The text a box of CurrentLayout() shows, as painted (cut to its width).
    QString ShownText(int boxIndex);
    // Year view: the font of the day numbers and weekday names, as large as
    // the view's but no larger than the columns allow.
    QFont YearDayFont(const Layout& l) const;
    static constexpr double kSmallestYearPoints = 6;
    // Day view: time of day at the top of the time area.
    TDateTime TopTime() const { return topTime_; }
    void SetTopTime(TDateTime t);

    // Hooks.
    DisplayTextHook OnGetEventDisplayText;
    std::function<QPixmap(const TSchedulerListEntry&)> OnGetEventImage;
    std::function<void(const TSchedulerListEntry&, QString& hint)> OnGetEventHintText;
    std::function<void()> OnMouseEnter, OnMouseLeave;
    // Double-click on an event (its working copy) or on free time (none, with the time).
    std::function<void(TSchedulerControlEvent* event, TDateTime time, bool allDay)> OnEditEvent;
    // A drop that is no event of this view: the time and resource of the cell.
    std::function<void(const QMimeData* data, TDateTime time, const calendar::Variant& resource)> OnForeignDrop;
    // Paints the day view's time area or ruler instead of the default; true when done.
    std::function<bool(QPainter& painter, const QRectF& rect, bool ruler)> OnCustomDrawContainer;
    // Before the event menu opens: may add items to the "&Label" submenu.
    std::function<void(QMenu* labelMenu)> OnInitLabelMenu;

    // The menu of a right click on free time; not owned.
    void SetContentPopupMenu(QMenu* menu) { contentMenu_ = menu; }
    QMenu* ContentPopupMenu() const { return contentMenu_; }
    // The menu of a right click on an event: Open, Delete, "&Label". The
    // entry is selected first; the caller owns the menu.
    QMenu* CreateEventPopupMenu(int index);

    // Runs the go-to-date dialog; Ctrl+G opens it.
    void ShowGoToDateDialog();

signals:
    void selectionChanged();        // the selected days
    void activeViewChanged();
    void eventSelectionChanged();
    void periodChanged();
    // The events were read from the store again (before the next paint).
    void eventsRefreshed();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dropEvent(QDropEvent*) override;
    bool event(QEvent*) override;

private:
    // Store notices: the events a change names are gathered; when the
    // change reaches the days shown, the list is refreshed before the next
    // paint. A change of settings alone names none and reaches every day.
    void StoreChanged(calendar::TCustomSchedulerStorage*) override;
    void StoreRemoved(calendar::TCustomSchedulerStorage*) override;
    void BatchBegin(calendar::TCustomSchedulerStorage*) override;
    void EventAdded(calendar::TCustomSchedulerStorage*, const calendar::TSchedulerEventHandle& e) override;
    void EventChanged(calendar::TCustomSchedulerStorage*, const calendar::TSchedulerEventHandle& e) override;
    void EventRemoved(calendar::TCustomSchedulerStorage*, const calendar::TSchedulerEventHandle& e) override;

    void Invalidate(bool refreshList);
    // Sets the selected days; `kept` are days whose weeks stay shown too.
    void ApplyDays(const std::vector<TDateTime>& days, std::vector<TDateTime> kept);
    // The selection and the kept weeks: what decides the days shown.
    std::vector<TDateTime> ShownBasis() const;
    void RefreshList();
    void UpdateScrollBar();
    QString DisplayText(const TSchedulerListEntry& e) const;
    void PaintDayView(QPainter& p, const Layout& l);
    void PaintBoxes(QPainter& p, const Layout& l);
    void PaintTimeGrid(QPainter& p, const Layout& l);
    void PaintYear(QPainter& p, const Layout& l);
    void PaintEvent(QPainter& p, const EventBox& b, const Layout& l);
    // Where a box's icons and text go, and the text as it fits.
    struct BoxText {
        QRectF rect, image, bell, series;  // an empty rectangle: no such icon
        QPixmap pixmap;
        QString text;
        int flags = 0;
    };
    BoxText TextOfBox(const EventBox& b, const QFontMetrics& fm) const;
    void PaintMore(QPainter& p, const Layout& l);
    void FinishDrag(bool apply, bool copy);
    void SetLabelOfSelection(int32_t color);
    // Deletes the selected events; an occurrence asks whether only it or
    // its series goes.
    void DeleteSelection();
    // OnEditEvent on an event shown; an occurrence asks whether only it or
    // its series opens. The copy is held through the question.
    void OpenEvent(std::shared_ptr<TSchedulerControlEvent> copy, TDateTime time);
    QColor ContentColor() const;
    QColor ContentTextColor() const;
    QColor BackgroundTextColor() const;

    calendar::TCustomSchedulerStorage* store_ = nullptr;
    // Made anew when the store goes, so no entry outlives what it points at.
    std::unique_ptr<calendar::TSchedulerCachedEventList> list_;
    void MakeList();
    ViewKind kind_ = ViewKind::Day;
    bool monthMode_ = false;
    bool readOnly_ = false;
    std::vector<TDateTime> days_;
    // The weeks view keeps its weeks while a day of them is picked.
    std::vector<TDateTime> keptWeeks_;
    ViewOptions options_;
    TDateTime topTime_ = -1;
    bool listDirty_ = true, layoutDirty_ = true;
    // The events the store's current notice named.
    std::vector<calendar::TSchedulerEventHandle> noticed_;
    bool noticeOpen_ = false;
    void Noticed(const calendar::TSchedulerEventHandle& e);
    Layout layout_;
    // What the layout shows: list entries, then drag copies.
    std::vector<const TSchedulerListEntry*> shown_;
    std::vector<TSchedulerListEntry> dragEntries_;
    QScrollBar* scroll_ = nullptr;
    QPointer<QMenu> contentMenu_;

    // Mouse.
    enum class Drag { None, Pending, Move, ResizeStart, ResizeFinish };
    Drag drag_ = Drag::None;
    QPoint pressPos_;
    Hit pressHit_;
    TSchedulerControlEvent* resized_ = nullptr;
    TDateTime resizeOrigStart_ = 0, resizeOrigFinish_ = 0;
    std::vector<TDateTime> dragOrigStarts_;
};

}  // namespace telvo::ui::scheduler
