/*
 * Shows the recurrence editor for an event copy, plus a small dialog that asks whether an
 * occurrence or its whole series is meant. Values() reads every widget into a RecurrenceFormValues
 * and Show() writes one back. The calendar functions (ApplyKindPresets, RecomputeEndDate,
 * RecomputeOccurrenceCount, DecideRecurrenceOk, ApplyRecurrenceOk) work on those values. While
 * loading_ is set, the change handlers stay quiet, so fills done by the code do not feed back into
 * edits. Start, end and duration are kept in step: a change to one recomputes another. The range
 * end date and occurrence count are also recomputed from each other.
 */
#include "calendar/ui/recurrencedialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStyle>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cmath>

#include "calendar/storage.h"
#include "calendar/ui/dialogmetrics.h"
#include "calendar/ui/gotodate.h"
#include "platform/hooks.h"
#include "platform/ui/editors.h"
#include "platform/ui/localeformat.h"
#include "platform/ui/boxprompts.h"

namespace telvo::ui::scheduler {

using namespace telvo::calendar;

namespace {

constexpr const char* kInvalidNumber = "You must enter a valid number.";

// The validator accepts from zero to digits decimal digits, so an empty box passes and NumberLeft
// catches it later. The width fits digits + 2 zeros plus 12 pixels; digits 3 measures "00000".
QLineEdit* NumberBox(const char* name, int digits, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QString("\\d{0,%1}").arg(digits)), e));
    e->setMaximumWidth(QFontMetrics(e->font()).horizontalAdvance(QString(digits + 2, '0')) + 12);
    return e;
}

template <typename W> W* Named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

QComboBox* List(const char* name, const QStringList& items, QWidget* parent) {
    auto* c = Named(new QComboBox(parent), name);
    c->addItems(items);
    return c;
}

QStringList WeekNames() { return {"first", "second", "third", "fourth", "last"}; }

// Qt counts days from Monday = 1; ours from Sunday = 0.
QString LongDayName(int day0) { return QLocale().dayName(day0 == 0 ? 7 : day0); }

// Indexes 0 to 2 are the kinds day, weekday and weekend day. Indexes 3 to 9 are the days from
// Sunday, so index 3 is Sunday.
QStringList DayKindNames() {
    QStringList out{"day", "weekday", "weekend day"};
    for (int d = 0; d < 7; ++d) out << LongDayName(d);
    return out;
}

QStringList MonthNames() {
    QStringList out;
    for (int m = 1; m <= 12; ++m) out << QLocale().monthName(m);
    return out;
}

// Hours wrap at a day, so minute 1500 gives 25 % 24 = 1, that is 01:00.
QTime TimeOfMinute(int minute) { return QTime(minute / 60 % 24, minute % 60); }
int MinuteOfTime(const QTime& t) { return t.hour() * 60 + t.minute(); }

void Warn(const std::string& text, platform::MessageKind kind = platform::MessageKind::Error) {
    platform::showMessage(kind, text);
}

}  // namespace

DurationBox::DurationBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    for (const DurationChoice& c : kDurationChoices) addItem(c.text, c.minutes);
}

void DurationBox::showPopup() {
    // The typed text is parsed with the locale's decimal point; text that does not parse opens the
    // list unchanged.
    if (const auto m = ParseDuration(currentText().toStdString(), QLocale().decimalPoint().at(0).toLatin1())) {
        const QString text = QString::fromStdString(DurationText(*m));
        // setCurrentIndex replaces the edit text with the choice's label. The normalised text is
        // therefore written back afterwards, with the cursor at its end.
        setCurrentIndex(NearestDurationChoice(*m));
        setEditText(text);
        lineEdit()->setCursorPosition(static_cast<int>(text.size()));
    }
    QComboBox::showPopup();
}

RecurrenceDialog::RecurrenceDialog(TSchedulerEvent& copy, const RecurrenceEditorOptions& options, QWidget* parent)
    : QDialog(parent), copy_(copy), options_(options) {
    setObjectName("TSchedulerRecurrenceEventEditorForm");
    setWindowTitle(tr("Event recurrence"));
    originalStart_ = copy.Start();
    originalFinish_ = copy.Finish();
    Build();
    // Show is run with loading_ set so that filling the boxes fires no handler. modified_ is then
    // cleared so that loading counts as no change.
    loading_ = true;
    Show(LoadRecurrenceValues(copy));
    loading_ = false;
    modified_ = false;
    if (options_.readOnly) {
        // OK stays enabled when read-only; accept() then closes without applying anything.
        for (QWidget* w : std::initializer_list<QWidget*>{gbTime_, gbPattern_, gbRange_, btnCancel_, btnRemove_})
            w->setEnabled(false);
    }
    RestoreWindowPlace(this);
}

