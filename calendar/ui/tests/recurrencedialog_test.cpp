// The recurrence dialog and the occurrence-or-series question, driven
// through their boxes offscreen, over an in-memory store.

#include "calendar/ui/recurrencedialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QValidator>

#include "calendar/tests/helpers.h"
#include "calendar/ui/gotodate.h"
#include "platform/hooks.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui::scheduler {
namespace recurrencedialog_test {

using namespace telvo::calendar;
using calendar::testing::At;
using calendar::testing::StoreFixture;

// Every message, answered from a list (Yes/Ok when it runs out).
struct Asked {
    // Holds the text of every message shown while this object lives, in the order the messages
    // were asked.
    std::vector<std::string> texts;
    // Answers for confirmation questions, used front first; other message kinds never consume one.
    std::vector<platform::MessageAnswer> replies;
    Asked() {
        // The hook is process-wide, so each Asked is kept inside one block, and the destructor
        // resets the hook to empty when that block ends.
        platform::setMessageHook([this](const platform::MessageRequest& r) {
            texts.push_back(r.text);
            // Information and error messages are answered Ok and leave the reply list untouched.
            if (r.kind != platform::MessageKind::Confirmation) return platform::MessageAnswer::Ok;
            // Once the list is used up, every further confirmation is answered Yes, so a test
            // queues only the answers that differ.
            if (replies.empty()) return platform::MessageAnswer::Yes;
            const auto a = replies.front();
            // Erasing the front keeps the replies in the order the test listed them.
            replies.erase(replies.begin());
            return a;
        });
    }
    ~Asked() { platform::setMessageHook({}); }
};

// Looks a child widget up by object name; a missing one records a failure naming it, and null is
// still returned.
template <typename W> W* Find(QWidget& d, const char* name) {
    W* w = d.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Imitates typing: the whole text is selected so that insert replaces it, and editingFinished is
// then emitted by hand because focus never leaves the box in the test.
void Type(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    box->insert(text);  // as typed: raises textEdited
    emit box->editingFinished();
}

struct RecurrenceDialogTest : ::testing::Test {
    // The application object must exist before the fixture's widgets are built.
    RecurrenceDialogTest() { test::ensureApp(); }
    StoreFixture f;
    // This is the event the dialog edits; each test checks afterwards what the dialog wrote into
    // it, such as EventType and RecurrenceInfo.
    std::unique_ptr<TSchedulerControlEvent> copy = std::make_unique<TSchedulerControlEvent>(f.store.get());
    void Times(TDateTime start, TDateTime finish) {
        copy->SetStart(start);
        copy->SetFinish(finish);
    }
    // Days are compared as ISO date strings so that a failure prints readable dates.
    QString Date(TDateTime day) { return ToQDate(day).toString(Qt::ISODate); }
};

TEST_F(RecurrenceDialogTest, NewTuesdayEventOpensWeeklyWithTenOccurrences) {
    // 3 March 2026 is a Tuesday, so the weekly preset checks that day alone.
    Times(At(2026, 3, 3, 10), At(2026, 3, 3, 10, 30));
    RecurrenceDialog d(*copy, {});
    EXPECT_TRUE(Find<QRadioButton>(d, "rbWeekly")->isChecked());
    EXPECT_TRUE(Find<QWidget>(d, "pnlWeekly")->isVisibleTo(&d));
    EXPECT_FALSE(Find<QWidget>(d, "pnlDaily")->isVisibleTo(&d));
    EXPECT_EQ(Find<QLineEdit>(d, "meNumOfWeek")->text(), "1");
    for (int i = 1; i <= 7; ++i) {
        auto* box = Find<QCheckBox>(d, QString("cbDayOfWeek%1").arg(i).toUtf8().constData());
        // Only the box whose label is the locale's Tuesday (Qt day 2) may be checked, whatever its
        // position.
        EXPECT_EQ(box->isChecked(), box->text() == QLocale().dayName(2)) << i;
    }
    EXPECT_EQ(Find<QCheckBox>(d, "cbDayOfWeek1")->text(), QLocale().dayName(7));  // weeks start on Sunday
    EXPECT_EQ(Date(FromQDate(Find<QDateEdit>(d, "deStart")->date())), Date(At(2026, 3, 3)));
    EXPECT_TRUE(Find<QRadioButton>(d, "rbNoEndDate")->isChecked());
    EXPECT_EQ(Find<QLineEdit>(d, "meEndAfter")->text(), "10");
    // Ten weekly occurrences from 3 March fall on 3, 10, 17, 24 and 31 March, 7, 14, 21 and 28
    // April, and 5 May, which becomes the preset end-by date.
    EXPECT_EQ(Find<QDateEdit>(d, "deEndBy")->date(), QDate(2026, 5, 5));
    // The presets alone count as no change.
    EXPECT_FALSE(d.Modified());
    EXPECT_TRUE(Find<QPushButton>(d, "btnRemove")->isEnabled());
}

TEST_F(RecurrenceDialogTest, WeekBoxesStartOnTheStoresFirstDay) {
    CalendarLocale locale;
    // With the store's week starting on day 1, the boxes begin with Monday, so Tuesday moves to
    // the second box.
    locale.weekStart = 1;
    f.store->SetLocale(locale);
    Times(At(2026, 3, 3, 10), At(2026, 3, 3, 10, 30));
    RecurrenceDialog d(*copy, {});
    EXPECT_EQ(Find<QCheckBox>(d, "cbDayOfWeek1")->text(), QLocale().dayName(1));
    EXPECT_TRUE(Find<QCheckBox>(d, "cbDayOfWeek2")->isChecked());
    // The mask does not follow the box order: Tuesday is bit 2 under either week start.
    EXPECT_EQ(d.Values().weekDays, 1u << 2);
}

TEST_F(RecurrenceDialogTest, MonthlyPresetsTheStartDaysWeek) {
    // 1 April 2026 is a Wednesday. So 7 April is the first Tuesday (week index 0) and 8 April the
    // second Wednesday (week index 1).
    for (const auto& [day, week] : {std::pair{7, 0}, std::pair{8, 1}}) {
        auto c = std::make_unique<TSchedulerControlEvent>(f.store.get());
        c->SetStart(At(2026, 4, day, 9));
        c->SetFinish(At(2026, 4, day, 10));
        RecurrenceDialog d(*c, {});
        Find<QRadioButton>(d, "rbMonthly")->click();
        EXPECT_EQ(Find<QLineEdit>(d, "meNumOfDay")->text(), QString::number(day));
        EXPECT_EQ(Find<QLineEdit>(d, "meNumMonth")->text(), "1");
        EXPECT_EQ(Find<QComboBox>(d, "cbWeek")->currentIndex(), week);
        EXPECT_EQ(Find<QComboBox>(d, "cbDay")->currentText(), QLocale().dayName(ToQDate(At(2026, 4, day)).dayOfWeek()));
        EXPECT_TRUE(Find<QRadioButton>(d, "rbDay")->isChecked());
        // Switching the kind to monthly counts as a change even before anything is typed.
        EXPECT_TRUE(d.Modified());
    }
}

TEST_F(RecurrenceDialogTest, OkQuestionsKeepTheDialogOpen) {
    Times(At(2026, 3, 3, 10), At(2026, 3, 3, 10, 30));
    {  // Monthly on the 31st: the short-months question, Cancel stays.
        RecurrenceDialog d(*copy, {});
        d.show();
        Find<QRadioButton>(d, "rbMonthly")->click();
        Type(Find<QLineEdit>(d, "meNumOfDay"), "31");
        // Installed after the typing, so only the questions raised by OK are recorded.
        Asked asked;
        asked.replies = {platform::MessageAnswer::No};
        Find<QPushButton>(d, "btnOk")->click();
        ASSERT_EQ(asked.texts.size(), 1u);
        EXPECT_NE(asked.texts[0].find("fewer than 31 days"), std::string::npos);
        EXPECT_TRUE(d.isVisible());
        // Answering No leaves the dialog open with nothing written into the event.
        EXPECT_EQ(copy->EventType(), etNone);
        // OK there closes it with the pattern written.
        Find<QPushButton>(d, "btnOk")->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(copy->EventType(), etPattern);
        EXPECT_EQ(copy->RecurrenceInfo().DayNumber(), 31);
    }
    // A fresh event is needed because the first block wrote a pattern into the old one.
    copy = std::make_unique<TSchedulerControlEvent>(f.store.get());
    Times(At(2026, 3, 3, 10), At(2026, 3, 3, 10, 30));
    {  // Weekly without a day: the first box takes the focus.
        RecurrenceDialog d(*copy, {});
        d.show();
        // In the default Sunday-first order the third box is Tuesday, the only day preset, so no
        // day is left checked.
        Find<QCheckBox>(d, "cbDayOfWeek3")->setChecked(false);
        Asked asked;
        Find<QPushButton>(d, "btnOk")->click();
        EXPECT_EQ(asked.texts, std::vector<std::string>{"The recurrence pattern is not valid."});
        EXPECT_EQ(d.focusWidget(), Find<QCheckBox>(d, "cbDayOfWeek1"));
        EXPECT_TRUE(d.isVisible());
    }
    {  // Daily, two days long: the duration warning.
        RecurrenceDialog d(*copy, {});
        d.show();
        Find<QRadioButton>(d, "rbDaily")->click();
        auto* duration = Find<QComboBox>(d, "cbDuration");
        // Two days is longer than the one day between daily occurrences.
        duration->setEditText("2 days");
        emit duration->lineEdit()->editingFinished();
        Asked asked;
        Find<QPushButton>(d, "btnOk")->click();
        ASSERT_EQ(asked.texts.size(), 1u);
        // An rfind from position 0 that returns 0 is a starts-with check; the rest of the warning
        // is left open.
        EXPECT_EQ(asked.texts[0].rfind("The duration of the event must be shorter", 0), 0u);
        EXPECT_TRUE(d.isVisible());
    }
}

TEST_F(RecurrenceDialogTest, DurationAndTimesFollowEachOther) {
    Times(At(2026, 3, 3, 10), At(2026, 3, 3, 10, 30));
    RecurrenceDialog d(*copy, {});
    auto* duration = Find<QComboBox>(d, "cbDuration");
    auto* end = Find<QTimeEdit>(d, "teEnd");
    duration->setEditText("1.5 h");
    emit duration->lineEdit()->editingFinished();
    // The typed text is read as a duration and written back in words: 1.5 h becomes 1.5 hours,
    // which is 90 minutes.
    EXPECT_EQ(duration->currentText(), "1.5 hours");
    // The end follows the duration: 10:00 plus 90 minutes is 11:30.
    EXPECT_EQ(end->time(), QTime(11, 30));
    // A new start keeps the duration; a new end gives a new duration.
    Find<QTimeEdit>(d, "teStart")->setTime(QTime(23, 0));
    // 23:00 plus the kept 90 minutes wraps to 0:30.
    EXPECT_EQ(end->time(), QTime(0, 30));
    end->setTime(QTime(22, 0));  // before the start: the next day
    // 22:00 on the next day is 23 hours after 23:00.
    EXPECT_EQ(duration->currentText(), "23 hours");
    {  // Text that is no duration is refused.
        Asked asked;
        duration->setEditText("soon");
        emit duration->lineEdit()->editingFinished();
        // The refused text brings up exactly one error message.
        EXPECT_EQ(asked.texts, std::vector<std::string>{"You must enter a valid number."});
    }
    // Opening the list puts typed text into words and selects the nearest item.
    duration->setEditText("100");
    // The dialog is shown so that the drop-down list can open.
    d.show();
    duration->showPopup();
    EXPECT_EQ(duration->currentText(), "100 minutes");
    EXPECT_EQ(duration->currentIndex(), 7);  // "2 hours", the nearest
    duration->hidePopup();
}

TEST_F(RecurrenceDialogTest, NumberBoxesAndTheRange) {
    Times(At(2026, 3, 3, 10), At(2026, 3, 3, 10, 30));
    RecurrenceDialog d(*copy, {});
    auto* count = Find<QLineEdit>(d, "meEndAfter");
    auto* endBy = Find<QDateEdit>(d, "deEndBy");
    {
        Asked asked;
        // Zero occurrences is refused: an error appears, the box is put back to 1, and typing here
        // switches the range to end-after.
        Type(count, "0");
        EXPECT_EQ(asked.texts, std::vector<std::string>{"You must enter a valid number."});
        EXPECT_EQ(count->text(), "1");
        EXPECT_TRUE(Find<QRadioButton>(d, "rbEndAfter")->isChecked());
        // With one occurrence, the end-by date is the start day itself.
        EXPECT_EQ(endBy->date(), QDate(2026, 3, 3));
    }
    Type(Find<QLineEdit>(d, "meNumOfWeek"), "007");
    // Leading zeros are dropped when the number is committed.
    EXPECT_EQ(Find<QLineEdit>(d, "meNumOfWeek")->text(), "7");
    // Back to every week, so the next presets match the ones the dialog opened with.
    Type(Find<QLineEdit>(d, "meNumOfWeek"), "1");
    Find<QRadioButton>(d, "rbNoEndDate")->click();
    // Choosing no end date puts the range boxes back to the preset of ten occurrences, ending 5
    // May.
    EXPECT_EQ(count->text(), "10");
    EXPECT_EQ(endBy->date(), QDate(2026, 5, 5));
    // An end date years away: its count outgrows four digits and stays whole.
    Find<QRadioButton>(d, "rbDaily")->click();
    endBy->setDate(QDate(2056, 3, 2));
    // The signal is emitted by hand to run the dialog's handling of a date chosen in the box.
    emit endBy->userDateChanged(endBy->date());
    EXPECT_TRUE(Find<QRadioButton>(d, "rbEndBy")->isChecked());
    // Daily from 3 March 2026 to 2 March 2056 is 30 years of 365 days plus eight leap days (2028
    // to 2056), giving 10958 occurrences.
    EXPECT_EQ(count->text(), "10958");
    QString typed = "999999";
    int at = 0;
    // The count box's validator takes up to six digits: 999999 passes and 1000000 is refused.
    EXPECT_EQ(count->validator()->validate(typed, at), QValidator::Acceptable);
    typed = "1000000";
    EXPECT_EQ(count->validator()->validate(typed, at), QValidator::Invalid);
}

TEST_F(RecurrenceDialogTest, CancelPutsBackWhatANewStartDayMoved) {
    Times(At(2026, 3, 3, 10), At(2026, 3, 3, 10, 30));
    RecurrenceDialog d(*copy, {});
    Find<QDateEdit>(d, "deStart")->setDate(QDate(2026, 3, 10));
    // A new start day moves the event's start at once, keeping its 10:00 time.
    EXPECT_EQ(copy->Start(), At(2026, 3, 10, 10));
    // The end-by date moves by the same seven days, from 5 May to 12 May.
    EXPECT_EQ(Find<QDateEdit>(d, "deEndBy")->date(), QDate(2026, 5, 12));
    // Cancel restores the start and finish from before the dialog and writes no pattern.
    d.reject();
    EXPECT_EQ(copy->Start(), At(2026, 3, 3, 10));
    EXPECT_EQ(copy->Finish(), At(2026, 3, 3, 10, 30));
    EXPECT_EQ(copy->EventType(), etNone);
}

TEST_F(RecurrenceDialogTest, RemoveLeavesTheExceptionsToTheEditor) {
    RecurrencePatternRecord p;
    p.RecurrenceKind = rkDaily;
    p.DayType = cdtEveryDay;
    p.OccurrenceCount = 5;
    // A daily series of five occurrences from 2 March, at 9:00 for 15 minutes.
    TSchedulerEvent* series = f.AddPattern("Standup", At(2026, 3, 2, 9), At(2026, 3, 2, 9, 15), p);
    // The changed occurrence on 4 March is posted as its own record, so the store then holds two:
    // the series and its exception.
    TSchedulerEvent* changed = f.store->CreateOccurrenceAt(series, etCustom, At(2026, 3, 4));
    ASSERT_NE(changed, nullptr);
    changed->SetLocation("Room 2");
    changed->Post();
    series = f.store->Events(0);
    ASSERT_TRUE(series->HasExceptions());
    TSchedulerControlEvent editing(series);
    // With callerDeletesExceptions set, Remove takes the pattern off the event but leaves the
    // exception record to the caller.
    RecurrenceDialog d(editing, {.callerDeletesExceptions = true, .warnAboutExceptions = true});
    // An occurrence count in the pattern opens the range as end-after with that count.
    EXPECT_EQ(Find<QRadioButton>(d, "rbEndAfter")->isChecked(), true);
    EXPECT_EQ(Find<QLineEdit>(d, "meEndAfter")->text(), "5");
    Find<QPushButton>(d, "btnRemove")->click();
    // Remove closes the dialog with its own result code, distinct from Accepted.
    EXPECT_EQ(d.result(), RecurrenceDialog::Removed);
    EXPECT_TRUE(d.Modified());
    EXPECT_EQ(editing.EventType(), etNone);
    EXPECT_EQ(f.store->RecordCount(), 2);
    // The exception is still in the store after Remove.
    EXPECT_TRUE(f.store->Events(0)->HasExceptions());
}

TEST_F(RecurrenceDialogTest, ReadOnlyChangesNothing) {
    Times(At(2026, 3, 3, 10), At(2026, 3, 3, 10, 30));
    RecurrenceDialog d(*copy, {.readOnly = true});
    // Read-only disables the three editing groups, along with Remove and Cancel.
    for (const char* name : {"gbTime", "gbPattern", "gbRange"}) EXPECT_FALSE(Find<QGroupBox>(d, name)->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(d, "btnRemove")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(d, "btnCancel")->isEnabled());
    // Accepting a read-only dialog writes nothing into the event.
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(copy->EventType(), etNone);
}

TEST(RecurrenceSelection, TextsByKind) {
    test::ensureApp();
    struct Case {
        SelectionKind kind;
        const char* title;
        const char* question;
        const char* occurrence;
        const char* series;
    } cases[] = {
        {SelectionKind::Open, "Open Recurring Item",
         "\"Lunch\" is a recurring event. Do you want to open only this occurrence or the series?",
         "Open this occurrence", "Open the series"},
        {SelectionKind::Delete, "Confirm Delete",
         "\"Lunch\" is a recurring event. Do you want to delete only this occurrence or the series?",
         "Delete this occurrence", "Delete the series"},
    };
    for (const Case& c : cases) {
        // The caption is quoted inside the question, and each kind has its own title and button
        // texts.
        RecurrenceSelectionDialog d("Lunch", c.kind);
        EXPECT_EQ(d.windowTitle(), c.title);
        EXPECT_EQ(Find<QLabel>(d, "lbMessage")->text(), c.question);
        EXPECT_EQ(Find<QRadioButton>(d, "rbOccurrence")->text(), c.occurrence);
        EXPECT_EQ(Find<QRadioButton>(d, "rbSeries")->text(), c.series);
        // The occurrence button is chosen by default.
        EXPECT_TRUE(d.Occurrence());
        Find<QRadioButton>(d, "rbSeries")->setChecked(true);
        EXPECT_FALSE(d.Occurrence());
    }
}

TEST(RecurrenceSelection, ALongCaptionGrowsTheForm) {
    test::ensureApp();
    RecurrenceSelectionDialog shortOne("Lunch", SelectionKind::Open);
    // Six copies of the sentence, far more than the message area's fixed height holds at its fixed
    // width.
    const QString longCaption = QString("Quarterly planning with the whole team ").repeated(6);
    RecurrenceSelectionDialog longOne(longCaption, SelectionKind::Open);
    auto* label = Find<QLabel>(longOne, "lbMessage");
    // The height the label needs at the dialog's fixed message width.
    const int needed = label->heightForWidth(RecurrenceSelectionDialog::kMessageWidth);
    ASSERT_GT(needed, RecurrenceSelectionDialog::kMessageHeight);
    // The form grows by exactly the extra height past kMessageHeight, and the control panel below
    // moves down by the same amount.
    EXPECT_EQ(longOne.height() - shortOne.height(), needed - RecurrenceSelectionDialog::kMessageHeight);
    EXPECT_EQ(Find<QWidget>(longOne, "pnlControls")->y() - Find<QWidget>(shortOne, "pnlControls")->y(),
              needed - RecurrenceSelectionDialog::kMessageHeight);
    // The controls start below the label's bottom, so the text is never covered.
    EXPECT_GE(Find<QWidget>(longOne, "pnlControls")->y(), label->geometry().bottom());
    // Text from the event is shown as it is.
    RecurrenceSelectionDialog marked("<b>x</b>", SelectionKind::Delete);
    // Markup in a caption is shown as plain text, not rendered.
    EXPECT_EQ(Find<QLabel>(marked, "lbMessage")->textFormat(), Qt::PlainText);
}

}  // namespace recurrencedialog_test
}  // namespace telvo::ui::scheduler
