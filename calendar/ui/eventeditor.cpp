/*
 * Edits a copy of a scheduler event in a dialog. The constructor builds the widgets, then
 * LoadFromCopy turns the copy into EventEditorValues and Load shows them; Values reads the widgets
 * back over those loaded values, and accept checks, writes and posts them. The recurrence button
 * pushes the shown times into the copy before the recurrence dialog runs and reads the copy's
 * times back afterwards. A changed or removed series only marks its exceptions for removal, and
 * they are deleted once the post succeeds. CustomizedEventEditor adds a subject combo box in place
 * of the line edit, a priority and completion row, and a hidden contact panel whose values travel
 * in custom_.
 */
#include "calendar/ui/eventeditor.h"
#include "platform/ui/localeformat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "calendar/pattern.h"
#include "calendar/storage.h"
#include "calendar/ui/dialogmetrics.h"
#include "calendar/ui/gotodate.h"
#include "calendar/ui/recurrencedialog.h"
#include "calendar/ui/reminderwindow.h"
#include "calendar/ui/view.h"
#include "common/text.h"
#include "platform/hooks.h"
#include "platform/ui/editors.h"

namespace telvo::ui::scheduler {

using namespace telvo::calendar;

namespace {

QTime TimeOf(TDateTime t) {
    // Rounds to the nearest minute. The % 1440 turns a time that rounds up to 24:00, such as
    // 23:59:45 (1439.75 minutes), into 00:00.
    const int minutes = static_cast<int>(std::llround(telvo::TimeOf(t) * 1440.0)) % 1440;
    return QTime(minutes / 60, minutes % 60);
}

TDateTime DateTimeOf(const QDate& d, const QTime& t) {
    // Seconds are dropped. For example, 09:30 adds 570 / 1440 = 0.3958 of a day to the date.
    return AddDays(FromQDate(d), (t.hour() * 60 + t.minute()) / 1440.0);
}

// A 12-by-12 icon with a grey outline. A stored colour that does not convert to a valid QColor is
// filled white.
QIcon Swatch(int32_t color) {
    QPixmap p(12, 12);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    const QColor c = StoredColor(color);
    painter.setPen(Qt::gray);
    painter.setBrush(c.isValid() ? c : QColor(Qt::white));
    painter.drawRect(0, 0, 11, 11);
    return QIcon(p);
}

}  // namespace

// The copy is held by reference and everything is written into it. wasSeries_ and hadExceptions_
// are taken before any edit so later recurrence changes are judged against them.
EventEditor::EventEditor(TSchedulerControlEvent& copy, QWidget* parent, bool readOnly)
    : QDialog(parent), copy_(copy), readOnly_(readOnly) {
    setObjectName("TSchedulerEventEditorForm");
    const int type = copy.EventType();
    wasSeries_ = type == etPattern;
    hadExceptions_ = wasSeries_ && copy.HasExceptions();
    Build();
    LoadFromCopy();
}

void EventEditor::Build() {
    auto* root = new QVBoxLayout(this);
    // The buddy makes each caption's & mnemonic move focus to its field.
    const auto caption = [this](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    auto* form = new QGridLayout;
    int row = 0;
    teSubject_ = new QLineEdit(this);
    teSubject_->setObjectName("teSubject");
    form->addWidget(caption(tr("&Subject:"), teSubject_), row, 0);
    form->addWidget(teSubject_, row++, 1, 1, 3);
    teLocation_ = new QLineEdit(this);
    teLocation_->setObjectName("teLocation");
    cbLabel_ = new QComboBox(this);
    cbLabel_->setObjectName("cbLabel");
    // Each item's data is the label's colour. Load finds items by it and Values reads it back.
    for (const EventLabel& l : StandardLabels()) cbLabel_->addItem(Swatch(l.color), l.caption, l.color);
    form->addWidget(caption(tr("&Location:"), teLocation_), row, 0);
    form->addWidget(teLocation_, row, 1);
    form->addWidget(caption(tr("La&bel:"), cbLabel_), row, 2);
    form->addWidget(cbLabel_, row++, 3);

    deStart_ = new QDateEdit(this);
    deStart_->setObjectName("deStart");
    deEnd_ = new QDateEdit(this);
    deEnd_->setObjectName("deEnd");
    auto* teStart = new TimeEdit(this);
    teStart->setObjectName("teStart");
    auto* teEnd = new TimeEdit(this);
    teEnd->setObjectName("teEnd");
    // The recurrence dialog shows its times by the same clock.
    for (TimeEdit* t : {teStart, teEnd}) t->set24Hour(CalendarUses24Hour());
    teStart_ = teStart;
    teEnd_ = teEnd;
    for (QDateEdit* d : {deStart_, deEnd_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(LocaleDateFormat());
    }
    cbAllDay_ = new QCheckBox(tr("All da&y event"), this);
    cbAllDay_->setObjectName("cbAllDay");
    form->addWidget(caption(tr("S&tart time:"), deStart_), row, 0);
    auto* start = new QHBoxLayout;
    start->addWidget(deStart_);
    start->addWidget(teStart_);
    start->addWidget(cbAllDay_);
    start->addStretch();
    form->addLayout(start, row++, 1, 1, 3);
    form->addWidget(caption(tr("E&nd time:"), deEnd_), row, 0);
    auto* end = new QHBoxLayout;
    end->addWidget(deEnd_);
    end->addWidget(teEnd_);
    end->addStretch();
    form->addLayout(end, row++, 1, 1, 3);
    // Only the time edits' visibility changes here. Values ignores the times while the box is
    // checked.
    connect(cbAllDay_, &QCheckBox::toggled, this, [this](bool on) {
        teStart_->setVisible(!on);
        teEnd_->setVisible(!on);
    });
    // Changing the start date or time shifts the end by the same amount, through StartMoved.
    connect(deStart_, &QDateEdit::dateChanged, this, &EventEditor::StartMoved);
    connect(teStart_, &QTimeEdit::timeChanged, this, &EventEditor::StartMoved);

    cbShowTimeAs_ = new QComboBox(this);
    cbShowTimeAs_->setObjectName("cbShowTimeAs");
    cbShowTimeAs_->addItems({tr("Free"), tr("Tentative"), tr("Busy"), tr("Out of office")});
    cbReminder_ = new QCheckBox(tr("&Reminder:"), this);
    cbReminder_->setObjectName("cbReminder");
    seReminder_ = new QSpinBox(this);
    seReminder_->setObjectName("seReminder");
    // 20160 minutes is fourteen days.
    seReminder_->setRange(0, 20160);
    seReminder_->setSuffix(tr(" minutes"));
    form->addWidget(caption(tr("Show ti&me as:"), cbShowTimeAs_), row, 0);
    form->addWidget(cbShowTimeAs_, row, 1);
    auto* reminder = new QHBoxLayout;
    reminder->addWidget(cbReminder_);
    reminder->addWidget(seReminder_);
    form->addLayout(reminder, row++, 2, 1, 2);
    // The minutes can only be edited while the reminder box is checked.
    connect(cbReminder_, &QCheckBox::toggled, seReminder_, &QWidget::setEnabled);

    // The calendars the event belongs to: one check box per resource.
    cbResources_ = new QListWidget(this);
    cbResources_->setObjectName("cbResources");
    // With no storage the list stays empty and is disabled below.
    if (TCustomSchedulerStorage* store = copy_.Storage())
        for (const auto& r : store->Resources().Items) {
            auto* item = new QListWidgetItem(QString::fromStdString(r.Name), cbResources_);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    cbResources_->setEnabled(cbResources_->count() > 0);
    // The events table keeps one calendar per event: a second check would
    // lose the event's calendar on the way in, so checking one moves it.
    connect(cbResources_, &QListWidget::itemChanged, this, [this](QListWidgetItem* changed) {
        // Unchecking is left alone. The blocker stops the unchecks below from re-entering this
        // slot.
        if (changed->checkState() != Qt::Checked) return;
        const QSignalBlocker quiet(cbResources_);
        for (int i = 0; i < cbResources_->count(); ++i)
            if (cbResources_->item(i) != changed) cbResources_->item(i)->setCheckState(Qt::Unchecked);
    });
    // About four rows tall, plus 8 pixels.
    cbResources_->setMaximumHeight(cbResources_->fontMetrics().height() * 4 + 8);
    form->addWidget(caption(tr("&Resource(s):"), cbResources_), row, 0, Qt::AlignTop);
    form->addWidget(cbResources_, row++, 1, 1, 3);

    btnRecurrence_ = new QPushButton(tr("Rec&urrence..."), this);
    btnRecurrence_->setObjectName("btnRecurrence");
    btnRecurrence_->setAutoDefault(false);
    lbRecurrence_ = new QLabel(this);
    lbRecurrence_->setObjectName("lbRecurrence");
    lbRecurrence_->setWordWrap(true);
    lbRecurrence_->setTextFormat(Qt::PlainText);
    form->addWidget(btnRecurrence_, row, 0);
    form->addWidget(lbRecurrence_, row++, 1, 1, 3);
    connect(btnRecurrence_, &QPushButton::clicked, this, &EventEditor::EditRecurrence);
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);
    root->addLayout(form);

    // An empty layout between the form and the notes, filled by subclasses through Extras().
    extras_ = new QVBoxLayout;
    root->addLayout(extras_);

    meMessage_ = new QPlainTextEdit(this);
    meMessage_->setObjectName("meMessage");
    // Stretch factor 1 gives the notes all the spare height.
    root->addWidget(meMessage_, 1);

    auto* buttons = new QHBoxLayout;
    btnOk_ = new QPushButton(tr("&OK"), this);
    btnOk_->setObjectName("btnOk");
    btnOk_->setDefault(true);
    btnCancel_ = new QPushButton(tr("&Cancel"), this);
    btnCancel_->setObjectName("btnCancel");
    btnDelete_ = new QPushButton(tr("&Delete"), this);
    btnDelete_->setObjectName("btnDelete");
    for (QPushButton* b : {btnCancel_, btnDelete_}) b->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    buttons->addWidget(btnDelete_);
    root->addLayout(buttons);
    connect(btnOk_, &QPushButton::clicked, this, &EventEditor::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &EventEditor::reject);
    connect(btnDelete_, &QPushButton::clicked, this, &EventEditor::Delete);
    // Tab goes through the rows as they are laid out, each row left to right.
    QWidget* const order[] = {teSubject_,     teLocation_, cbLabel_,      deStart_,    teStart_,    cbAllDay_,
                              deEnd_,         teEnd_,      cbShowTimeAs_, cbReminder_, seReminder_, cbResources_,
                              btnRecurrence_, meMessage_,  btnOk_,        btnCancel_,  btnDelete_};
    // Each widget is chained to the one after it, in the array's order.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    // Delete needs an editable event that either has a source event or is an occurrence; a new
    // plain event has nothing to delete.
    btnDelete_->setEnabled(!readOnly_ && (copy_.Source() || copy_.EventType() == etOccurrence));
    // A read-only editor also returns early from accept, so OK cannot post even if it is
    // re-enabled.
    if (readOnly_) btnOk_->setEnabled(false);
    resize(546, 520);
}

void EventEditor::LoadFromCopy() {
    std::string problem;
    // The values are shown first; any problem found while loading is reported afterwards.
    loaded_ = LoadEventEditorValues(copy_, Book(), &problem);
    Load(loaded_);
    if (!problem.empty()) platform::showMessage(platform::MessageKind::Information, problem);
    setWindowTitle(copy_.Caption().empty() ? tr("Untitled - Event")
                                           : tr("%1 - Event").arg(QString::fromStdString(copy_.Caption())));
}

void EventEditor::Load(const EventEditorValues& v) {
    teSubject_->setText(QString::fromStdString(v.subject));
    teLocation_->setText(QString::fromStdString(v.location));
    meMessage_->setPlainText(QString::fromStdString(v.message));
    const int label = cbLabel_->findData(v.labelColor);
    // A label colour that is not in the list selects the first item.
    cbLabel_->setCurrentIndex(label < 0 ? 0 : label);
    cbAllDay_->setChecked(v.allDay);
    ShowTimes(v.start, v.finish, v.allDay);
    // Clamped to the four items, 0 to 3.
    cbShowTimeAs_->setCurrentIndex(std::clamp(v.showTimeAs, 0, 3));
    cbReminder_->setChecked(v.reminder);
    seReminder_->setValue(v.reminderMinutes);
    seReminder_->setEnabled(v.reminder);
    // A shared event holds its resources as an array.
    std::vector<Variant> ids;
    // A null calendar leaves every box unchecked.
    if (v.calendar.IsArray()) ids = v.calendar.Array();
    else if (!v.calendar.IsNull()) ids.push_back(v.calendar);
    TCustomSchedulerStorage* store = copy_.Storage();
    // Takes the smaller of the two counts, in case the store's resources no longer match the rows
    // built in Build.
    const int rows = store ? std::min<int>(cbResources_->count(), store->Resources().Items.size()) : 0;
    for (int i = 0; i < rows; ++i) {
        const std::string id = store->Resources().Items[i].ResourceID.ToString();
        // IDs are compared as strings, so the number 2 and the text "2" match.
        const bool held = std::any_of(ids.begin(), ids.end(), [&](const Variant& x) { return x.ToString() == id; });
        cbResources_->item(i)->setCheckState(held ? Qt::Checked : Qt::Unchecked);
    }
    ShowPattern();
}

void EventEditor::ShowTimes(TDateTime start, TDateTime finish, bool allDay) {
    // movingEnd_ stops the StartMoved calls fired by these setters from shifting the end.
    // startShown_ is reset afterwards so the next change is measured from the start now shown.
    movingEnd_ = true;
    deStart_->setDate(ToQDate(DateOf(start)));
    teStart_->setTime(TimeOf(start));
    // An all-day event ends at the midnight after its last day; shown as that day.
    deEnd_->setDate(ToQDate(DateOf(allDay ? AddDays(finish, -1) : finish)));
    teEnd_->setTime(TimeOf(finish));
    movingEnd_ = false;
    startShown_ = StartShown();
}

TDateTime EventEditor::StartShown() const { return DateTimeOf(deStart_->date(), teStart_->time()); }

void EventEditor::StartMoved() {
    const TDateTime start = StartShown();
    // by is measured from the last shown start. startShown_ is updated even when the shift is
    // skipped below, so every change is counted once.
    const TDateTime by = DaysBetween(startShown_, start);
    startShown_ = start;
    // Changes under half a minute are ignored, as are changes made by ShowTimes or by this
    // method's own writes.
    if (movingEnd_ || std::abs(by) < 0.5 / 1440) return;
    // Whole minutes, so the end never drifts by a rounding.
    const TDateTime end = AddDays(DateTimeOf(deEnd_->date(), teEnd_->time()), std::round(by * 1440) / 1440);
    movingEnd_ = true;
    deEnd_->setDate(ToQDate(end));
    teEnd_->setTime(TimeOf(end));
    movingEnd_ = false;
}

EventEditorValues EventEditor::Values() const {
    // Starts from loaded_ so fields the editor does not show pass through unchanged.
    EventEditorValues v = loaded_;
    v.subject = teSubject_->text().toStdString();
    v.location = teLocation_->text().toStdString();
    v.message = meMessage_->toPlainText().toStdString();
    v.labelColor = cbLabel_->currentData().toInt();
    v.allDay = cbAllDay_->isChecked();
    if (v.allDay) {
        v.start = FromQDate(deStart_->date());
        // An all-day event finishes at the midnight after the shown end date, the reverse of
        // ShowTimes.
        v.finish = FromQDate(deEnd_->date()) + 1;
    } else {
        v.start = DateTimeOf(deStart_->date(), teStart_->time());
        v.finish = DateTimeOf(deEnd_->date(), teEnd_->time());
    }
    v.showTimeAs = cbShowTimeAs_->currentIndex();
    v.reminder = cbReminder_->isChecked();
    v.reminderMinutes = seReminder_->value();
    if (TCustomSchedulerStorage* store = copy_.Storage()) {
        // Resource IDs keep their kind: a number stays a number.
        std::vector<Variant> checked;
        const int rows = std::min<int>(cbResources_->count(), store->Resources().Items.size());
        for (int i = 0; i < rows; ++i)
            if (cbResources_->item(i)->checkState() == Qt::Checked)
                checked.push_back(store->Resources().Items[i].ResourceID);
        // One checked calendar is stored as the plain ID, several as an array.
        if (checked.size() == 1) v.calendar = checked[0];
        else if (checked.size() > 1) v.calendar = Variant(std::move(checked));
        // None checked: the event stays in the calendars it was in.
    }
    return v;
}

void EventEditor::ShowPattern() {
    const int type = copy_.EventType();
    // A plain event gets no description.
    lbRecurrence_->setText(type == etNone ? QString()
                                          : QString::fromStdString(GetRecurrenceDescription(copy_.RecurrenceInfo(), true)));
    const bool series = type == etPattern;
    // A series takes its dates from the recurrence dialog, so only the date edits are disabled;
    // the time edits stay enabled.
    deStart_->setEnabled(!series);
    deEnd_->setEnabled(!series);
}

// Only all-day, start and finish go to the copy. The rest stays in the widgets until accept.
void EventEditor::TimesToCopy() {
    const EventEditorValues v = Values();
    copy_.SetAllDayEvent(v.allDay);
    copy_.SetStart(v.start);
    copy_.SetFinish(v.finish);
}

void EventEditor::EditRecurrence() {
    // The recurrence dialog works from the copy, so the times just typed are pushed into it first.
    TimesToCopy();
    RecurrenceEditorOptions options;
    options.readOnly = readOnly_;
    // The dialog leaves exceptions in place. This editor drops them itself once it posts, through
    // dropExceptions_.
    options.callerDeletesExceptions = true;
    options.warnAboutExceptions = WarnAboutExceptions && hadExceptions_;
    bool modified = false;
    RecurrenceDialog dialog(copy_, options, this);
    const int result = dialog.exec();
    // Read before the Rejected check. Cancelling returns without touching the widgets.
    modified = dialog.Modified();
    if (result == QDialog::Rejected) return;
    // A changed or removed series loses its exceptions when the editor posts.
    if (hadExceptions_ && (modified || result == RecurrenceDialog::Removed)) dropExceptions_ = true;
    // After the dialog, start, finish and all-day come from the copy; everything else comes from
    // the widgets.
    EventEditorValues v = Values();
    v.start = copy_.Start();
    v.finish = copy_.Finish();
    v.allDay = copy_.AllDayEvent();
    // The blocker stops the toggled slot from running, so the time edits' visibility is set by
    // hand just below.
    const QSignalBlocker quiet(cbAllDay_);
    cbAllDay_->setChecked(v.allDay);
    teStart_->setVisible(!v.allDay);
    teEnd_->setVisible(!v.allDay);
    // ShowTimes sets movingEnd_, so these writes do not shift the end a second time.
    ShowTimes(v.start, v.finish, v.allDay);
    ShowPattern();
}

// Each failure shows a message and leaves the dialog open with its values: read-only, refused
// values, a write problem, a post exception or a refused post.
void EventEditor::accept() {
    if (readOnly_) return;
    const EventEditorValues v = Values();
    const std::string refused = CheckEventEditorValues(v, SubjectRequired());
    if (!refused.empty()) {
        platform::showMessage(platform::MessageKind::Error, refused);
        return;
    }
    // Custom fields that would not go in are said; the editor stays open.
    if (const std::string problem = WriteEventEditorValues(v, copy_, Book()); !problem.empty()) {
        platform::showMessage(platform::MessageKind::Error, problem);
        return;
    }
    TSchedulerEvent* posted = nullptr;
    try {
        // A null result means the store's rows refused the event.
        posted = PostEditedEvent(copy_);
    } catch (const EScheduler& e) {
        platform::showMessage(platform::MessageKind::Error, e.what());
        return;
    }
    // Refused by the store's rows: its listener has told the user; the
    // editor stays open with the values.
    if (!posted) return;
    // The exceptions are removed only after a successful post, from the event the post returned.
    if (dropExceptions_) posted->DeleteExceptions();
    QDialog::accept();
}

void EventEditor::Delete() {
    const int type = copy_.EventType();
    // A member of a series asks whether the change applies to this occurrence or to the whole
    // series. Cancelling that question leaves the editor open and deletes nothing.
    const bool member = type == etOccurrence || type == etCustom || type == etException;
    // A series itself is deleted whole; a plain event is not.
    bool wholeSeries = type == etPattern;
    if (member) {
        bool occurrence = true;
        if (!ShowRecurrenceSelection(copy_, SelectionKind::Delete, this, occurrence)) return;
        wholeSeries = !occurrence;
    }
    DeleteEditedEvent(copy_, wholeSeries);
    // Deleted is a result of its own, apart from Accepted and Rejected.
    done(Deleted);
}

void EventEditor::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Uses the dialog's screen, or the primary screen when it has none.
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect inside = ClampIntoArea(frameGeometry(), s->availableGeometry());
        // Moves pos() by the offset between the clamped and the current frame corner, because
        // pos() and the frame's top-left can differ by the window border.
        if (inside.topLeft() != frameGeometry().topLeft()) move(pos() + (inside.topLeft() - frameGeometry().topLeft()));
    }
}

// ---- the customized editor ---------------------------------------------------

const QStringList& CustomizedEventEditor::CommonSubjects() {
    // Built once, on first use. The list order is the order the combo box shows.
    static const QStringList subjects{
        "Annual General Meeting", "Appointment", "Arrange meeting", "Arrange trip", "Backup data", "Breakfast",
        "Business trip", "Conference call", "Confirm appointment", "Confirm deadline", "Confirm meal",
        "Confirm meeting", "Confirm order", "Confirm payment made", "Confirm registration", "Confirm trip",
        "Confirmation", "Convention", "Course", "Deadline", "Demo", "Dentist", "Dinner", "Doctor", "Drinks", "Ferry",
        "First meeting", "Follow-up", "Follow-up on fax", "Follow-up on invoice", "Follow-up on letter",
        "Follow-up on meeting", "Follow-up on order", "Follow-up on phone call", "Follow-up on price list",
        "Follow-up on promo material", "Follow-up on report", "Follow-up on shipment", "Interview", "Lunch",
        "Meeting", "Open house", "Payment request", "Personal", "Phone call", "Plane flight", "Quote", "Report",
        "Return call", "Review", "Seminar", "Send fax", "Send invoice", "Send letter", "Send order", "Send payment",
        "Send price list", "Send promo material", "Send report", "Start date", "To-do", "Trade show", "Training",
        "Vacation", "Workshop"};
    return subjects;
}

CustomizedEventEditor::CustomizedEventEditor(TSchedulerControlEvent& copy, IContactBook* book, QWidget* parent,
                                             bool readOnly)
    : EventEditor(copy, parent, readOnly), book_(book) {
    setObjectName("TfrmSchedulerEventEditorCustomized");
    // Makes the first calendar current without selecting or checking it.
    ResourceList()->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    // Above the bar and its windows, in the main window's colour.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // An invalid main-window colour leaves the palette alone.
    if (const QColor colour = MainWindowColour(); colour.isValid()) {
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
        setAutoFillBackground(true);
    }
    subject2_ = new QComboBox(this);
    subject2_->setObjectName("Subject2");
    subject2_->setEditable(true);
    // Typed text is not added to the list of subjects.
    subject2_->setInsertPolicy(QComboBox::NoInsert);
    subject2_->setMaxVisibleItems(25);
    subject2_->addItems(CommonSubjects());
    // Takes the subject box's place; the box receives every change.
    QLineEdit* base = SubjectBox();
    base->hide();
    // The root layout's first item is the form grid added in Build. The combo box goes into row 0
    // across columns 1 to 3, the hidden box's cell.
    if (auto* grid = qobject_cast<QGridLayout*>(base->parentWidget()->layout()->itemAt(0)->layout()))
        grid->addWidget(subject2_, 0, 1, 1, 3);
    for (QLabel* l : findChildren<QLabel*>())
        if (l->buddy() == base) l->setBuddy(subject2_);
    // Its place in the tab order too: the caret starts in it, and Tab goes
    // on to the location as from the box it stands for.
    setTabOrder(base, subject2_);
    subject2_->setFocus();
    connect(subject2_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        // filling_ is set while Load fills the combo box, and the subject box already has that
        // text, so nothing is echoed back.
        if (!filling_) SubjectBox()->setText(text);
    });
    auto* tip = new QLabel(tr("Change the subject line above to give more detail, for example "
                              "\"Appointment with John Smith\"."),
                           this);
    tip->setObjectName("Label5");
    tip->setWordWrap(true);
    Extras()->addWidget(tip);