void RecurrenceDialog::done(int result) {
    // The window place is saved on every way of closing, including Remove through done(Removed).
    StoreWindowPlace(this);
    QDialog::done(result);
}

void RecurrenceDialog::Build() {
    auto* root = new QVBoxLayout(this);

    gbTime_ = Named(new QGroupBox(tr(" Event time "), this), "gbTime");
    auto* time = new QHBoxLayout(gbTime_);
    teStart_ = Named(new TimeEdit(gbTime_), "teStart");
    teEnd_ = Named(new TimeEdit(gbTime_), "teEnd");
    teStart_->set24Hour(options_.use24Hour);
    teEnd_->set24Hour(options_.use24Hour);
    cbDuration_ = Named(new DurationBox(gbTime_), "cbDuration");
    auto* lbStart = new QLabel(tr("&Start:"), gbTime_);
    lbStart->setBuddy(teStart_);
    auto* lbEnd = new QLabel(tr("&End:"), gbTime_);
    lbEnd->setBuddy(teEnd_);
    auto* lbDuration = new QLabel(tr("D&uration:"), gbTime_);
    lbDuration->setBuddy(cbDuration_);
    time->addWidget(lbStart);
    time->addWidget(teStart_);
    time->addWidget(lbEnd);
    time->addWidget(teEnd_);
    time->addWidget(lbDuration);
    time->addWidget(cbDuration_, 1);
    root->addWidget(gbTime_);

    gbPattern_ = Named(new QGroupBox(tr(" Recurrence pattern "), this), "gbPattern");
    auto* pattern = new QHBoxLayout(gbPattern_);
    auto* kinds = new QVBoxLayout;
    rbDaily_ = Named(new QRadioButton(tr("&Daily")), "rbDaily");
    rbWeekly_ = Named(new QRadioButton(tr("&Weekly")), "rbWeekly");
    rbMonthly_ = Named(new QRadioButton(tr("&Monthly")), "rbMonthly");
    rbYearly_ = Named(new QRadioButton(tr("&Yearly")), "rbYearly");
    auto* kindGroup = new QButtonGroup(this);
    // The button ids 0 to 3 double as the panel indexes and as the kind index Show uses, so the
    // panels must be added in this same order.
    int id = 0;
    for (QRadioButton* b : {rbDaily_, rbWeekly_, rbMonthly_, rbYearly_}) {
        kinds->addWidget(b);
        kindGroup->addButton(b, id++);
    }
    kinds->addStretch();
    pattern->addLayout(kinds);
    auto* line = new QFrame(gbPattern_);
    line->setFrameShape(QFrame::VLine);
    pattern->addWidget(line);
    panels_ = new QStackedWidget(gbPattern_);
    pattern->addWidget(panels_, 1);

    // Daily.
    auto* daily = Named(new QWidget, "pnlDaily");
    {
        auto* g = new QGridLayout(daily);
        auto* group = new QButtonGroup(daily);
        rbEvery_ = Named(new QRadioButton(tr("E&very")), "rbEvery");
        rbEveryWeekday_ = Named(new QRadioButton(tr("Every wee&kday")), "rbEveryWeekday");
        group->addButton(rbEvery_);
        group->addButton(rbEveryWeekday_);
        meDay_ = NumberBox("meDay", kNumberBoxDigits, daily);
        g->addWidget(rbEvery_, 0, 0);
        g->addWidget(meDay_, 0, 1);
        g->addWidget(new QLabel(tr("day")), 0, 2);
        g->addWidget(rbEveryWeekday_, 1, 0, 1, 3);
        g->setColumnStretch(3, 1);
        g->setRowStretch(2, 1);
    }
    // Weekly.
    auto* weekly = Named(new QWidget, "pnlWeekly");
    {
        auto* g = new QGridLayout(weekly);
        auto* lbRecurEvery = new QLabel(tr("Rec&ur every"));
        meNumOfWeek_ = NumberBox("meNumOfWeek", kNumberBoxDigits, weekly);
        lbRecurEvery->setBuddy(meNumOfWeek_);
        auto* top = new QHBoxLayout;
        top->addWidget(lbRecurEvery);
        top->addWidget(meNumOfWeek_);
        top->addWidget(new QLabel(tr("week(s) on:")));
        top->addStretch();
        g->addLayout(top, 0, 0, 1, 4);
        // Box i shows day (i + weekStart) % 7 in the storage's locale, or Sunday first when there
        // is no storage. With weekStart 1, box 0 is Monday and box 6 is Sunday.
        const int weekStart = copy_.Storage() ? copy_.Storage()->Locale().weekStart : 0;
        for (int i = 0; i < 7; ++i) {
            dayOfBox_[i] = (i + weekStart) % 7;
            cbDayOfWeek_[i] = new QCheckBox(LongDayName(dayOfBox_[i]));
            cbDayOfWeek_[i]->setObjectName(QString("cbDayOfWeek%1").arg(i + 1));
            // Four days per row, in rows 1 and 2.
            g->addWidget(cbDayOfWeek_[i], 1 + i / 4, i % 4);
        }
        g->setRowStretch(3, 1);
    }
    // Monthly.
    auto* monthly = Named(new QWidget, "pnlMonthly");
    {
        auto* g = new QGridLayout(monthly);
        auto* group = new QButtonGroup(monthly);
        rbDay_ = Named(new QRadioButton(tr("D&ay")), "rbDay");
        rbThe_ = Named(new QRadioButton(tr("T&he")), "rbThe");
        group->addButton(rbDay_);
        group->addButton(rbThe_);
        meNumOfDay_ = NumberBox("meNumOfDay", kNumberBoxDigits, monthly);
        meNumMonth_ = NumberBox("meNumMonth", kNumberBoxDigits, monthly);
        meNumMonth1_ = NumberBox("meNumMonth1", kNumberBoxDigits, monthly);
        cbWeek_ = List("cbWeek", WeekNames(), monthly);
        cbDay_ = List("cbDay", DayKindNames(), monthly);
        auto* first = new QHBoxLayout;
        first->addWidget(meNumOfDay_);
        first->addWidget(new QLabel(tr("of every")));
        first->addWidget(meNumMonth_);
        first->addWidget(new QLabel(tr("month(s)")));
        first->addStretch();
        auto* second = new QHBoxLayout;
        second->addWidget(cbWeek_);
        second->addWidget(cbDay_);
        second->addWidget(new QLabel(tr("of every")));
        second->addWidget(meNumMonth1_);
        second->addWidget(new QLabel(tr("month(s)")));
        second->addStretch();
        g->addWidget(rbDay_, 0, 0);
        g->addLayout(first, 0, 1);
        g->addWidget(rbThe_, 1, 0);
        g->addLayout(second, 1, 1);
        g->setRowStretch(2, 1);
    }
    // Yearly.
    auto* yearly = Named(new QWidget, "pnlYearly");
    {
        auto* g = new QGridLayout(yearly);
        auto* group = new QButtonGroup(yearly);
        // These copy the daily and monthly radio texts, so they must be built after rbEvery_ and
        // rbThe_.
        rbEvery1_ = Named(new QRadioButton(rbEvery_->text()), "rbEvery1");
        rbThe1_ = Named(new QRadioButton(rbThe_->text()), "rbThe1");
        group->addButton(rbEvery1_);
        group->addButton(rbThe1_);
        cbMonths_ = List("cbMonths", MonthNames(), yearly);
        meDayOfMonth_ = NumberBox("meDayOfMonth", kNumberBoxDigits, yearly);
        cbWeek1_ = List("cbWeek1", WeekNames(), yearly);
        cbDay1_ = List("cbDay1", DayKindNames(), yearly);
        cbMonths1_ = List("cbMonths1", MonthNames(), yearly);
        auto* first = new QHBoxLayout;
        first->addWidget(cbMonths_);
        first->addWidget(meDayOfMonth_);
        first->addStretch();
        auto* second = new QHBoxLayout;
        second->addWidget(cbWeek1_);
        second->addWidget(cbDay1_);
        second->addWidget(new QLabel(tr("of")));
        second->addWidget(cbMonths1_);
        second->addStretch();
        g->addWidget(rbEvery1_, 0, 0);
        g->addLayout(first, 0, 1);
        g->addWidget(rbThe1_, 1, 0);
        g->addLayout(second, 1, 1);
        g->setRowStretch(2, 1);
    }
    for (QWidget* p : {daily, weekly, monthly, yearly}) panels_->addWidget(p);
    root->addWidget(gbPattern_);

    gbRange_ = Named(new QGroupBox(tr(" Range of recurrence "), this), "gbRange");
    {
        auto* g = new QGridLayout(gbRange_);
        deStart_ = Named(new QDateEdit(gbRange_), "deStart");
        deStart_->setCalendarPopup(true);
        deStart_->setDisplayFormat(LocaleDateFormat());
        auto* today = Named(new QPushButton(tr("Today"), gbRange_), "btnToday");
        today->setAutoDefault(false);
        connect(today, &QPushButton::clicked, this, [this] { deStart_->setDate(QDate::currentDate()); });
        auto* lbStart1 = new QLabel(tr("S&tart:"));
        lbStart1->setBuddy(deStart_);
        auto* group = new QButtonGroup(gbRange_);
        rbNoEndDate_ = Named(new QRadioButton(tr("&No end date")), "rbNoEndDate");
        rbEndAfter_ = Named(new QRadioButton(tr("End a&fter:")), "rbEndAfter");
        rbEndBy_ = Named(new QRadioButton(tr("End &by:")), "rbEndBy");
        for (QRadioButton* b : {rbNoEndDate_, rbEndAfter_, rbEndBy_}) group->addButton(b);
        meEndAfter_ = NumberBox("meEndAfter", kEndAfterDigits, gbRange_);
        deEndBy_ = Named(new QDateEdit(gbRange_), "deEndBy");
        deEndBy_->setCalendarPopup(true);
        // The end date uses the start date's locale format.
        deEndBy_->setDisplayFormat(deStart_->displayFormat());
        auto* start = new QHBoxLayout;
        start->addWidget(deStart_);
        start->addWidget(today);
        g->addWidget(lbStart1, 0, 0);
        g->addLayout(start, 0, 1);
        g->addWidget(rbNoEndDate_, 0, 2, 1, 2);
        g->addWidget(rbEndAfter_, 1, 2);
        auto* after = new QHBoxLayout;
        after->addWidget(meEndAfter_);
        after->addWidget(new QLabel(tr("occurrences")));
        after->addStretch();
        g->addLayout(after, 1, 3);
        g->addWidget(rbEndBy_, 2, 2);
        g->addWidget(deEndBy_, 2, 3);
        g->setColumnStretch(1, 1);
    }
    root->addWidget(gbRange_);

    auto* buttons = new QHBoxLayout;
    btnOk_ = Named(new QPushButton(tr("&OK")), "btnOk");
    btnCancel_ = Named(new QPushButton(tr("&Cancel")), "btnCancel");
    btnRemove_ = Named(new QPushButton(tr("&Remove recurrence")), "btnRemove");
    btnOk_->setDefault(true);
    btnCancel_->setAutoDefault(false);
    btnRemove_->setAutoDefault(false);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    buttons->addWidget(btnRemove_);
    buttons->addStretch();
    root->addLayout(buttons);
    connect(btnOk_, &QPushButton::clicked, this, &RecurrenceDialog::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &RecurrenceDialog::reject);
    connect(btnRemove_, &QPushButton::clicked, this, &RecurrenceDialog::Remove);

    // Change handlers: quiet while the boxes are filled.
    connect(kindGroup, &QButtonGroup::idToggled, this, [this](int kind, bool on) {
        if (!on) return;
        panels_->setCurrentIndex(kind);
        if (!loading_) ChooseKind(kind);
    });
    // Editing a box, or picking from a list, checks the radio option that the box belongs to.
    // textEdited and activated come only from the user, so the code's own fills do not check
    // anything.
    const auto checks = [this](auto* sender, auto signal, QRadioButton* target) {
        connect(sender, signal, this, [this, target] {
            if (loading_) return;
            target->setChecked(true);
            Changed();
        });
    };
    checks(meDay_, &QLineEdit::textEdited, rbEvery_);
    checks(meNumOfDay_, &QLineEdit::textEdited, rbDay_);
    checks(meNumMonth_, &QLineEdit::textEdited, rbDay_);
    checks(cbWeek_, &QComboBox::activated, rbThe_);
    checks(cbDay_, &QComboBox::activated, rbThe_);
    checks(meNumMonth1_, &QLineEdit::textEdited, rbThe_);
    checks(meDayOfMonth_, &QLineEdit::textEdited, rbEvery1_);
    checks(cbMonths_, &QComboBox::activated, rbEvery1_);
    checks(cbMonths1_, &QComboBox::activated, rbThe1_);
    checks(cbWeek1_, &QComboBox::activated, rbThe1_);
    checks(cbDay1_, &QComboBox::activated, rbThe1_);
    checks(meEndAfter_, &QLineEdit::textEdited, rbEndAfter_);
    // Choosing every weekday resets the day interval to 1.
    connect(rbEveryWeekday_, &QRadioButton::toggled, this, [this](bool on) {
        if (!on || loading_) return;
        meDay_->setText("1");
        Changed();
    });
    for (QCheckBox* b : cbDayOfWeek_)
        connect(b, &QCheckBox::toggled, this, [this] {
            if (!loading_) Changed();
        });
    for (QRadioButton* b : {rbEvery_, rbDay_, rbThe_, rbEvery1_, rbThe1_, rbEndAfter_, rbEndBy_})
        connect(b, &QRadioButton::toggled, this, [this] {
            if (!loading_) Changed();
        });
    // Choosing no end date puts back a count of 10 and derives the end date from it, so both range
    // fields still hold values.
    connect(rbNoEndDate_, &QRadioButton::toggled, this, [this](bool on) {
        if (!on || loading_) return;
        meEndAfter_->setText("10");
        EndDateFromCount();
        Changed();
    });
    for (QLineEdit* box : {meDay_, meNumOfWeek_, meNumOfDay_, meNumMonth_, meNumMonth1_, meDayOfMonth_, meEndAfter_})
        connect(box, &QLineEdit::editingFinished, this, [this, box] { NumberLeft(box); });
    // Picking an end date by hand switches to End by and derives the occurrence count from the
    // date.
    connect(deEndBy_, &QDateEdit::userDateChanged, this, [this] {
        if (loading_) return;
        rbEndBy_->setChecked(true);
        CountFromEndDate();
        Changed();
    });
    // dateChanged also fires for dates set by the code, which is why loading_ is checked here.
    connect(deStart_, &QDateEdit::dateChanged, this, [this] {
        if (!loading_) StartDayChanged();
    });
    connect(teStart_, &QTimeEdit::timeChanged, this, [this] {
        if (!loading_) StartTimeChanged();
    });
    connect(teEnd_, &QTimeEdit::timeChanged, this, [this] {
        if (!loading_) EndTimeChanged();
    });
    connect(cbDuration_->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (!loading_) DurationValidated();
    });
    connect(cbDuration_, &QComboBox::activated, this, [this] {
        if (!loading_) DurationValidated();
    });
}

