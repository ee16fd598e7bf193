/*
 * Turns a stored grouping mode name into the flags the task lists use. It also supplies the mode
 * names and the delete question, and fills a newly appended task record. Lookups by TASKID scan a
 * whole table through RecordsWith, which collects physical record numbers first. DeleteTasks then
 * revisits each number with Go, so every scan ends before any record is deleted.
 */
#include "calendar/tasks.h"

#include <set>

#include "common/text.h"

namespace telvo::calendar {

TaskGrouping TaskGroupingOf(std::string_view mode) {
    TaskGrouping g;
    g.mode = Trim(mode);
    if (g.mode.empty()) g.mode = kDefaultTaskGrouping;
    // The action rows follow the mode's name alone.
    g.actions = g.mode.find("Action") != std::string::npos;
    std::string plain = g.mode;
    // The suffix comes off only when something precedes it, so "GroupbydateActions" becomes
    // "Groupbydate", while a bare "Actions" matches nothing and stays unknown.
    if (plain.size() > 7 && plain.compare(plain.size() - 7, 7, "Actions") == 0) plain.resize(plain.size() - 7);
    // A name matching none of the four keeps the struct defaults: not known, with a header and no
    // subject or due column.
    if (plain == "Nogroupnodate") {
        g.known = true;
        g.subject = true;
        g.header = false;
    } else if (plain == "Nogroup" || plain == "Groupbydate" || plain == "Groupbysubject") {
        g.known = true;
        g.subject = g.due = true;
        if (plain == "Groupbydate") g.groupBy = TaskGroupBy::Date;
        if (plain == "Groupbysubject") g.groupBy = TaskGroupBy::Subject;
    }
    return g;
}

const std::vector<std::string>& TaskGroupingModes() {
    static const std::vector<std::string> modes = {
        "Nogroupnodate",        "Nogroup",        "Groupbydate",        "Groupbysubject",
        "NogroupnodateActions", "NogroupActions", "GroupbydateActions", "GroupbysubjectActions"};
    return modes;
}

std::string DeleteTasksQuestion(int count) {
    return "Accepting this option will delete " + std::to_string(count) +
           " entries\rand all data associated with them\r\rDelete selected entries?";
}

void FillNewTask(xbase::Table& tasks, TDateTime today) {
    tasks.Field("COMPLETED").SetBoolean(false);
    tasks.Field("TASKID").SetString(NewGuidText());
    tasks.Field("DUEDATE").SetDateTime(today);
}

namespace {

// Physical numbers of the records whose key field is one of the keys.
std::vector<uint32_t> RecordsWith(xbase::Table& table, const char* field, const std::set<std::string>& keys) {
    std::vector<uint32_t> found;
    const int index = table.FieldIndex(field);
    if (index < 0) throw xbase::Error(table.Path() + ": no field " + field);
    // The scan starts at the first record and leaves the table at its end. Stored keys are trimmed
    // before the lookup, so padded field values still match.
    for (table.First(); !table.Eof(); table.Next())
        if (keys.count(Trim(table.Field(index).AsString()))) found.push_back(table.RecNo());
    return found;
}

}  // namespace

std::vector<uint32_t> TaskRecords(xbase::Table& tasks, const std::vector<std::string>& taskIds) {
    std::set<std::string> keys;
    for (const std::string& id : taskIds)
        if (!Trim(id).empty()) keys.insert(Trim(id));
    // Blank and duplicate ids drop out. With none left the table is not scanned, so a missing
    // TASKID field throws only when there is something to look for.
    return keys.empty() ? std::vector<uint32_t>{} : RecordsWith(tasks, "TASKID", keys);
}

int DeleteTasks(xbase::Table& tasks, xbase::Table& actions, const std::vector<uint32_t>& taskRecords) {
    std::set<std::string> keys;
    int deleted = 0;
    for (uint32_t recno : taskRecords) {
        tasks.Go(recno);
        if (tasks.RecNo() != recno || tasks.IsDeleted()) continue;  // another instance was quicker
        // The TASKID is read before Delete so the task's actions can still be matched afterwards.
        const std::string id = Trim(tasks.Field("TASKID").AsString());
        tasks.Delete();
        ++deleted;
        if (!id.empty()) keys.insert(id);
    }
    // With no nonblank TASKID among the deleted tasks, the actions table is left unscanned.
    if (keys.empty()) return deleted;
    for (uint32_t recno : RecordsWith(actions, "TASKID", keys)) {
        actions.Go(recno);
        actions.Delete();
    }
    return deleted;
}

}  // namespace telvo::calendar
