/*
 * Moves an event editor's values between a working copy of a scheduler event and the plain
 * EventEditorValues struct, and posts or deletes that copy. LoadEventEditorValues fills the
 * struct, the caller edits it, CheckEventEditorValues gates OK, WriteEventEditorValues puts the
 * values back into the copy, and PostEditedEvent sends the copy to its storage. The four custom
 * fields are read or written only when the storage defines all of them. TableContactBook adapts an
 * xbase table to the IContactBook cursor that loading and writing use to find the linked contact.
 */
#include "calendar/eventeditor.h"

#include <cmath>
#include <optional>

#include "calendar/lists.h"
#include "calendar/storage.h"
#include "common/text.h"
#include "xbase/xbase.h"

namespace telvo::calendar {

namespace {

constexpr const char* kUniqueID = "Unique_id";
constexpr const char* kContact = "contact";
constexpr const char* kPriority = "priority";
constexpr const char* kCompleted = "completed";

// All four custom fields must exist in the event's storage; with one missing, load and write leave
// every custom value alone. A copy without a storage counts as having none.
bool HasCustomFields(const TSchedulerEvent& e) {
    const TCustomSchedulerStorage* s = e.Storage();
    return s && s->FieldByName(kUniqueID) && s->FieldByName(kContact) && s->FieldByName(kPriority) &&
           s->FieldByName(kCompleted);
}

// A null value reads as an empty string.
std::string TextOf(const Variant& v) { return v.IsNull() ? std::string() : v.ToString(); }

}  // namespace

std::string TableContactBook::CurrentKey() {
    // There is no current contact at the end of the table, before the first record, or on a
    // deleted record. The key is trimmed so it compares equal to the trimmed event keys.
    if (table_.Eof() || table_.RecNo() == 0 || table_.IsDeleted()) return {};
    return Trim(table_.Field(kUniqueID).AsString());
}

bool TableContactBook::MoveTo(const std::string& key) {
    const uint32_t at = table_.RecNo();
    if (table_.Locate(kUniqueID, Trim(key))) return true;
    // When the search fails, the cursor goes back to the record it was on, as IContactBook::MoveTo
    // requires. With record 0 there is nothing to go back to.
    if (at) table_.Go(at);
    return false;
}

std::string TableContactBook::Text(const char* field) {
    if (table_.Eof() || table_.RecNo() == 0) return {};
    return Trim(table_.Field(field).AsString());
}

const std::vector<std::string>& PriorityChoices() {
    // A function-local static, so every caller shares one list.
    static const std::vector<std::string> choices{"Hi", "Low", "Med", "Normal"};
    return choices;
}

EventEditorValues LoadEventEditorValues(TSchedulerEvent& copy, IContactBook* book, std::string* problem) {
    EventEditorValues v;
    v.subject = copy.Caption();
    v.location = copy.Location();
    v.message = copy.Message();
    v.labelColor = copy.LabelColor();
    v.start = copy.Start();
    v.finish = copy.Finish();
    v.allDay = copy.AllDayEvent();
    v.showTimeAs = copy.State();
    v.reminder = copy.Reminder();
    v.reminderMinutes = copy.ReminderMinutesBeforeStart();
    v.calendar = copy.ResourceID();

    v.hasCustomFields = HasCustomFields(copy);
    // Without the custom fields only the base values load. The custom members keep their defaults,
    // and hasCustomFields stays false, so the write leaves those fields untouched.
    if (!v.hasCustomFields) return v;
    try {
        // The event's own values first: a book that fails to read leaves
        // them whole, so a save afterwards loses none of them.
        v.uniqueId = Trim(TextOf(copy.GetCustomFieldValueByName(kUniqueID)));
        // Set before the book is read, so a throwing book still leaves personal matching the
        // stored key.
        v.personal = v.uniqueId == kPersonalAppointmentKey;
        v.priority = TextOf(copy.GetCustomFieldValueByName(kPriority));
        const Variant completed = copy.GetCustomFieldValueByName(kCompleted);
        v.completed = !completed.IsNull() && completed.ToBool();
        if (book) {
            // An event without a key adopts the book's current contact. With a key, the book is
            // moved only when it is not already there; if MoveTo fails, the key stays as stored
            // and no name is filled in below.
            std::string key = v.uniqueId;
            if (key.empty()) key = book->CurrentKey();
            if (!key.empty() && key != book->CurrentKey()) book->MoveTo(key);
            v.uniqueId = key;
        }
        v.personal = v.uniqueId == kPersonalAppointmentKey;
        // The name and company come from the book only when its cursor really stands on the
        // event's contact; a personal appointment shows neither. A name "Ann" with an empty
        // surname gives "Ann" after Trim.
        if (!v.personal && book && !v.uniqueId.empty() && book->CurrentKey() == v.uniqueId) {
            v.contactName = Trim(book->Name() + " " + book->Surname());
            v.contactCompany = book->Company();
        }
    } catch (const std::exception& e) {
        // The values read before the failure stay in v, which is still returned.
        if (problem) *problem = std::string("Can't load data\n") + e.what();
    }
    return v;
}

std::string CheckEventEditorValues(const EventEditorValues& v, bool subjectRequired) {
    // An empty subject is reported before a bad time range. A finish equal to the start passes.
    if (subjectRequired && Trim(v.subject).empty()) return "Subject may not be empty.";
    if (Earlier(v.finish, v.start)) return "The end time you entered occurs before the start time.";
    return {};
}

std::string WriteEventEditorValues(const EventEditorValues& v, TSchedulerEvent& copy, IContactBook* book) {
    copy.SetCaption(v.subject);
    copy.SetLocation(v.location);
    copy.SetMessage(v.message);
    copy.SetLabelColor(v.labelColor);
    copy.SetAllDayEvent(v.allDay);
    copy.SetStart(v.start);
    copy.SetFinish(v.finish);
    copy.SetState(v.showTimeAs);
    copy.SetReminderMinutesBeforeStart(v.reminderMinutes);
    copy.SetReminder(v.reminder);
    // A null calendar keeps the copy's resource instead of clearing it.
    if (!v.calendar.IsNull()) copy.SetResourceID(v.calendar);
    // Custom fields are written only when they were loaded and the copy's storage still has all
    // four.
    if (!v.hasCustomFields || !HasCustomFields(copy)) return {};

    try {
        // A personal appointment always stores the personal key, whatever uniqueId holds.
        const std::string key = v.personal ? kPersonalAppointmentKey : Trim(v.uniqueId);
        // The book is read before anything of the custom fields changes.
        std::optional<std::string> contact;
        if (v.personal) contact = std::string();
        // Only a contact the book really stands on names the event.
        else if (book && !key.empty() && book->CurrentKey() == key) contact = book->Surname() + ", " + book->Name();
        copy.SetCustomFieldValueByName(kUniqueID, Variant(key));
        if (contact) copy.SetCustomFieldValueByName(kContact, Variant(*contact));
        // Priority is written only after the user picked one, so an unlisted stored value
        // survives.
        if (v.priorityPicked) copy.SetCustomFieldValueByName(kPriority, Variant(v.priority));
        copy.SetCustomFieldValueByName(kCompleted, Variant(v.completed));
    } catch (const std::exception& e) {
        return std::string("Can't post data\n") + e.what();
    }
    return {};
}

TSchedulerEvent* PostEditedEvent(TSchedulerControlEvent& copy) {
    TSchedulerCachedEventList list;
    // A cached event list bound to the copy's storage does the post; the result is null when the
    // storage refused it.
    list.Store = copy.Storage();
    return list.PostEvent(&copy);
}

void DeleteEditedEvent(TSchedulerControlEvent& copy, bool wholeSeries) {
    TCustomSchedulerStorage* store = copy.Storage();
    const int type = copy.EventType();
    const bool member = type == etOccurrence || type == etCustom || type == etException;
    // Occurrences, changed occurrences and etException entries count as series members. For the
    // whole series the pattern is deleted, and nothing happens when the copy has no pattern.
    if (member && wholeSeries) {
        if (TSchedulerEvent* pattern = copy.Pattern()) pattern->Delete();
        return;
    }
    if (member) {
        // A single member is deleted through a cached list on the store, rather than through its
        // pattern.
        TSchedulerCachedEventList list;
        list.Store = store;
        list.DeleteEvent(&copy);
        return;
    }
    // For a standalone event the stored source is deleted; a copy with no source deletes nothing.
    if (TSchedulerEvent* source = copy.Source()) source->Delete();
}

}  // namespace telvo::calendar