RecurrenceFormValues RecurrenceDialog::Values() const {
    RecurrenceFormValues v;
    v.startDay = FromQDate(deStart_->date());
    v.startMinute = MinuteOfTime(teStart_->time());
    v.endMinute = MinuteOfTime(teEnd_->time());
    v.duration = cbDuration_->currentText().toStdString();
    v.kind = rbWeekly_->isChecked() ? rkWeekly : rbMonthly_->isChecked() ? rkMonthly : rbYearly_->isChecked() ? rkYearly : rkDaily;
    v.everyWeekday = rbEveryWeekday_->isChecked();
    v.day = meDay_->text().toStdString();
    v.numOfWeek = meNumOfWeek_->text().toStdString();
    v.weekDays = 0;
    for (int i = 0; i < 7; ++i)
        if (cbDayOfWeek_[i]->isChecked()) v.weekDays |= static_cast<uint8_t>(1u << dayOfBox_[i]);
    v.monthlyThe = rbThe_->isChecked();
    v.numOfDay = meNumOfDay_->text().toStdString();
    v.numMonth = meNumMonth_->text().toStdString();
    v.numMonth1 = meNumMonth1_->text().toStdString();
    v.week = cbWeek_->currentIndex();
    v.dayKind = cbDay_->currentIndex();
    v.yearlyThe = rbThe1_->isChecked();
    v.month = cbMonths_->currentIndex();
    v.dayOfMonth = meDayOfMonth_->text().toStdString();
    v.week1 = cbWeek1_->currentIndex();
    v.dayKind1 = cbDay1_->currentIndex();
    v.month1 = cbMonths1_->currentIndex();
    v.range = rbEndBy_->isChecked() ? RecurrenceRange::EndBy
              : rbEndAfter_->isChecked() ? RecurrenceRange::EndAfter
                                         : RecurrenceRange::NoEndDate;
    v.endAfter = meEndAfter_->text().toStdString();
    v.endBy = FromQDate(deEndBy_->date());
    return v;
}

