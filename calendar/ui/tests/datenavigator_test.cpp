// The date navigator: picking days with the mouse and the keyboard, and the
// marks of days with events and holidays.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>

#include "calendar/tests/helpers.h"
#include "calendar/ui/control.h"
#include "calendar/ui/datenavigator.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui::scheduler {
namespace datenavigator_test {

using calendar::testing::At;
using calendar::testing::StoreFixture;

struct NavFixture {
    NavFixture() {
        nav.SetRowCount(1);
        nav.SetColumnCount(2);  // March and April 2026
        nav.SetStorage(f.store.get());
        nav.resize(nav.sizeHint());
    }
    QPointF Where(TDateTime day) {
        for (const auto& c : nav.CurrentLayout().cells)
            if (c.inMonth && std::abs(c.date - day) < 1e-9) return c.rect.center();
        ADD_FAILURE() << "day not shown";
        return {};
    }
    void Send(QEvent::Type type, TDateTime day, Qt::KeyboardModifiers mods) {
        const QPointF p = Where(day);
        QMouseEvent ev(type, p, nav.mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                       type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, mods);
        QApplication::sendEvent(&nav, &ev);
    }
    struct App {
        App() { test::ensureApp(); }
    } app;
    StoreFixture f;  // today 2026-03-02
    DateNavigator nav;
};

TEST(DateNavigator, SelectionTable) {
    enum Kind { Click, Shift, Ctrl, DragTo, KeyRight, ShiftKeyDown };
    struct Step { Kind kind; TDateTime day; };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        TDateTime first, last;
        size_t count;
    };
    const Case cases[] = {
        {"one click", {{Click, At(2026, 3, 10)}}, At(2026, 3, 10), At(2026, 3, 10), 1},
        {"three consecutive days by Shift", {{Click, At(2026, 3, 10)}, {Shift, At(2026, 3, 12)}}, At(2026, 3, 10),
         At(2026, 3, 12), 3},
        {"three consecutive days by dragging", {{Click, At(2026, 3, 10)}, {DragTo, At(2026, 3, 12)}}, At(2026, 3, 10),
         At(2026, 3, 12), 3},
        {"two separate days by Ctrl", {{Click, At(2026, 3, 10)}, {Ctrl, At(2026, 3, 20)}}, At(2026, 3, 10),
         At(2026, 3, 20), 2},
        {"Ctrl drops a day again", {{Click, At(2026, 3, 10)}, {Ctrl, At(2026, 3, 20)}, {Ctrl, At(2026, 3, 10)}},
         At(2026, 3, 20), At(2026, 3, 20), 1},
        {"the last day stays selected", {{Click, At(2026, 3, 10)}, {Ctrl, At(2026, 3, 10)}}, At(2026, 3, 10),
         At(2026, 3, 10), 1},
        {"Shift backwards", {{Click, At(2026, 3, 20)}, {Shift, At(2026, 3, 3)}}, At(2026, 3, 3), At(2026, 3, 20), 18},
        {"no limit across months", {{Click, At(2026, 3, 10)}, {Shift, At(2026, 4, 25)}}, At(2026, 3, 10),
         At(2026, 4, 25), 47},
        {"keyboard", {{Click, At(2026, 3, 10)}, {KeyRight, 0}, {ShiftKeyDown, 0}}, At(2026, 3, 11), At(2026, 3, 18), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavFixture n;
        QSignalSpy changed(&n.nav, &DateNavigator::selectionChanged);
        for (const Step& s : c.steps) {
            switch (s.kind) {
            case Click:
                n.Send(QEvent::MouseButtonPress, s.day, Qt::NoModifier);
                n.Send(QEvent::MouseButtonRelease, s.day, Qt::NoModifier);
                break;
            case Shift:
            case Ctrl: {
                const Qt::KeyboardModifiers m = s.kind == Shift ? Qt::ShiftModifier : Qt::ControlModifier;
                n.Send(QEvent::MouseButtonPress, s.day, m);
                n.Send(QEvent::MouseButtonRelease, s.day, m);
                break;
            }
            case DragTo:
                n.Send(QEvent::MouseButtonPress, n.nav.FirstSelected(), Qt::NoModifier);
                n.Send(QEvent::MouseMove, s.day, Qt::NoModifier);
                n.Send(QEvent::MouseButtonRelease, s.day, Qt::NoModifier);
                break;
            case KeyRight: {
                QKeyEvent k(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
                QApplication::sendEvent(&n.nav, &k);
                break;
            }
            case ShiftKeyDown: {
                QKeyEvent k(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
                QApplication::sendEvent(&n.nav, &k);
                break;
            }
            }
        }
        EXPECT_NEAR(n.nav.FirstSelected(), c.first, 1e-9);
        EXPECT_NEAR(n.nav.LastSelected(), c.last, 1e-9);
        EXPECT_EQ(n.nav.SelectedDays().size(), c.count);
        EXPECT_GT(changed.count(), 0);
    }
}

TEST(DateNavigator, MarksEventDaysHolidaysAndCustomLooks) {
    NavFixture n;
    n.f.Add("one", At(2026, 3, 5, 9), At(2026, 3, 5, 10));
    n.f.Add("overnight", At(2026, 3, 9, 22), At(2026, 3, 10, 2));
    n.f.AddPattern("Weekly", At(2026, 4, 1, 9), At(2026, 4, 1, 10),
                   {.OccurrenceCount = 3, .DayType = 1, .Periodicity = 7});
    calendar::THolidays holidays;
    holidays.Locations.push_back({"Here", true, {{"Spring day", At(2026, 3, 20), true}}});
    n.f.store->SetHolidays(&holidays);
    n.nav.OnCustomDrawDayCaption = [](int column, DayLook& look) {
        if (column >= 5) look.color = Qt::red;  // Saturday and Sunday of a Monday week
    };
    struct Case { TDateTime day; bool bold; bool holiday; };
    const Case cases[] = {
        {At(2026, 3, 5), true, false},  {At(2026, 3, 6), false, false}, {At(2026, 3, 9), true, false},
        {At(2026, 3, 10), true, false}, {At(2026, 4, 8), true, false},  {At(2026, 4, 22), false, false},
        {At(2026, 3, 20), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        const DayLook look = n.nav.LookOfDay(c.day);
        EXPECT_EQ(look.bold, c.bold);
        EXPECT_EQ(look.color == n.nav.HolidayColor, c.holiday);
    }
    // Marks follow the store.
    n.f.Add("new", At(2026, 3, 6, 9), At(2026, 3, 6, 10));
    EXPECT_TRUE(n.nav.LookOfDay(At(2026, 3, 6)).bold);
    EXPECT_EQ(n.nav.LookOfCaption(6).color, QColor(Qt::red));
    EXPECT_FALSE(n.nav.LookOfCaption(0).color.isValid());
    n.f.store->SetHolidays(nullptr);
}

// Weekday captions: two letters where they tell the days apart, else the
// locale's own short names (the Arabic and Hebrew short names begin alike);
// each fits its column and no two columns look the same. Qt and ICU carry
// their own locale data: no installed locale is needed.
TEST(DateNavigator, WeekdayCaptionsTellTheDaysApartInEveryLocale) {
    struct Case {
        QLocale locale;
        const char* captions;  // Sunday first
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Su Mo Tu We Th Fr Sa"},
        {QLocale(QLocale::German, QLocale::Germany), "So Mo Di Mi Do Fr Sa"},
        {QLocale(QLocale::Arabic, QLocale::Egypt), "أحد إثنين ثلاثاء أربعاء خميس جمعة سبت"},
        {QLocale(QLocale::Hebrew, QLocale::Israel), "א׳ ב׳ ג׳ ד׳ ה׳ ו׳ ש׳"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        const QStringList captions = WeekdayCaptions(c.locale);
        EXPECT_EQ(captions.join(' ').toStdString(), c.captions);
        QLocale::setDefault(c.locale);
        NavFixture n;
        const NavigatorLayout& l = n.nav.CurrentLayout();
        QImage shown(n.nav.size(), QImage::Format_ARGB32);
        n.nav.render(&shown);
        const QFontMetricsF fm(n.nav.font());
        std::vector<QImage> columns;
        for (const auto& [column, r] : l.dayCaptions) {
            if (columns.size() == 7) break;  // the first month's
            const QString caption = captions[(n.nav.WeekStart() + column) % 7];
            EXPECT_LE(fm.horizontalAdvance(caption), r.width()) << column;
            const QImage part = shown.copy(r.toAlignedRect());
            for (size_t k = 0; k < columns.size(); ++k) EXPECT_FALSE(part == columns[k]) << column << " looks like " << k;
            columns.push_back(part);
        }
    }
    QLocale::setDefault(QLocale::c());
}

TEST(DateNavigator, WeeksStartOnMondayAndArrowsScroll) {
    NavFixture n;
    const NavigatorLayout& l = n.nav.CurrentLayout();
    ASSERT_EQ(l.months.size(), 2u);
    EXPECT_NEAR(l.cells.front().date, At(2026, 2, 23), 1e-9);  // the Monday before 1 March
    EXPECT_NEAR(n.nav.LastDate(), At(2026, 4, 30), 1e-9);
    QSignalSpy period(&n.nav, &DateNavigator::periodChanged);
    const QPointF forward = l.months.back().forward.center();
    QMouseEvent press(QEvent::MouseButtonPress, forward, n.nav.mapToGlobal(forward), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&n.nav, &press);
    EXPECT_NEAR(n.nav.FirstDate(), At(2026, 4, 1), 1e-9);
    EXPECT_EQ(period.count(), 1);
    QSignalSpy dbl(&n.nav, &DateNavigator::doubleClicked);
    n.Send(QEvent::MouseButtonDblClick, At(2026, 5, 14), Qt::NoModifier);
    ASSERT_EQ(dbl.count(), 1);
}

TEST(SchedulerControl, NavigatorAndViewFollowEachOther) {
    test::ensureApp();
    StoreFixture f;
    SchedulerControl control;
    control.resize(1100, 700);
    control.SetStorage(f.store.get());
    control.Navigator()->SelectRange(At(2026, 3, 10), At(2026, 3, 12));
    EXPECT_EQ(control.View()->SelectedDays(), (std::vector<TDateTime>{At(2026, 3, 10), At(2026, 3, 11), At(2026, 3, 12)}));
    control.GoToDate(At(2026, 7, 4), DateMode::Week);
    EXPECT_EQ(control.Navigator()->SelectedDays(), (std::vector<TDateTime>{At(2026, 7, 4)}));
    EXPECT_LE(control.Navigator()->FirstDate(), At(2026, 7, 4));
    EXPECT_GE(control.Navigator()->LastDate(), At(2026, 7, 4));
    EXPECT_EQ(control.ActiveView(), ViewKind::Week);
}

}  // namespace datenavigator_test
}  // namespace telvo::ui::scheduler