    auto* panel2 = new QWidget(this);
    panel2->setObjectName("Panel2");
    auto* row = new QHBoxLayout(panel2);
    row->setContentsMargins(0, 0, 0, 0);
    cbPriority_ = new QComboBox(panel2);
    cbPriority_->setObjectName("ssComboPriority");
    for (const std::string& p : PriorityChoices()) cbPriority_->addItem(QString::fromStdString(p));
    ssCompleted_ = new QCheckBox(tr("Task is completed"), panel2);
    ssCompleted_->setObjectName("ssCompleted");
    auto* lbPriority = new QLabel(tr("Priority"), panel2);
    lbPriority->setBuddy(cbPriority_);
    row->addWidget(lbPriority);
    row->addWidget(cbPriority_);
    row->addSpacing(16);
    row->addWidget(ssCompleted_);
    row->addStretch();
    Extras()->addWidget(panel2);
    // Tab reaches the row where it stands: after the series, before the notes.
    setTabOrder(RecurrenceButton(), cbPriority_);
    setTabOrder(cbPriority_, ssCompleted_);

    // The contact: kept while the editor is open, never shown.
    panel111_ = new QWidget(this);
    panel111_->setObjectName("Panel111");
    auto* contact = new QVBoxLayout(panel111_);
    radPersonal_ = new QRadioButton(tr("Personal appointment"), panel111_);
    radPersonal_->setObjectName("RadPersonalAppoint");
    radWith_ = new QRadioButton(tr("Appointment with ..."), panel111_);
    radWith_->setObjectName("RadAppointWith");
    label2_ = new QLabel(panel111_);
    label2_->setObjectName("Label2");
    label3_ = new QLabel(panel111_);
    label3_->setObjectName("Label3");
    contact->addWidget(new QLabel(tr("Appointment with:"), panel111_));
    for (QWidget* w : std::initializer_list<QWidget*>{radPersonal_, radWith_, label2_, label3_}) contact->addWidget(w);
    panel111_->hide();
    Extras()->addWidget(panel111_);
    connect(radPersonal_, &QRadioButton::clicked, this, [this] {
        label2_->clear();
        label3_->clear();
        // Clears the shown contact, marks the event personal with kPersonalAppointmentKey as its
        // unique ID, and hides the "Appointment with" choice.
        custom_.personal = true;
        custom_.uniqueId = kPersonalAppointmentKey;
        radWith_->hide();
    });
    OkButton()->setText(tr("OK"));
    OkButton()->setObjectName("btnOk2");
    resize(546, 614);
    // Loads again now that the derived widgets exist. The call in the base constructor ran before
    // they were built.
    LoadFromCopy();
}

