// The event editor over a table-bound store and a small address book:
// contacts, subject, priority, refused writes and the series button.

#include "calendar/ui/eventeditor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include "calendar/dbstorage.h"
#include "calendar/tests/dbfixtures.h"
#include "calendar/ui/dialogmetrics.h"
#include "calendar/ui/tests/focuschain.h"
#include "calendar/ui/recurrencedialog.h"
#include "calendar/ui/storeerrors.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui::scheduler {
namespace eventeditor_test {

using namespace telvo::calendar;
using calendar::testing::At;
using calendar::testing::EventsTable;
using calendar::testing::Messages;
using calendar::testing::QuickLocks;
using telvo::ui::testing::ControlName;
using telvo::ui::testing::TabOrder;

// One address-book row to seed; when deleted is set, the row is posted and then deleted, so the
// book holds a deleted contact (C2) whose fields still exist.
struct Contact {
    const char* key;
    const char* name;
    const char* surname;
    const char* company;
    bool deleted;
};

// Each test gets a fresh events table with a store over it, an address-book table created in the
// same folder, three seeded contacts and a TableContactBook over that book; the book is filled
// before the contact book is built over it.
struct EditorFixture : ::testing::Test {
    EventsTable et;
    xbase::Table book{QuickLocks()};
    std::unique_ptr<TSchedulerDBStorage> store;
    std::unique_ptr<TableContactBook> contacts;
    EditorFixture() {
        // A QApplication must exist before any widget is built, so this comes first.
        test::ensureApp();
        et.Open();
        store = std::make_unique<TSchedulerDBStorage>(et.table);
        // Only the pristine definition aliased "addrbook" is created, next to the events table, so
        // Open below finds the file.
        for (const auto& p : xbase::PristineTables())
            if (p.alias == "addrbook") xbase::Table::Create(et.dir / "addrbook.dbf", p.def);
        book.Open(et.dir / "addrbook.dbf");
        const Contact people[] = {{"C1", "Anna", "Smith", "Acme", false},
                                  {"C2", "Ben", "Jones", "Gone Ltd", true},
                                  {"C3", "Cleo", "Ng", "Orbit", false}};
        for (const Contact& c : people) {
            book.Append();
            book.Field("UNIQUE_ID").SetString(c.key);
            book.Field("NAME").SetString(c.name);
            book.Field("SURNAME").SetString(c.surname);
            book.Field("COMPANY").SetString(c.company);
            book.Post();
            // Deleted only after Post, so the record keeps its key and names while marked deleted.
            if (c.deleted) book.Delete();
        }
        contacts = std::make_unique<TableContactBook>(book);
    }
    // Every event added here runs 3 March 2026 from 10:00 to 11:00 and carries the three given
    // custom fields; the result is read back as the store's last event, not the pointer
    // CreateEvent gave.
    TSchedulerEvent* Add(const std::string& caption, const std::string& key, const std::string& contact,
                         const std::string& priority) {
        TSchedulerEvent* e = store->CreateEvent();
        e->SetCaption(caption);
        e->SetStart(At(2026, 3, 3, 10));
        e->SetFinish(At(2026, 3, 3, 11));
        e->SetCustomFieldValueByName("Unique_id", Variant(key));
        e->SetCustomFieldValueByName("contact", Variant(contact));
        e->SetCustomFieldValueByName("priority", Variant(priority));
        e->Post();
        return store->Events(store->EventCount() - 1);
    }
    // Reads a custom field of the i-th stored event as text, which is how tests see what the
    // editor wrote back.
    std::string Field(int i, const char* name) {
        return store->Events(i)->GetCustomFieldValueByName(name).ToString();
    }
    // A failed ASSERT here only returns from this helper; the calling test goes on with the book
    // where it was.
    void GoToContact(const char* key) { ASSERT_TRUE(book.Locate("UNIQUE_ID", key)); }
    // Finds a child by object name; a missing one is recorded as a failure naming the control, and
    // the caller still gets nullptr back.
    template <typename W> static W* Find(QWidget& w, const char* name) {
        W* found = w.findChild<W*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

// Each case adds a new event, so event i belongs to case i; every event is stored with the name
// "Jones, Ben (old)", so the saved name shows whether the editor rewrote it from the book. C3
// gives "Ng, Cleo" (surname, name); an empty key takes the book's current C1 as "Smith, Anna"; the
// personal key clears the name.
TEST_F(EditorFixture, ContactIsWrittenOnlyForTheContactTheBookStandsOn) {
    struct Case {
        const char* name;
        const char* storedKey;
        const char* current;  // the book's contact when the editor opens
        const char* key;      // saved
        const char* contact;  // saved
    } cases[] = {
        {"key present", "C3", "C1", "C3", "Ng, Cleo"},
        {"empty key takes the current contact", "", "C1", "C1", "Smith, Anna"},
        {"personal", kPersonalAppointmentKey, "C1", kPersonalAppointmentKey, ""},
        {"deleted contact keeps the stored name", "C2", "C1", "C2", "Jones, Ben (old)"},
    };
    int i = 0;
    for (const Case& c : cases) {
        Add("Meeting", c.storedKey, "Jones, Ben (old)", "Med");
        GoToContact(c.current);
        // The editor works on this copy of the stored event, and accept writes it back to the
        // store, as the Field checks show.
        TSchedulerControlEvent copy(store->Events(i));
        CustomizedEventEditor editor(copy, contacts.get());
        // Accepted with no control touched, so only the editor's own contact handling can change
        // the fields.
        editor.accept();
        EXPECT_EQ(editor.result(), QDialog::Accepted) << c.name;
        EXPECT_EQ(Field(i, "Unique_id"), c.key) << c.name;
        EXPECT_EQ(Field(i, "contact"), c.contact) << c.name;
        ++i;
    }
    // Opening the event moved the book to its contact.
    GoToContact("C1");
    // Event 0 is stored with key C3, so opening it moves the book from C1 to C3; the labels show
    // first name then surname, unlike the "surname, name" that is saved.
    TSchedulerControlEvent copy(store->Events(0));
    CustomizedEventEditor editor(copy, contacts.get());
    EXPECT_EQ(contacts->CurrentKey(), "C3");
    EXPECT_EQ(Find<QLabel>(editor, "Label2")->text(), "Cleo Ng");
    EXPECT_EQ(Find<QLabel>(editor, "Label3")->text(), "Orbit");
}

TEST_F(EditorFixture, SubjectFinishAndPriority) {
    Add("Lunch", "C1", "Smith, Anna", "Urgent");
    GoToContact("C1");
    {  // Blanks only, or a finish before the start: refused, nothing written.
        // Collects the messages shown while it is in scope; both refusals below happen in the same
        // editor.
        Messages shown;
        TSchedulerControlEvent copy(store->Events(0));
        CustomizedEventEditor editor(copy, contacts.get());
        Find<QComboBox>(editor, "Subject2")->setEditText("   ");
        // A subject of three spaces counts as empty: first refusal.
        editor.accept();
        Find<QComboBox>(editor, "Subject2")->setEditText("Dentist");
        // The end date 2 March now falls before the 3 March start: second refusal.
        Find<QDateEdit>(editor, "deEnd")->setDate(QDate(2026, 3, 2));
        editor.accept();
        ASSERT_EQ(shown.seen.size(), 2u);
        EXPECT_EQ(shown.seen[0].text, "Subject may not be empty.");
        EXPECT_EQ(shown.seen[1].text, "The end time you entered occurs before the start time.");
        EXPECT_NE(editor.result(), QDialog::Accepted);
        EXPECT_EQ(store->Events(0)->Caption(), "Lunch");
    }
    {  // A priority outside the list stays while none is picked.
        TSchedulerControlEvent copy(store->Events(0));
        CustomizedEventEditor editor(copy, contacts.get());
        // "Urgent" is not among the list's items, so no item is current (index -1) and accept
        // writes "Urgent" back unchanged.
        auto* priority = Find<QComboBox>(editor, "ssComboPriority");
        EXPECT_EQ(priority->findText("Normal"), 3);
        EXPECT_EQ(priority->currentIndex(), -1);
        Find<QComboBox>(editor, "Subject2")->setEditText("Dentist");
        // Stored in the "completed" custom field and read back as a bool below.
        Find<QCheckBox>(editor, "ssCompleted")->setChecked(true);
        editor.accept();
        EXPECT_EQ(store->Events(0)->Caption(), "Dentist");
        EXPECT_EQ(Field(0, "priority"), "Urgent");
        EXPECT_TRUE(store->Events(0)->GetCustomFieldValueByName("completed").ToBool());
    }
    {  // Picked, it is written; reopened, it is shown.
        TSchedulerControlEvent copy(store->Events(0));
        CustomizedEventEditor editor(copy, contacts.get());
        // Index 3 is "Normal", as findText showed in the block above.
        Find<QComboBox>(editor, "ssComboPriority")->setCurrentIndex(3);
        editor.accept();
        EXPECT_EQ(Field(0, "priority"), "Normal");
        // Reopening from the store checks that both priority and completed survive the round trip.
        TSchedulerControlEvent again(store->Events(0));
        CustomizedEventEditor reopened(again, contacts.get());
        EXPECT_EQ(Find<QComboBox>(reopened, "ssComboPriority")->currentText(), "Normal");
        EXPECT_TRUE(Find<QCheckBox>(reopened, "ssCompleted")->isChecked());
    }
}

// Moving the start moves the end with it (the length stays); a time typed
// as four digits is hours and minutes.
TEST_F(EditorFixture, TheEndFollowsTheStartAndFourDigitsAreATime) {
    Add("Review", "C1", "Smith, Anna", "Med");  // 3 March 10:00-11:00
    GoToContact("C1");
    TSchedulerControlEvent copy(store->Events(0));
    CustomizedEventEditor editor(copy, contacts.get());
    auto* deStart = Find<QDateEdit>(editor, "deStart");
    auto* deEnd = Find<QDateEdit>(editor, "deEnd");
    auto* teStart = Find<QTimeEdit>(editor, "teStart");
    auto* teEnd = Find<QTimeEdit>(editor, "teEnd");
    // The start moves from 3 to 5 March and the end date goes with it, keeping the one-hour
    // length.
    deStart->setDate(QDate(2026, 3, 5));
    EXPECT_EQ(deEnd->date(), QDate(2026, 3, 5));
    // 23:30 plus one hour is 00:30, so the end rolls over to 6 March.
    teStart->setTime(QTime(23, 30));
    EXPECT_EQ(teEnd->time(), QTime(0, 30));
    EXPECT_EQ(deEnd->date(), QDate(2026, 3, 6));
    // The end alone may change; the start then moves it by its own step only.
    teEnd->setTime(QTime(1, 0));
    // The end was 01:00, so the length became 1:30; moving the start back 30 minutes to 23:00
    // moves the end back 30 minutes to 00:30, not back to a one-hour length.
    teStart->setTime(QTime(23, 0));
    EXPECT_EQ(teEnd->time(), QTime(0, 30));

    // The editor must be shown and exposed before mouse clicks can reach teStart.
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // Clicked at the minutes' end of "00:00", or at its hours, or tabbed to.
    auto clickAt = [teStart](bool right) {
        QTest::mouseClick(teStart, Qt::LeftButton, {}, QPoint(right ? teStart->width() - 24 : 6, teStart->height() / 2));
    };
    struct Case {
        QTime shown;
        const char* typed;
        QTime want;
    };
    // "0326" and "326" both give 03:26, so three digits read as H MM; each case is typed after a
    // click on the minutes, a click on the hours and a Tab, with deStart focused first so teStart
    // gains focus fresh each time.
    for (const Case& c : std::vector<Case>{{QTime(0, 0), "0326", QTime(3, 26)},
                                           {QTime(0, 0), "326", QTime(3, 26)},
                                           {QTime(9, 0), "1405", QTime(14, 5)},
                                           {QTime(9, 0), "2359", QTime(23, 59)}}) {
        for (int how = 0; how < 3; ++how) {
            // The end keeps following the start through these changes, so the 1:30 length set
            // above is still in force at the end of the loop.
            teStart->setTime(c.shown);
            deStart->setFocus();
            if (how < 2) clickAt(how == 0);
            else teStart->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(teStart, c.typed);
            EXPECT_EQ(teStart->time(), c.want) << c.typed << " way " << how;
        }
    }
    deStart->setFocus();
    teStart->setFocus(Qt::TabFocusReason);
    // Start 09:45 on 5 March; with the 1:30 length, the end is 11:15 the same day, as the Finish
    // check expects.
    QTest::keyClicks(teStart, "0945");
    editor.accept();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(store->Events(0)->Start(), At(2026, 3, 5, 9, 45));
    EXPECT_EQ(store->Events(0)->Finish(), At(2026, 3, 5, 11, 15));
}

// The caret starts in the subject: a subject typed at once is the event's,
// in place of what the new event was given; Tab goes on from the subject
// through the fields as they are laid out.
TEST_F(EditorFixture, TheCaretStartsInTheSubjectAndTabGoesOnAsLaidOut) {
    // An empty caption and "Appointment" both have to be replaced by what is typed at once.
    struct Case {
        const char* name;
        const char* given;  // the new event's caption when the editor opens
    } cases[] = {
        {"new in the calendar window", ""},
        {"new from the events list", "Appointment"},
    };
    GoToContact("C1");
    int posted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built from the store rather than from a stored event, so it is a new event; each accept
        // posts one more, which posted counts.
        TSchedulerControlEvent copy(store.get());
        copy.SetCaption(c.given);
        copy.SetStart(At(2026, 3, 3, 10));
        copy.SetFinish(At(2026, 3, 3, 10, 30));
        copy.SetReminder(false);
        CustomizedEventEditor editor(copy, contacts.get());
        editor.show();
        // Waiting until the window is active makes QApplication::focusWidget report the editor's
        // initial focus.
        editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        auto* subject = Find<QComboBox>(editor, "Subject2");
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        // The focus may be the combo box's inner line edit, so a child of the subject also passes.
        EXPECT_TRUE(focus == subject || subject->isAncestorOf(focus)) << ControlName(focus).toStdString();
        QTest::keyClicks(focus, "Lunch with Ann");
        // The typed text must not have spilled into the location.
        EXPECT_EQ(Find<QLineEdit>(editor, "teLocation")->text(), "");
        EXPECT_EQ(TabOrder(&editor, subject),
                  "Subject2, teLocation, cbLabel, deStart, teStart, cbAllDay, deEnd, teEnd, cbShowTimeAs, cbReminder, "
                  "btnRecurrence, ssComboPriority, ssCompleted, meMessage, btnOk2, btnCancel");
        editor.accept();
        ASSERT_EQ(editor.result(), QDialog::Accepted);
        ASSERT_EQ(store->EventCount(), ++posted);
        EXPECT_EQ(store->Events(posted - 1)->Caption(), "Lunch with Ann");
        EXPECT_EQ(store->Events(posted - 1)->Location(), "");
    }
}

TEST_F(EditorFixture, ARefusedPostLeavesTheEventAsItWas) {
    Add("Budget", "C1", "Smith, Anna", "Med");
    Add("Other", "C1", "Smith, Anna", "Med");
    GoToContact("C1");
    Messages shown;
    // With this in place, the refused write is expected to bring up exactly one message, checked
    // below.
    StoreErrorMessages errors(store.get());
    TSchedulerControlEvent copy(store->Events(0));
    CustomizedEventEditor editor(copy, contacts.get());
    Find<QComboBox>(editor, "Subject2")->setEditText("Budget review");
    // The first priority item; afterwards every stored priority must still be "Med".
    Find<QComboBox>(editor, "ssComboPriority")->setCurrentIndex(0);
    {
        // A second handle on the same file deletes record 1 behind the store's back; leaving the
        // scope closes it before the file is read.
        xbase::Table other(QuickLocks());
        other.Open(et.dir / "events.dbf");
        other.Go(1);
        other.Delete();
    }
    // A byte-for-byte copy of the file: after the refused accept it must be identical, so no part
    // of the edit was written.
    const std::string before = calendar::testing::ReadAll(et.dir / "events.dbf");
    editor.accept();
    EXPECT_NE(editor.result(), QDialog::Accepted);
    EXPECT_EQ(shown.seen.size(), 1u);
    EXPECT_EQ(calendar::testing::ReadAll(et.dir / "events.dbf"), before);
    // Nothing of the edit landed on the neighbour.
    ASSERT_GE(store->EventCount(), 1);
    // Every remaining event is checked, so the edit reached none of them.
    for (int i = 0; i < store->EventCount(); ++i) {
        EXPECT_NE(store->Events(i)->Caption(), "Budget review");
        EXPECT_EQ(Field(i, "priority"), "Med");
    }
}

TEST_F(EditorFixture, StaysOnTopInTheMainWindowsColour) {
    Add("Lunch", kPersonalAppointmentKey, "", "Normal");
    TSchedulerControlEvent copy(store->Events(0));
    {
        // With no main-window colour set, the window colour is the application palette's.
        CustomizedEventEditor plain(copy, contacts.get());
        EXPECT_TRUE(plain.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(plain.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
    }
    // Taken when the editor is built: resetting it right after construction does not change the
    // coloured editor's palette.
    SetMainWindowColour(QColor(214, 226, 244));
    CustomizedEventEditor coloured(copy, contacts.get());
    SetMainWindowColour({});
    EXPECT_EQ(coloured.palette().color(QPalette::Window), QColor(214, 226, 244));
    // In Qt a widget paints its palette's Window colour behind itself only when auto-fill is on,
    // so both are checked.
    EXPECT_TRUE(coloured.autoFillBackground());
}

TEST_F(EditorFixture, ResourceCheckListHoldsTheEventsCalendars) {
    for (const auto& [id, name] : {std::pair{1, "Home"}, {2, "Work"}, {3, "Club"}}) {
        auto& r = store->Resources().Add();
        r.ResourceID = Variant(id);
        r.Name = name;
    }
    // One character per row, 'x' for checked and '.' otherwise, e.g. ".x." when only Work is
    // checked.
    const auto checks = [](QListWidget* list) {
        std::string out;
        for (int i = 0; i < list->count(); ++i) out += list->item(i)->checkState() == Qt::Checked ? 'x' : '.';
        return out;
    };
    // A check of "02" toggles row 0, then row 2: the event moves from 2 to 1 and then to 3, and at
    // most one box is ever checked. Unchecking the only checked box leaves none, and the event
    // stays on the calendar it had.
    const struct {
        const char* name;
        Variant stored;
        const char* shown;
        std::string check;  // boxes to toggle, in order
        std::string saved;
    } cases[] = {
        {"one calendar", Variant(2), ".x.", "", "2"},
        {"moved to another", Variant(2), ".x.", "0", "1"},
        {"moved twice", Variant(2), ".x.", "02", "3"},
        {"checking another moves it there", Variant(2), ".x.", "2", "3"},
        {"none checked keeps where it was", Variant(3), "..x", "2", "3"},
    };
    int i = 0;
    for (const auto& c : cases) {
        // A new event for each case, so event i is this case's, set to its stored calendar before
        // the editor opens.
        TSchedulerEvent* e = Add("Lunch", kPersonalAppointmentKey, "", "Normal");
        e->SetResourceID(c.stored);
        TSchedulerControlEvent copy(store->Events(i));
        CustomizedEventEditor editor(copy, contacts.get());
        auto* list = Find<QListWidget>(editor, "cbResources");
        EXPECT_EQ(checks(list), c.shown) << c.name;
        EXPECT_EQ(list->currentRow(), 0) << c.name;
        for (const char row : c.check) {
            // The digit character minus '0' gives the row index, e.g. '2' → row 2.
            QListWidgetItem* item = list->item(row - '0');
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }
        const std::string after = checks(list);
        EXPECT_LE(std::count(after.begin(), after.end(), 'x'), 1) << c.name;
        editor.accept();
        EXPECT_EQ(editor.result(), QDialog::Accepted) << c.name;
        EXPECT_EQ(store->Events(i)->ResourceID().ToString(), c.saved) << c.name;
        ++i;
    }
}

TEST_F(EditorFixture, MadeWeeklyThroughTheRecurrenceButton) {
    Add("Stand-up", kPersonalAppointmentKey, "", "Normal");
    TSchedulerControlEvent copy(store->Events(0));
    CustomizedEventEditor editor(copy, contacts.get());
    // click() blocks in the dialog's modal event loop, which is where this zero-delay timer fires
    // and accepts the dialog with what it opened with.
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<RecurrenceDialog*>(QApplication::activeModalWidget())) d->accept();
    });
    Find<QPushButton>(editor, "btnRecurrence")->click();
    // The pattern lands on the copy before the editor is accepted; Tuesday matches the start, 3
    // March 2026.
    EXPECT_EQ(copy.EventType(), etPattern);
    EXPECT_TRUE(Find<QLabel>(editor, "lbRecurrence")->text().startsWith("Occurs every Tuesday"))
        << Find<QLabel>(editor, "lbRecurrence")->text().toStdString();
    editor.accept();
    ASSERT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(store->Events(0)->EventType(), etPattern);
    EXPECT_EQ(store->Events(0)->RecurrenceInfo().RecurrenceKind(), rkWeekly);
    EXPECT_EQ(store->Events(0)->Caption(), "Stand-up");
    // The whole series goes with Delete.
    TSchedulerControlEvent series(store->Events(0));
    CustomizedEventEditor again(series, contacts.get());
    // Deleting from a series editor removes the stored event, leaving the store empty.
    Find<QPushButton>(again, "btnDelete")->click();
    EXPECT_EQ(again.result(), EventEditor::Deleted);
    EXPECT_EQ(store->EventCount(), 0);
}

// The editor and the recurrence dialog it opens show times by one clock,
// the user's, and dates in one form, in a 12-hour and two 24-hour locales.
TEST_F(EditorFixture, TheEditorAndItsRecurrenceDialogShowTimesAndDatesAlike) {
    Add("Stand-up", kPersonalAppointmentKey, "", "Normal");  // 3 March 2026, 10:00 to 11:00
    struct Case {
        QLocale locale;
        const char* start;  // the start as both show it
        const char* day;
    };
    // In the US locale the start reads "10:00 AM" and the day "3/3/26"; the German and UK locales
    // show a 24-hour "10:00", with the date as "03.03.26" and "03/03/2026".
    const Case cases[] = {{QLocale(QLocale::English, QLocale::UnitedStates), "10:00 AM", "3/3/26"},
                          {QLocale(QLocale::German, QLocale::Germany), "10:00", "03.03.26"},
                          {QLocale(QLocale::English, QLocale::UnitedKingdom), "10:00", "03/03/2026"}};
    for (const Case& c : cases) {
        // Qt widgets take the default locale when they are built, so the editor is built after
        // this, once per case.
        QLocale::setDefault(c.locale);
        const std::string name = c.locale.name().toStdString();
        TSchedulerControlEvent copy(store->Events(0));
        CustomizedEventEditor editor(copy, contacts.get());
        auto* start = Find<QTimeEdit>(editor, "teStart");
        EXPECT_EQ(start->text().toStdString(), c.start) << name;
        EXPECT_EQ(Find<QDateEdit>(editor, "deStart")->text().toStdString(), c.day) << name;
        std::string dialogStart, dialogEnd, dialogDay, dialogFormat;
        // Runs inside the dialog's modal loop; a failed ASSERT only leaves the lambda, and the
        // captured strings are compared once click() returns.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<RecurrenceDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            dialogStart = Find<QTimeEdit>(*d, "teStart")->text().toStdString();
            dialogEnd = Find<QTimeEdit>(*d, "teEnd")->text().toStdString();
            dialogFormat = Find<QTimeEdit>(*d, "teStart")->displayFormat().toStdString();
            dialogDay = Find<QDateEdit>(*d, "deStart")->text().toStdString();
            d->reject();
        });
        Find<QPushButton>(editor, "btnRecurrence")->click();
        EXPECT_EQ(dialogStart, c.start) << name;
        // The dialog's end is compared with the editor's own end text, so both use the same clock.
        EXPECT_EQ(dialogEnd, Find<QTimeEdit>(editor, "teEnd")->text().toStdString()) << name;
        EXPECT_EQ(dialogFormat, start->displayFormat().toStdString()) << name;
        EXPECT_EQ(dialogDay, c.day) << name;
        // Rejected so that nothing is written between cases.
        editor.reject();
    }
    // Restores the C locale so that later tests build widgets as before.
    QLocale::setDefault(QLocale::c());
}

