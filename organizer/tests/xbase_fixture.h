/*
 * Builds table definitions for twelve xBase files used by the organizer's tests, then creates
 * those tables in a folder. The one-letter helpers make field definitions with a fixed width for
 * each type and zero decimals. FixtureTables assembles the list and adds the STATUS column to
 * taskpad and PRIORITY to events only when withNewColumn is set. WriteFixtureTables hands each
 * definition to xbase::Table::Create, under the given folder.
 */
#pragma once
// Small stand-ins for the program's pristine tables: the fields and tags
// the organizer touches, plus a column or two of data.

#include <string>
#include <vector>

#include "xbase/xbase.h"

namespace telvo::testing {

// Character fields take their width from the caller; the other helpers fix it at 1 for Logical, 4
// for Integer and Memo and 8 for DateTime, and all of them set the last member to 0.
inline xbase::FieldDef C(const char* n, int w) { return {n, xbase::FieldType::Character, w, 0}; }
inline xbase::FieldDef L(const char* n) { return {n, xbase::FieldType::Logical, 1, 0}; }
inline xbase::FieldDef I(const char* n) { return {n, xbase::FieldType::Integer, 4, 0}; }
inline xbase::FieldDef T(const char* n) { return {n, xbase::FieldType::DateTime, 8, 0}; }
inline xbase::FieldDef M(const char* n) { return {n, xbase::FieldType::Memo, 4, 0}; }

// Pairs a file name, relative to the target folder, with the fields and tags that describe that
// table.
struct FixtureTable {
    std::string file;
    xbase::TableDef def;
};

// withNewColumn: the current structure; without, an older one lacking a
// column in "events" and "taskpad".
inline std::vector<FixtureTable> FixtureTables(bool withNewColumn = true) {
    std::vector<FixtureTable> t;
    // Each TableDef lists its fields first and then its tags; an empty second brace gives no tags,
    // so only events, aactions and tactions carry one here.
    t.push_back({"addrbook.dbf", {{C("UNIQUE_ID", 18), C("COMPANY", 50), C("NAME", 50), C("SURNAME", 40)}, {}}});
    xbase::TableDef tasks{{C("TASKID", 38), T("DUEDATE"), C("SUBJECT", 50), L("COMPLETED"), M("NOTE")}, {}};
    // The extra column is appended last, so the older structure is exactly the newer one without
    // its final field.
    if (withNewColumn) tasks.fields.push_back(C("STATUS", 12));
    t.push_back({"taskpad.dbf", tasks});
    xbase::TableDef events{{C("ID", 38), T("START"), T("FINISH"), C("CAPTION", 254), L("COMPLETED")},
                           {{"ID", "ID"}}};
    if (withNewColumn) events.fields.push_back(C("PRIORITY", 20));
    t.push_back({"events.dbf", events});
    t.push_back({"global.dbf", {{C("COMPANY", 40), T("CALSYNC")}, {}}});
    t.push_back({"resource.dbf", {{I("RESID"), C("RESCOLOR", 7), C("RESNAME", 254), L("ACTIVE")}, {}}});
    t.push_back({"aactions.dbf", {{C("DESC", 40), C("EVENTID", 38), C("UNIQUE_ID", 18)}, {{"eventID", "EVENTID"}}}});
    t.push_back({"tactions.dbf", {{C("TASKID", 38), C("UNIQUE_ID", 18), C("DESC", 40)}, {{"taskID", "TASKID"}}}});
    t.push_back({"Projects.dbf", {{C("CLIENT", 30), C("PROJECT", 30)}, {}}});
    t.push_back({"CalTasks.dbf", {{C("TASKNAME", 30)}, {}}});
    t.push_back({"passw.dbf", {{C("GROUP", 40), C("TITLE", 40), C("USERNAME", 30)}, {}}});
    t.push_back({"holiday.dbf", {{C("THEDATE", 8), C("DESCRIPT", 50), C("CODE", 2)}, {}}});
    t.push_back({"title.dbf", {{C("TITLE", 30)}, {}}});
    return t;
}

inline void WriteFixtureTables(const std::string& folder, bool withNewColumn = true) {
    // The folder and file name are joined with a plain '/', with no check for a trailing
    // separator, and Create's result is not looked at.
    for (const auto& t : FixtureTables(withNewColumn)) xbase::Table::Create(folder + "/" + t.file, t.def);
}

}  // namespace telvo::testing