void RecurrenceDialog::Show(const RecurrenceFormValues& v) {
    // The previous flag is restored rather than cleared, so a call made from inside a load does
    // not end that load early.
    const bool was = loading_;
    loading_ = true;
    deStart_->setDate(ToQDate(v.startDay));
    teStart_->setTime(TimeOfMinute(v.startMinute));
    teEnd_->setTime(TimeOfMinute(v.endMinute));
    cbDuration_->setEditText(QString::fromStdString(v.duration));
    // The last good duration is remembered for when the duration text later fails to parse.
    if (const auto m = ParseDuration(v.duration)) lastDurationMinutes_ = static_cast<int>(*m);
    QRadioButton* kinds[] = {rbDaily_, rbWeekly_, rbMonthly_, rbYearly_};
    // v.kind indexes the four kind buttons, so it must be 0 to 3 in daily, weekly, monthly, yearly
    // order.
    kinds[v.kind]->setChecked(true);
    panels_->setCurrentIndex(v.kind);
    (v.everyWeekday ? rbEveryWeekday_ : rbEvery_)->setChecked(true);
    meDay_->setText(QString::fromStdString(v.day));
    meNumOfWeek_->setText(QString::fromStdString(v.numOfWeek));
    for (int i = 0; i < 7; ++i) cbDayOfWeek_[i]->setChecked(v.weekDays & (1u << dayOfBox_[i]));
    (v.monthlyThe ? rbThe_ : rbDay_)->setChecked(true);
    meNumOfDay_->setText(QString::fromStdString(v.numOfDay));
    meNumMonth_->setText(QString::fromStdString(v.numMonth));
    meNumMonth1_->setText(QString::fromStdString(v.numMonth1));
    cbWeek_->setCurrentIndex(v.week);
    cbDay_->setCurrentIndex(v.dayKind);
    (v.yearlyThe ? rbThe1_ : rbEvery1_)->setChecked(true);
    cbMonths_->setCurrentIndex(v.month);
    meDayOfMonth_->setText(QString::fromStdString(v.dayOfMonth));
    cbWeek1_->setCurrentIndex(v.week1);
    cbDay1_->setCurrentIndex(v.dayKind1);
    cbMonths1_->setCurrentIndex(v.month1);
    (v.range == RecurrenceRange::EndBy      ? rbEndBy_
     : v.range == RecurrenceRange::EndAfter ? rbEndAfter_
                                            : rbNoEndDate_)
        ->setChecked(true);
    meEndAfter_->setText(QString::fromStdString(v.endAfter));
    deEndBy_->setDate(ToQDate(v.endBy));
    loading_ = was;
}