// An event before 1899-12-30 opens on its own day and times, in the editor
// and its recurrence dialog; a start moved past midnight takes the end to
// the next day, and the event is written as shown.
TEST_F(EditorFixture, AnEventBefore1900ShowsAndKeepsItsDayAndTimes) {
    // Added without the fixture's custom fields; only caption and times are set.
    TSchedulerEvent* e = store->CreateEvent();
    e->SetCaption("Founding");
    e->SetStart(At(1879, 3, 14, 10));
    e->SetFinish(At(1879, 3, 14, 11));
    e->Post();
    TSchedulerControlEvent copy(store->Events(0));
    CustomizedEventEditor editor(copy, contacts.get());
    auto* deStart = Find<QDateEdit>(editor, "deStart");
    auto* deEnd = Find<QDateEdit>(editor, "deEnd");
    auto* teStart = Find<QTimeEdit>(editor, "teStart");
    auto* teEnd = Find<QTimeEdit>(editor, "teEnd");
    EXPECT_EQ(deStart->date(), QDate(1879, 3, 14));
    EXPECT_EQ(teStart->time(), QTime(10, 0));
    EXPECT_EQ(deEnd->date(), QDate(1879, 3, 14));
    EXPECT_EQ(teEnd->time(), QTime(11, 0));
    QDate dialogDay;
    QTime dialogStart, dialogEnd;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<RecurrenceDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        dialogDay = Find<QDateEdit>(*d, "deStart")->date();
        dialogStart = Find<QTimeEdit>(*d, "teStart")->time();
        dialogEnd = Find<QTimeEdit>(*d, "teEnd")->time();
        d->reject();
    });
    Find<QPushButton>(editor, "btnRecurrence")->click();
    EXPECT_EQ(dialogDay, QDate(1879, 3, 14));
    EXPECT_EQ(dialogStart, QTime(10, 0));
    EXPECT_EQ(dialogEnd, QTime(11, 0));
    // The same rollover as in 2026: 23:30 plus one hour ends at 00:30 on 15 March.
    teStart->setTime(QTime(23, 30));
    EXPECT_EQ(teEnd->time(), QTime(0, 30));
    EXPECT_EQ(deEnd->date(), QDate(1879, 3, 15));
    editor.accept();
    // Stamp renders the stored times to the minute, so the check covers the day as well as the
    // time.
    EXPECT_EQ(calendar::testing::Stamp(store->Events(0)->Start()), "1879-03-14T23:30");
    EXPECT_EQ(calendar::testing::Stamp(store->Events(0)->Finish()), "1879-03-15T00:30");
}

}  // namespace eventeditor_test
}  // namespace telvo::ui::scheduler
