#pragma once
// The calendar window's rules apart from its widgets: the list of
// calendars with their check boxes, the events grid's row filter, the
// weekend columns of the navigator, the event hint and the views' names.
//
//   TCalendarList calendars(store, dm.TableResources);
//   calendars.OnAfterAppend = [&](xbase::Table&) { dm.TableResourcesAfterAppend(); };
//   calendars.Load();
//   calendars.SetChecked(1, false);          // hides calendar 1's events

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calendar/dbstorage.h"
#include "common/datetime.h"
#include "platform/prompts.h"
#include "xbase/xbase.h"

namespace telvo::calendar {

enum class CalendarVisibility { Visible, Hidden, Unknown };

// The calendars: the store's resources, read from the "resource" table.
// Checked is the resource's visibility. Notices and the delete question go
// to Prompts.
class TCalendarList {
public:
    struct Node {
        int64_t resID = 0;
        std::string name;
        bool checked = true;
    };

    TCalendarList(TSchedulerDBStorage& store, xbase::Table& resources);

    // Record rules of a new calendar's record (RESID, ACTIVE, default name).
    std::function<void(xbase::Table&)> OnAfterAppend;
    // A calendar was renamed or its check changed: the events list filters again.
    std::function<void()> OnFilterChanged;
    // Refusals and failures are told here; unset, nothing is deleted.
    platform::UserPrompts Prompts;

    // One node per resource, in the store's order.
    void Load();
    const std::vector<Node>& Nodes() const { return nodes_; }
    int Count() const { return static_cast<int>(nodes_.size()); }
    // -1: none selected.
    int Selected() const { return selected_; }
    void Select(int node) { selected_ = node >= 0 && node < Count() ? node : -1; }

    // Applies every node's check to its calendar, then EnsureActiveCalendar.
    void SetChecked(int node, bool checked);
    // With no node checked, the selected one is checked again.
    void EnsureActiveCalendar();

    // Appends a calendar record; the new node is checked and selected.
    // Returns its RESID (0 when the table refused it, after telling Prompts).
    int64_t AddCalendar(const std::string& name);
    // A calendar that comes with an import: its record is written hidden,
    // then shown as AddCalendar shows one (listed, when the import showed
    // the record with its events already), or taken out again.
    int64_t AddHiddenCalendar(const std::string& name);
    void ShowHiddenCalendar(int64_t resID);
    void DropHiddenCalendar();
    bool Rename(int node, const std::string& name);
    // The selected calendar, after the user agrees; the first one is never
    // deleted. Its events stay in the "events" table.
    bool DeleteSelected();

    CalendarVisibility Visibility(int64_t resID) const;
    // False for a negative ID or one no calendar has.
    bool IsCalendarVisible(int64_t resID) const { return Visibility(resID) == CalendarVisibility::Visible; }
    // Name and RESID of each calendar, one per line (CR between them).
    std::string CalendarListText() const;

private:
    int64_t AppendCalendar(const std::string& name, bool hidden);
    void ListNewCalendar(int64_t resID);
    void ApplyChecks();
    bool LocateRecord(int64_t resID);

    TSchedulerDBStorage& store_;
    xbase::Table& table_;
    std::vector<Node> nodes_;
    int selected_ = -1;
};

// The events grid's row filter. Every row shows while the "events" table is
// empty or there is no calendar gadget; a row whose start is 0 or whose
// calendar ID is 0 or below shows; a start that is no number hides the row;
// otherwise a row shows unless its calendar is unchecked. A calendar that
// no longer exists hides nothing: its events still remind and export.
struct EventsGridRow {
    Variant start;
    Variant resource;
};
bool EventsGridAccepts(const EventsGridRow& row, bool tableEmpty, bool gadgetExists,
                       const std::function<CalendarVisibility(int64_t)>& visibility);

// Columns (0..6) of Sunday and Saturday in a week row that begins on day d
// (0 Sunday).
struct WeekendColumns {
    int sunday = 0;
    int saturday = 6;
};
WeekendColumns WeekendColumnsFor(int firstDayOfWeek);

// The scheduler's hint of an event; empty while the mouse is outside.
std::string EventHintText(const std::string& caption, TDateTime start, TDateTime finish,
                          const std::string& message, bool mouseInScheduler);

// The image of the event image list an event's "IconIndex" names: none for
// Null, empty, -1 or a value that is no number. Any other index is the
// list's to check.
std::optional<int> EventImageIndex(const Variant& iconIndex);

// The view tabs under the scheduler, and the print name each gives.
inline constexpr int kViewCount = 6;
const char* ViewTabCaption(int index);   // "Day" ... "Year"
const char* ViewStyleNameOf(int index);  // "Daily" ... "Yearly"

}  // namespace telvo::calendar