// Only EScheduler is turned into an error message and false; any other exception is passed on.
template <typename F> bool RecurrenceDialog::Guarded(F step) {
    try {
        step();
        return true;
    } catch (const EScheduler& e) {
        Warn(e.what());
        return false;
    }
}

void RecurrenceDialog::ChooseKind(int kind) {
    // The presets start from what is shown now. The range is then realigned, because a new kind
    // can change the end date or the count.
    RecurrenceFormValues v = Values();
    ApplyKindPresets(v, kind);
    Show(v);
    RangeInLine();
    Changed();
}

void RecurrenceDialog::RangeInLine() {
    // The option that was not chosen is derived from the one that was. End by recomputes the
    // count; End after and no end date both recompute the end date.
    if (rbEndBy_->isChecked()) CountFromEndDate();
    else EndDateFromCount();
}

void RecurrenceDialog::EndDateFromCount() {
    RecurrenceFormValues v = Values();
    if (Guarded([&] { RecomputeEndDate(v, copy_); })) {
        // loading_ keeps the end-date handler from switching to End by and deriving the count
        // back. On failure a message is shown and the date is left alone.
        loading_ = true;
        deEndBy_->setDate(ToQDate(v.endBy));
        loading_ = false;
    }
}

void RecurrenceDialog::CountFromEndDate() {
    RecurrenceFormValues v = Values();
    // setText does not emit textEdited, so this does not switch the range to End after.
    if (Guarded([&] { RecomputeOccurrenceCount(v, copy_); })) meEndAfter_->setText(QString::fromStdString(v.endAfter));
}

