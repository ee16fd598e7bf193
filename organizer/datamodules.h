#pragma once
// The three data modules that own Telvo's persistent data for the whole
// run: TDM (folders, organizer and calendar tables, settings and search
// engines), TDMMain (holidays, old password table) and TDMUser (start-up
// preferences).

#include <memory>
#include <stdexcept>
#include <string>

#include "folderlock.h"
#include "memdata.h"
#include "prompts.h"
#include "xbase/xbase.h"

namespace telvo {

// The data could not be opened; the program shows the text and ends.
class EDataLoadError : public std::runtime_error {
public:
    EDataLoadError() : std::runtime_error("Telvo cannot load data and will now terminate") {}
};

// A Telvo folder that cannot be used (a read-only or full medium); the
// folder in use, if any, stays in use. The text says why.
class EFolderUnusable : public std::runtime_error {
public:
    EFolderUnusable(const std::string& folder, const std::string& why)
        : std::runtime_error("The folder " + folder + " cannot be used: " + why) {}
};

class TDM {
public:
    // Resolves the folders and opens the data folder. Throws EDataLoadError
    // (after telling the user through prompts) when the version check or
    // upgrade fails, and xbase::Error when a table or tag cannot be opened.
    explicit TDM(UserPrompts prompts = {});
    ~TDM();  // saves the search engines
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // PrepareDataFolder, then OpenTables, for the Telvo folder in use.
    void OpenDataFolder();
    // Checks the folder's data version (upgrading it when the user agrees)
    // and makes its first-run copies; the run's shared lock moves to it.
    // Touches no table, so a window runs it as a job while the tables of
    // the folder in use stay open. Throws EDataLoadError (after telling the
    // user) when the data may not be opened, EFolderUnusable when the
    // folder cannot be written (what a new folder received is removed).
    void PrepareDataFolder(const std::string& telvoFolder);
    // Opens the tables of the Telvo folder in use, once it is prepared.
    void OpenTables();
    static bool HasDataSubfolder(const std::string& folder);
    // False (after telling the user) when the folder has no "Data" and force is off.
    bool CanSelectDataFolder(const std::string& folder, bool force);
    // CanSelectDataFolder, PrepareDataFolder and UsePreparedFolder in one.
    bool SelectDataFolder(const std::string& folder, bool force);
    // Makes a prepared folder the one in use and opens its tables. When
    // they do not open the run stays on previous, its lock and tables taken
    // again, and EFolderUnusable is thrown; when previous's tables do not
    // open either, their error.
    void UsePreparedFolder(const std::string& folder, const std::string& previous);
    // After a failed PrepareDataFolder: the run's lock back on previous.
    void KeepFolder(const std::string& previous);

    void LoadSettings();
    void SaveSettings();
    // The search engines, as the end of the run saves them (the module's
    // end saves them unless the table was closed since). Throws the reason.
    void SaveSearchEngines();
    void SaveSettingsAndClose();
    void CancelSettings();
    std::string SettingsFile() const;
    const std::string& SearchEngineFile() const { return seFile_; }

    static std::string NewGuidText();
    // A new 18-character key for the "UNIQUE_ID" column of table, drawn
    // again when another instance already stored it.
    static std::string NewUniqueKey(const xbase::Table& table);

    // Record rules; callers that append or post through these get them.
    void TableTasksAfterAppend();
    void TableEventsAfterAppend();
    void TableEventsBeforePost();
    // The same rules on any table of events (an import writes through a
    // table of its own, off the window's thread).
    static void EventsAfterAppend(xbase::Table& events);
    static void EventsBeforePost(xbase::Table& events);
    void TableResourcesAfterAppend();
    void AppendTask();
    void AppendEvent();
    void PostEvent();
    void AppendResource();

    xbase::Table TableContacts;
    xbase::Table TableTasks;
    xbase::Table TableEvents;
    xbase::Table TableCustomer;
    xbase::Table TableGlobal;
    xbase::Table TableResources;
    xbase::Table TablePGActions;
    xbase::Table TableTaskActions;
    xbase::Table TableProjects;
    xbase::Table TableCalTasks;
    TMemData TableSettings;
    TMemData TableSE;

private:
    void CloseTables();
    void OpenTableFiles();
    // A data folder in use, one made now, or one a first start that a kill
    // stopped left to finish.
    enum class FillKind { Existing, New, Unfinished };
    void FirstRunCopies(const std::string& telvo, FillKind fill);
    void LoadSearchEngines();

    UserPrompts prompts_;
    TelvoFolderLock lock_;  // held shared for the run
    std::string seFile_;
};

class TDMMain {
public:
    TDMMain();  // opens "passw" in the data folder of the start
    void OpenHoliday();  // the calendar opens "holiday" when it needs it

    xbase::Table TablePassw;
    xbase::Table TableHoliday;

private:
    std::string dataFolder_;
};

class TDMUser {
public:
    explicit TDMUser(UserPrompts prompts = {});  // loads "User.bin" from the user folder
    ~TDMUser();                                  // posts and saves it, unless closed
    // Throws the reason; nothing when the table is closed or unread.
    void SaveUserSettings();

    TMemData TableUser;

private:
    UserPrompts prompts_;
    std::string file_;
};

}  // namespace telvo
