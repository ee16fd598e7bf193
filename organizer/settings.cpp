/*
 * Defines the column layout of three memory tables, their default records, and how a one-record
 * table is loaded from its file. The small helpers build field definitions with a fixed width per
 * type: strings take the width given, Booleans 2, Integers 4 and Memos 0. LoadOneRecordTable opens
 * the table, tries to read the file and then either loads it, writes a new default file, or puts
 * defaults in memory. In every case it returns with the cursor on the first record.
 */
#include "settings.h"

#include <filesystem>

#include "platform/folders.h"
#include "protect.h"
#include "utils.h"

namespace telvo {

namespace {

FieldDef Text(const char* name, int width) { return {name, FieldType::String, width}; }
FieldDef Bool(const char* name) { return {name, FieldType::Boolean, 2}; }
FieldDef Int(const char* name) { return {name, FieldType::Integer, 4}; }
FieldDef Memo(const char* name) { return {name, FieldType::Memo, 0}; }

}  // namespace

// Field names must match the strings used in ApplySettingsDefaults exactly, spellings such as
// "Visable" and "LayOut3" included. A name that differs there would not find its field.
TMemData MakeSettingsTable() {
    return TMemData({
        Bool("UseMasterPassword"), Int("PassTimeMinutes"), Text("MainPass", 60),
        Bool("LoadTelvoAtStartup"), Text("OpenUpWhen", 30), Int("DelayBeforeOpen"),
        Int("DelayBeforeClose"), Text("CurrentSE", 30), Bool("DisplayGettingStarted"),
        Bool("TelvoPinned"), Text("StartOnTab", 30), Int("Transparency"),
        {"TransparentColor", FieldType::LargeInt, 8}, Bool("Sizeable"), Text("Fontname", 80),
        Text("favPath1", 150), Text("favPath2", 150), Text("favPath3", 150), Int("Layout1"),
        Int("Layout2"), Int("LayOut3"), Text("EventsGroup", 30), Text("TasksGroup", 30),
        Text("EmailGroup", 30), Bool("ShowStartupDialog"), Bool("VisableHome"),
        Bool("VisableLinks"), Bool("VisableTools"), Bool("VisableTools2"),
        Bool("VisableCalendar"), Bool("VisableEvents"), Bool("VisableTasks"),
        Bool("VisableEmail"), Bool("VisableTemplates"), Bool("VisibleLinks1"),
        Bool("VisibleLinks2"), Bool("VisibleLinks3"), Bool("VisableFavorites"),
        Bool("VisableFavorites1"), Bool("VisableFavorites2"), Bool("VisableFavorites3"),
        Bool("VisableFavorites4"), Bool("VisableFavorites5"), Bool("VisableFavorites6"),
        Text("PassQuestion", 60), Text("PassAnswer", 60), Bool("VisibleControlPanel"),
        Bool("VisibleAdminTools"), Bool("WorkSun"), Bool("WorkMon"), Bool("WorkTue"),
        Bool("WorkWed"), Bool("WorkThu"), Bool("WorkFri"), Bool("WorkSat"),
        Text("FirstDayOfWeek", 20), Bool("WorkTimeOnly"), Text("WorkTimeStart", 10),
        Text("WorkTimeEnd", 10), Text("TimeScale", 20), Text("TelvoDataPath", 120),
        Int("FavoriteLayout4"), Text("favPathEmail", 140), Bool("ShowTelvoOnTaskbar"),
        Bool("ShowGradient"), Text("LinksPath1", 150), Text("LinksPath2", 150),
        Text("LinksPath3", 150), Text("favPath4", 150), Text("favPath5", 140),
        Text("favPath6", 140), Int("Layout4"), Int("Layout5"), Int("Layout6"),
        Memo("EmailSignature"), Memo("ResendEmailSignature"), Memo("CalendarSignature"),
        Memo("EMailZipSignature"), Memo("MailMergeSignature"), Bool("AddEmailSignature"),
        Bool("AddZipSignature"), Bool("AddCalendarSignature"), Bool("AddResendSignature"),
        Bool("AddMailMergeSignature"), Int("LayoutKeys"), Int("LayoutNotes"),
        Int("LayoutTemplates"), Text("CurrentTheme", 40),
    });
}

TMemData MakeSearchEngineTable() {
    // The favicon column is a graphic field given width 0, like the Memo fields.
    return TMemData({{"favicon", FieldType::Graphic, 0}, Text("SearchEngine", 40), Text("url", 100)});
}

TMemData MakeUserTable() {
    return TMemData({Bool("RunAtStartup"), Bool("StartInTray"), Bool("CloseTotray"),
                     Bool("ShowCloseDialog")});
}

// Needs a current record that is being appended or edited. The empty main password is stored in
// protected form, which per protect.h is 50 hex digits and fits the 60-wide MainPass field.
void ApplySettingsDefaults(TMemData& t) {
    t.SetBoolean("UseMasterPassword", false);
    t.SetInteger("PassTimeMinutes", 10);
    t.SetString("MainPass", ProtectText(""));
    t.SetBoolean("LoadTelvoAtStartup", true);
    t.SetBoolean("TelvoPinned", true);
    t.SetInteger("DelayBeforeClose", 0);
    t.SetInteger("DelayBeforeOpen", 0);
    t.SetBoolean("DisplayGettingStarted", true);
    t.SetBoolean("LoadTelvoAtStartup", true);
    t.SetInteger("PassTimeMinutes", 0);
    t.SetBoolean("ShowTelvoOnTaskbar", false);
    t.SetBoolean("ShowStartupDialog", true);
    t.SetBoolean("Sizeable", true);
    t.SetInteger("Transparency", 0);
    t.SetBoolean("UseMasterPassword", false);
    // Only the flags listed here are switched on; the other visibility fields keep whatever a new
    // record starts with.
    for (const char* flag :
         {"VisableHome", "VisableLinks", "VisableTools", "VisableCalendar", "VisableEvents",
          "VisableTasks", "VisableEmail", "VisableTemplates", "VisibleLinks1", "VisibleLinks2",
          "VisibleLinks3", "VisableFavorites", "VisableFavorites1", "VisableFavorites2",
          "VisableFavorites3", "VisibleControlPanel", "VisibleAdminTools"})
        t.SetBoolean(flag, true);
    const char* days[] = {"WorkSun", "WorkMon", "WorkTue", "WorkWed", "WorkThu", "WorkFri", "WorkSat"};
    // Index 0 is Sunday and 6 is Saturday, so the default working week is Monday to Friday.
    for (int i = 0; i < 7; ++i) t.SetBoolean(days[i], i != 0 && i != 6);
    t.SetBoolean("WorkTimeOnly", true);
}

void ApplyUserDefaults(TMemData& t) {
    t.SetBoolean("RunAtStartup", false);
    t.SetBoolean("StartInTray", false);
    t.SetBoolean("CloseTotray", false);
    t.SetBoolean("ShowCloseDialog", true);
}

// The defaults callback fills the single record. Which StreamLoad value comes back tells the
// caller whether the file was read, newly written, or replaced in memory only.
StreamLoad LoadOneRecordTable(TMemData& table, const std::string& path,
                              const std::function<void(TMemData&)>& defaults, const UserPrompts& prompts) {
    table.Open();
    // Emptying first guarantees exactly one record. First leaves the cursor on it for the caller.
    auto fillDefaults = [&] {
        table.EmptyTable();
        table.Append();
        defaults(table);
        table.Post();
        table.First();
    };
    std::string bytes;
    try {
        // A false result means no file to read. The default record is then written to path, and
        // any error from that write propagates.
        if (!ReadSettingsFile(path, bytes)) {
            fillDefaults();
            table.SaveToPrivateFile(path);
            return StreamLoad::Created;
        }
    } catch (const EUnreadableFile&) {
        // Nothing of it could be kept aside: it stays as it is.
        fillDefaults();
        throw;
    }
    try {
        table.LoadFromBytes(bytes);
    } catch (const std::exception& e) {
        // The error_code overload keeps a failed copy from throwing here. A previous ".bad" file
        // is overwritten.
        std::error_code ec;
        std::filesystem::copy_file(path, path + ".bad",
                                   std::filesystem::copy_options::overwrite_existing, ec);
        prompts.Tell(platform::MessageKind::Warning,
                     "The file " + path + " could not be read (" + e.what() +
                         ") and has been replaced by the default values.\n"
                         "The unreadable file was kept as " + path + ".bad");
        // The defaults are held in memory only; the damaged file on disk is not rewritten here.
        fillDefaults();
        return StreamLoad::Defaulted;
    }
    // A file that reads as a table but holds no record also gets defaults in memory, without being
    // written.
    if (table.RecordCount() == 0) {
        fillDefaults();
        return StreamLoad::Defaulted;
    }
    table.First();
    return StreamLoad::Loaded;
}

}  // namespace telvo