void RecurrenceDialog::NumberLeft(QLineEdit* box) {
    if (loading_) return;
    const int n = ReadNumberBox(box->text().toStdString());
    // Any value below 1, an empty box among them, brings a warning and is replaced by 1. A valid
    // value is written back as QString::number(n).
    if (n >= 1) {
        box->setText(QString::number(n));
    } else {
        Warn(kInvalidNumber);
        box->setText("1");
    }
    // A new occurrence count moves the end date to match.
    if (box == meEndAfter_) EndDateFromCount();
    Changed();
}

bool RecurrenceDialog::DurationValidated() {
    const auto m = ParseDuration(cbDuration_->currentText().toStdString(), QLocale().decimalPoint().at(0).toLatin1());
    if (!m) {
        Warn(kInvalidNumber);
        return false;
    }
    loading_ = true;
    // The duration text is normalised, and the end time becomes the start plus the duration,
    // wrapped within a day. Start 23:00 (1380) with 120 minutes gives 1500 % 1440 = 60, that is
    // 01:00.
    cbDuration_->setEditText(QString::fromStdString(DurationText(*m)));
    teEnd_->setTime(TimeOfMinute(static_cast<int>((MinuteOfTime(teStart_->time()) + *m) % 1440)));
    loading_ = false;
    lastDurationMinutes_ = static_cast<int>(*m);
    Changed();
    return true;
}

