#pragma once
// The date navigator: month grids whose days are picked with the mouse or
// the keyboard. Days with events are bold, holidays coloured; a store is
// optional. Any number of days can be selected: a click picks one, a drag
// or Shift+click a run, Ctrl+click adds or drops one day.
//
//   DateNavigator nav;
//   nav.SetStorage(&store);
//   connect(&nav, &DateNavigator::selectionChanged, [&] { list.Filter(nav.FirstSelected(), nav.LastSelected()); });

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QLocale>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <set>
#include <vector>

#include "calendar/storage.h"
#include "common/datetime.h"

class QMenu;

namespace telvo::ui::scheduler {

struct NavigatorLayout {
    struct Month {
        TDateTime first = 0;  // its first day
        QRectF rect, caption;
        QRectF back, forward;  // scroll arrows (first and last month of the top row)
    };
    struct Cell {
        TDateTime date = 0;
        QRectF rect;
        int column = 0;     // 0..6 from the week start
        bool inMonth = true;  // days of neighbouring months fill the grid but are not picked
    };
    std::vector<Month> months;
    std::vector<Cell> cells;
    std::vector<std::pair<int, QRectF>> dayCaptions;  // column and rect of each weekday caption
    int rows = 1, columns = 1;
};

// Months of `rows` x `columns` grids from `firstMonth`, weeks from `weekStart`
// (0 Sunday), with cells of the given size.
NavigatorLayout ComputeNavigatorLayout(TDateTime firstMonth, int rows, int columns, int weekStart, QSizeF cell,
                                       QSizeF area);

// The weekday captions, Sunday first: the locale's short day names cut to
// two letters, as narrow as a day's column; where the cut gives two days one
// caption ("ال" for every day in Arabic), the locale's own short names.
QStringList WeekdayCaptions(const QLocale& locale);

// How a day number or a weekday caption is drawn.
struct DayLook {
    QColor color;  // invalid: the palette's text
    bool bold = false;
};

class DateNavigator : public QWidget, private calendar::IStoreListener {
    Q_OBJECT
public:
    explicit DateNavigator(QWidget* parent = nullptr);
    ~DateNavigator() override;

    void SetStorage(calendar::TCustomSchedulerStorage* store);
    // 0 Sunday .. 6 Saturday; Monday by default.
    void SetWeekStart(int day);
    int WeekStart() const { return weekStart_; }
    // Month rows and columns; 0 fits as many as the size holds.
    void SetRowCount(int rows);
    void SetColumnCount(int columns);

    // The first shown month (its first day) and the last shown day.
    TDateTime FirstDate() const { return firstMonth_; }
    TDateTime LastDate() const;
    void SetFirstDate(TDateTime month);
    void ShowDate(TDateTime day);  // scrolls so that the day's month is shown

    // The selection, sorted; never empty.
    const std::vector<TDateTime>& SelectedDays() const { return selected_; }
    TDateTime FirstSelected() const { return selected_.front(); }
    TDateTime LastSelected() const { return selected_.back(); }
    // The day the keyboard moves from.
    TDateTime Date() const { return cursor_; }
    void SetSelection(const std::vector<TDateTime>& days);
    void SelectRange(TDateTime first, TDateTime last);

    // Looks: days with events bold, holidays in HolidayColor, the background white.
    bool BoldEventDays = true;
    QColor HolidayColor = QColor(200, 0, 0);
    QColor BackgroundColor = Qt::white;
    // May change the look of a day number, or of the weekday caption of a column.
    std::function<void(TDateTime day, DayLook& look)> OnCustomDrawDay;
    std::function<void(int column, DayLook& look)> OnCustomDrawDayCaption;
    DayLook LookOfDay(TDateTime day);
    DayLook LookOfCaption(int column) const;

    void SetPopupMenu(QMenu* menu) { menu_ = menu; }
    QMenu* PopupMenu() const { return menu_; }

    const NavigatorLayout& CurrentLayout();
    QSize sizeHint() const override;

signals:
    void selectionChanged();
    void periodChanged();
    void doubleClicked(TDateTime day);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    void StoreChanged(calendar::TCustomSchedulerStorage*) override;
    void StoreRemoved(calendar::TCustomSchedulerStorage*) override;
    QSizeF CellSize() const;
    const NavigatorLayout::Cell* CellAt(QPointF p);
    void Apply(std::vector<TDateTime> days);
    void Scroll(int months);

    calendar::TCustomSchedulerStorage* store_ = nullptr;
    int weekStart_ = 1;
    int rows_ = 0, columns_ = 0;
    TDateTime firstMonth_ = 0;
    std::vector<TDateTime> selected_;
    TDateTime anchor_ = 0;  // where a Shift run starts
    TDateTime cursor_ = 0;
    bool dragging_ = false;
    bool layoutDirty_ = true, marksDirty_ = true;
    NavigatorLayout layout_;
    std::set<int64_t> eventDays_;
    QPointer<QMenu> menu_;
};

}  // namespace telvo::ui::scheduler
