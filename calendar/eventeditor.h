#pragma once
// What the event editor does, without the window: its values loaded from
// a working copy, the checks OK makes, the values written back into the
// copy and the one post that sends it to the store. The customized editor
// adds a contact from the address book, a priority and a completed flag,
// kept in the custom fields "Unique_id", "contact", "priority" and
// "completed" when the store has them.
//
//   EventEditorValues v = LoadEventEditorValues(copy, &book);
//   v.subject = "Dentist";
//   if (CheckEventEditorValues(v).empty() && WriteEventEditorValues(v, copy, &book).empty()) PostEditedEvent(copy);

#include <string>
#include <vector>

#include "calendar/event.h"

namespace telvo::xbase {
class Table;
}

namespace telvo::calendar {

// The key that marks a personal appointment.
inline constexpr const char* kPersonalAppointmentKey = "000000000000000000";

// The address book as the editor reads it: a cursor on one contact.
class IContactBook {
public:
    virtual ~IContactBook() = default;
    // The current contact's key; empty when there is none.
    virtual std::string CurrentKey() = 0;
    // Moves to the contact with `key`; false (cursor left alone) when none has it.
    virtual bool MoveTo(const std::string& key) = 0;
    virtual std::string Name() = 0;
    virtual std::string Surname() = 0;
    virtual std::string Company() = 0;
};

// The address book table ("addrbook": Unique_id, name, surname, Company).
class TableContactBook final : public IContactBook {
public:
    explicit TableContactBook(xbase::Table& table) : table_(table) {}
    std::string CurrentKey() override;
    bool MoveTo(const std::string& key) override;
    std::string Name() override { return Text("name"); }
    std::string Surname() override { return Text("surname"); }
    std::string Company() override { return Text("Company"); }

private:
    std::string Text(const char* field);
    xbase::Table& table_;
};

// The priorities offered; a stored value outside them stays unless the
// user picks one.
const std::vector<std::string>& PriorityChoices();

struct EventEditorValues {
    std::string subject, location, message;
    int32_t labelColor = clDefault;
    TDateTime start = 0, finish = 0;
    bool allDay = false;
    int showTimeAs = 2;  // State: free, tentative, busy, out of office
    bool reminder = false;
    int reminderMinutes = 15;
    Variant calendar = Variant::Null();  // the resource

    // The customized editor's values; only with the store's custom fields.
    bool hasCustomFields = false;
    std::string uniqueId;
    bool personal = false;
    std::string contactName, contactCompany;  // shown, not stored
    std::string priority;                     // as stored
    bool priorityPicked = false;              // the user chose one of PriorityChoices()
    bool completed = false;
};

// Loads the copy's values; with a book, the contact: an event without a key
// takes the current contact's, and the book moves to the event's contact.
// A failure while reading the custom fields or the book leaves the values
// read so far and gives, in problem, "Can't load data", a line break and
// the failure.
EventEditorValues LoadEventEditorValues(TSchedulerEvent& copy, IContactBook* book, std::string* problem = nullptr);

// The first reason OK refuses the values, or empty.
std::string CheckEventEditorValues(const EventEditorValues& v, bool subjectRequired);

// Writes every value into the working copy (nothing reaches the store). The
// contact's name is written only when the book stands on the editor's key.
// Empty when all went in; else "Can't post data", a line break and the
// failure of the custom fields or the book (the base values are written):
// the copy is then not to be posted.
std::string WriteEventEditorValues(const EventEditorValues& v, TSchedulerEvent& copy, IContactBook* book);

// The copy's changes to the store in one post: a new event is added, a
// stored one changed, an occurrence becomes a changed occurrence. None when
// the store's rows refused the write; the copy keeps its values.
TSchedulerEvent* PostEditedEvent(TSchedulerControlEvent& copy);

// Deletes what the copy stands for: the occurrence alone (it becomes a
// deleted occurrence), or the stored event or whole series.
void DeleteEditedEvent(TSchedulerControlEvent& copy, bool wholeSeries);

}  // namespace telvo::calendar