void RecurrenceDialog::StartTimeChanged() {
    const auto m = ParseDuration(cbDuration_->currentText().toStdString());
    // Keeps the duration and moves the end. Text that does not parse falls back to the last good
    // duration.
    const int64_t duration = m ? *m : lastDurationMinutes_;
    loading_ = true;
    teEnd_->setTime(TimeOfMinute(static_cast<int>((MinuteOfTime(teStart_->time()) + duration) % 1440)));
    loading_ = false;
    Changed();
}

void RecurrenceDialog::EndTimeChanged() {
    const auto current = ParseDuration(cbDuration_->currentText().toStdString());
    // Whole days of the current duration are kept and only the time of day changes. With a
    // duration of 1500, start 09:00 and a new end of 11:00, the result is 660 - 540 + 1440 = 1560.
    const int64_t days = (current ? *current : lastDurationMinutes_) / 1440;
    int64_t minutes = MinuteOfTime(teEnd_->time()) - MinuteOfTime(teStart_->time()) + days * 1440;
    // An end before the start within the same day wraps. Start 09:00 and end 08:00, with no whole
    // days, gives -60 + 1440 = 1380.
    if (minutes < 0) minutes += 1440;
    loading_ = true;
    cbDuration_->setEditText(QString::fromStdString(DurationText(minutes)));
    loading_ = false;
    lastDurationMinutes_ = static_cast<int>(minutes);
    Changed();
}

void RecurrenceDialog::StartDayChanged() {
    // The copy is moved to the new day at the shown start time, as a day plus minutes / 1440.
    // reject() puts the copy back if the dialog is cancelled.
    copy_.TryMoveTo(AddDays(FromQDate(deStart_->date()), MinuteOfTime(teStart_->time()) / 1440.0));
    RangeInLine();
    Changed();
}

void RecurrenceDialog::Focus(RecurrenceControl control) {
    QWidget* w = nullptr;
    switch (control) {
        case RecurrenceControl::Day: w = meDay_; break;
        case RecurrenceControl::NumOfWeek: w = meNumOfWeek_; break;
        case RecurrenceControl::FirstWeekDay: w = cbDayOfWeek_[0]; break;
        case RecurrenceControl::NumOfDay: w = meNumOfDay_; break;
        case RecurrenceControl::NumMonth: w = meNumMonth_; break;
        case RecurrenceControl::NumMonth1: w = meNumMonth1_; break;
        case RecurrenceControl::DayOfMonth: w = meDayOfMonth_; break;
        case RecurrenceControl::None: break;
    }
    // None, or a control with no widget here, leaves the focus where it is.
    if (w) w->setFocus(Qt::OtherFocusReason);
}

void RecurrenceDialog::accept() {
    // A read-only dialog closes as accepted without deciding or applying anything.
    if (options_.readOnly) {
        QDialog::accept();
        return;
    }
    const RecurrenceFormValues v = Values();
    const RecurrenceOkDecision d = DecideRecurrenceOk(v, copy_, options_.warnAboutExceptions, ui::PromptsInBoxes());
    // When the decision keeps the dialog open, focus goes to the control it names.
    if (!d.close) {
        Focus(d.focus);
        return;
    }
    bool madeSeries = false;
    // A failed apply shows the scheduler error and keeps the dialog open. modified_ is set only
    // when a series was made.
    if (!Guarded([&] { madeSeries = ApplyRecurrenceOk(v, copy_); })) return;
    if (madeSeries) modified_ = true;
    QDialog::accept();
}

void RecurrenceDialog::reject() {
    if (!options_.readOnly) {
        // A new start day moved the copy; Cancel puts it back.
        if (copy_.Start() != originalStart_ || copy_.Finish() != originalFinish_) {
            copy_.SetStart(originalStart_);
            copy_.SetFinish(originalFinish_);
        }
        // hasSource is false only for a control event whose Source is null. Such an event, unless
        // it is a pattern, is set back to etNone.
        const bool hasSource =
            !copy_.IsControlEvent() || static_cast<TSchedulerControlEvent&>(copy_).Source() != nullptr;
        if (!hasSource && copy_.EventType() != etPattern) copy_.SetEventType(etNone);
    }
    QDialog::reject();
}