void CustomizedEventEditor::Load(const EventEditorValues& v) {
    EventEditor::Load(v);
    // Keeps the loaded contact, ID, personal flag and priority for Values to pass on.
    custom_ = v;
    filling_ = true;
    subject2_->setEditText(QString::fromStdString(v.subject));
    // Typed at once, a subject replaces the one given (a new event's
    // "Appointment").
    subject2_->lineEdit()->selectAll();
    // Cleared again so the user's typing reaches the subject box.
    filling_ = false;
    radPersonal_->setChecked(v.personal);
    radWith_->setChecked(!v.personal);
    radWith_->setVisible(!v.personal);
    label2_->setText(QString::fromStdString(v.contactName));
    label3_->setText(QString::fromStdString(v.contactCompany));
    const int priority = cbPriority_->findText(QString::fromStdString(v.priority));
    // A stored priority outside the list is shown, and kept unless one is picked.
    cbPriority_->setPlaceholderText(QString::fromStdString(v.priority));
    cbPriority_->setCurrentIndex(priority);
    ssCompleted_->setChecked(v.completed);
}

EventEditorValues CustomizedEventEditor::Values() const {
    EventEditorValues v = EventEditor::Values();
    v.uniqueId = custom_.uniqueId;
    v.personal = custom_.personal;
    const int picked = cbPriority_->currentIndex();
    // A priority is taken only when a listed item is picked and it differs from the stored one.
    // Otherwise the loaded priority passes through unchanged.
    if (picked >= 0 && cbPriority_->currentText().toStdString() != custom_.priority) {
        v.priority = cbPriority_->currentText().toStdString();
        v.priorityPicked = true;
    }
    // The completed state is always taken from the check box.
    v.completed = ssCompleted_->isChecked();
    return v;
}

}  // namespace telvo::ui::scheduler