void RecurrenceDialog::Remove() {
    ApplyRecurrenceRemove(copy_, options_.callerDeletesExceptions);
    modified_ = true;
    // Closes with the custom Removed result, which is not Accepted, so ShowRecurrenceEditor
    // returns false while modified is set.
    done(Removed);
}

bool ShowRecurrenceEditor(TSchedulerEvent& copy, const RecurrenceEditorOptions& options, QWidget* parent,
                          bool* modified) {
    // An event without storage opens no dialog and leaves *modified untouched.
    if (!copy.Storage()) return false;
    RecurrenceDialog dialog(copy, options, parent);
    const int result = dialog.exec();
    if (modified) *modified = dialog.Modified();
    return result == QDialog::Accepted;
}

// ---- occurrence or series --------------------------------------------------

RecurrenceSelectionDialog::RecurrenceSelectionDialog(const QString& caption, SelectionKind kind, QWidget* parent)
    : QDialog(parent) {
    setObjectName("TfmRecurrenceSelectionForm");
    const bool remove = kind == SelectionKind::Delete;
    setWindowTitle(remove ? tr("Confirm Delete") : tr("Open Recurring Item"));

    constexpr int margin = 12, iconSize = 32;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize, iconSize));
    icon->setGeometry(margin, margin, iconSize, iconSize);

    lbMessage_ = Named(new QLabel(this), "lbMessage");
    // Plain text, so a caption is never read as markup.
    lbMessage_->setTextFormat(Qt::PlainText);
    lbMessage_->setWordWrap(true);
    lbMessage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbMessage_->setText("\"" + caption + "\" " +
                        (remove ? tr("is a recurring event. Do you want to delete only this occurrence or the series?")
                                : tr("is a recurring event. Do you want to open only this occurrence or the series?")));
    const int left = margin * 2 + iconSize;
    lbMessage_->setGeometry(left, margin, kMessageWidth, kMessageHeight);

    pnlControls_ = Named(new QWidget(this), "pnlControls");
    rbOccurrence_ = Named(new QRadioButton(remove ? tr("Delete this occurrence") : tr("Open this occurrence"), pnlControls_),
                          "rbOccurrence");
    rbSeries_ = Named(new QRadioButton(remove ? tr("Delete the series") : tr("Open the series"), pnlControls_), "rbSeries");
    rbOccurrence_->setChecked(true);
    auto* ok = Named(new QPushButton(tr("&OK"), pnlControls_), "btnOk");
    auto* cancel = Named(new QPushButton(tr("&Cancel"), pnlControls_), "btnCancel");
    ok->setDefault(true);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* panel = new QVBoxLayout(pnlControls_);
    panel->setContentsMargins(left, 0, margin, margin);
    panel->addWidget(rbOccurrence_);
    panel->addWidget(rbSeries_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    panel->addLayout(buttons);
    // The layout is fixed by hand. The message sits beside a 32-pixel icon, and the controls panel
    // spans the full width underneath.
    const int panelHeight = pnlControls_->sizeHint().height();
    const int width = left + kMessageWidth + margin;
    int top = margin + kMessageHeight + 6;
    int height = top + panelHeight;
    // A long caption: the form and the controls under the message grow by
    // what the wrapped text needs beyond the label's height.
    const int needed = lbMessage_->heightForWidth(kMessageWidth);
    // For example, a wrapped caption needing kMessageHeight + 20 makes the label, the panel's top
    // and the form each grow by 20.
    if (needed > kMessageHeight) {
        const int grow = needed - kMessageHeight;
        lbMessage_->resize(kMessageWidth, needed);
        top += grow;
        height += grow;
    }
    pnlControls_->setGeometry(0, top, width, panelHeight);
    setFixedSize(width, height);
    // Its size follows the caption; only the place is kept.
    RestoreWindowPlace(this, false);
}

void RecurrenceSelectionDialog::done(int result) {
    StoreWindowPlace(this);
    QDialog::done(result);
}

bool RecurrenceSelectionDialog::Occurrence() const { return rbOccurrence_->isChecked(); }

// occurrence is written only when the dialog is accepted. Cancel returns false and leaves it as it
// was.
bool ShowRecurrenceSelection(const TSchedulerEvent& event, SelectionKind kind, QWidget* parent, bool& occurrence) {
    RecurrenceSelectionDialog dialog(QString::fromStdString(event.Caption()), kind, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    occurrence = dialog.Occurrence();
    return true;
}

}  // namespace telvo::ui::scheduler
