#include "datamodules.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "common/datetime.h"
#include "common/fileio.h"
#include "common/text.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "protect.h"
#include "settings.h"
#include "upgrade.h"
#include "layout.h"
#include "utils.h"

namespace fs = std::filesystem;

namespace telvo {

namespace {

bool HasFolder(const std::string& base, const std::string& relative) {
    return platform::DirectoryExists(ResolvePathNoCase(ExcludeTrailingPathDelimiter(base), relative));
}

// Creates base/relative, for the user alone, and fills it from the program
// folder's folder of the same relative name, keeping what exists.
void MakeAndFill(const std::string& base, const std::string& relative, bool fill = true) {
    MakePrivateFolders(base, relative);
    if (!fill) return;
    const std::string target = ResolvePathNoCase(ExcludeTrailingPathDelimiter(base), relative);
    const std::string source =
        ResolvePathNoCase(ExcludeTrailingPathDelimiter(platform::ProgramFolder()), relative);
    CopyFolderFiles(source, target, true);
}

// Telvo's own files of a Telvo or user folder, and of its data folder,
// that it replaces whole by a new file renamed over the old one.
bool IsFolderFile(const std::string& name) {
    return SameText(name, "telvo.ini") || SameText(name, kLayoutFile) || SameText(name, kUserFile);
}
bool IsDataFile(const std::string& name) { return SameText(name, kSettingsFile) || SameText(name, kSearchEnginesFile); }

std::mt19937& ProcessRandom() {
    static std::mt19937 rng(std::random_device{}());  // seeded once per process
    return rng;
}

}  // namespace

// ---- TDM ----------------------------------------------------------------

TDM::TDM(UserPrompts prompts)
    : TableSettings(MakeSettingsTable()), TableSE(MakeSearchEngineTable()), prompts_(std::move(prompts)) {
    {
        platform::Registry registry;
        LoadProtectionKey(registry);
    }
    SetProgramDataFolder(platform::ProgramFolder() + "Data");
    // The user folder; this platform has no "Roaming" correction.
    SetTelvoFolder(AddTrailingBackslash(GetAppDataFolder()) + "Telvo/");
    TableContacts.SetLockMode(xbase::LockMode::OnPost);
    TableTasks.SetLockMode(xbase::LockMode::OnPost);
    TableEvents.SetLockMode(xbase::LockMode::OnPost);
    TableCustomer.SetLockMode(xbase::LockMode::OnEdit);
    TableGlobal.SetLockMode(xbase::LockMode::OnPost);
    TableResources.SetLockMode(xbase::LockMode::OnPost);
    TablePGActions.SetLockMode(xbase::LockMode::OnPost);
    TableTaskActions.SetLockMode(xbase::LockMode::OnPost);
    TableProjects.SetLockMode(xbase::LockMode::OnPost);
    TableCalTasks.SetLockMode(xbase::LockMode::OnPost);
    OpenDataFolder();
}

TDM::~TDM() {
    try {
        SaveSearchEngines();
    } catch (const std::exception& e) {
        prompts_.Tell(platform::MessageKind::Error, e.what());
    }
}

void TDM::SaveSearchEngines() {
    if (seFile_.empty() || !TableSE.Active()) return;
    TableSE.Post();
    TableSE.SaveToPrivateFile(seFile_);
}

bool TDM::HasDataSubfolder(const std::string& folder) {
    const std::string f = AddTrailingBackslash(folder);
    return !f.empty() && HasFolder(f, "Data");
}

bool TDM::CanSelectDataFolder(const std::string& folder, bool force) {
    if (!force && !HasDataSubfolder(folder)) {
        prompts_.Tell(platform::MessageKind::Error, "Folder does not contain a valid telvo structure");
        return false;
    }
    return true;
}

bool TDM::SelectDataFolder(const std::string& folder, bool force) {
    if (!CanSelectDataFolder(folder, force)) return false;
    const std::string previous = TelvoFolder();
    try {
        PrepareDataFolder(folder);
    } catch (...) {
        KeepFolder(previous);
        throw;
    }
    UsePreparedFolder(folder, previous);
    return true;
}

// A folder that fails its check leaves the run on the folder it had, so
// that the shutdown that follows saves into the right place.
void TDM::KeepFolder(const std::string& previous) {
    SetTelvoFolder(previous);
    lock_.Shared(previous, 60000);
}

void TDM::UsePreparedFolder(const std::string& folder, const std::string& previous) {
    // A failure gives the folder in use back its settings as they are in
    // memory, saved or not.
    const TMemData settings = TableSettings, engines = TableSE;
    const std::string engineFile = seFile_;
    SetTelvoFolder(AddTrailingBackslash(folder));
    try {
        OpenTables();
    } catch (const std::exception& e) {
        const std::string why = e.what();
        KeepFolder(previous);
        OpenTableFiles();
        TableSettings = settings;
        TableSE = engines;
        seFile_ = engineFile;
        throw EFolderUnusable(AddTrailingBackslash(folder), why);
    }
}

void TDM::CloseTables() {
    for (xbase::Table* t : {&TableContacts, &TableTasks, &TableEvents, &TableCustomer, &TableGlobal,
                            &TableResources, &TablePGActions, &TableTaskActions, &TableProjects,
                            &TableCalTasks})
        t->Close();
}

void TDM::OpenDataFolder() {
    PrepareDataFolder(TelvoFolder());
    OpenTables();
}

void TDM::PrepareDataFolder(const std::string& telvoFolder) {
    const std::string telvo = AddTrailingBackslash(telvoFolder);
    const std::string data = telvo + "Data/";
    platform::ForceDirectories(ExcludeTrailingPathDelimiter(ExtractFilePath(ExcludeTrailingPathDelimiter(telvo))));

    // Instances starting together check and fill the folder one at a time;
    // one upgrading it keeps the others out until it is done.
    auto refuse = [this] {
        prompts_.Tell(platform::MessageKind::Information, "Telvo cannot load data and will now terminate");
        throw EDataLoadError();
    };
    auto lockOrRefuse = [&](TelvoFolderLock& lock, bool exclusive) {
        if (exclusive ? lock.Exclusive(telvo, 60000) : lock.Shared(telvo, 60000)) return;
        if (lock.FileError()) throw EFolderUnusable(telvo, std::strerror(lock.FileError()));
        refuse();
    };
    TelvoFolderLock setup("setup");
    lockOrRefuse(setup, true);
    lockOrRefuse(lock_, false);
    // What settings writes a kill stopped left (".settings.bin.Ab12Cd"):
    // swept only while no other instance runs on the folder, for one may be
    // writing its settings there now; later starts sweep what stays.
    if (lock_.TryExclusive(telvo)) {
        RemoveLeftReplacements(telvo, IsFolderFile);
        RemoveLeftReplacements(data, IsDataFile);
    }
    lockOrRefuse(lock_, false);

    // An older build's folder: one "telvo.ini", and its files no longer
    // open to others, before anything reads or copies them.
    JoinTelvoIniFiles(telvo);
    KeepTelvoFolderPrivate(telvo);

    // Without the data version there is no telling whether the data may be
    // opened; the file keeps the user's skins and folders beside it.
    try {
        std::string text;
        ReadSettingsFile(VersionFile(telvo), text);
    } catch (const EUnreadableFile& e) {
        prompts_.Tell(platform::MessageKind::Error, std::string(e.what()) + "\r\rIt records the version of the data in " +
                                                        telvo + ". Telvo leaves it as it is.");
        refuse();
    }

    // 1. An existing data folder is checked (and upgraded) first, unless
    // it is what a first start that a kill stopped left: the version, the
    // last thing a first start writes, not there yet, and nothing in the
    // folder but copies of the program's files. That is finished as a
    // first start; an upgrade would find tables without their memo files.
    bool existed = platform::DirectoryExists(data);
    FillKind fill = existed ? FillKind::Existing : FillKind::New;
    if (existed) SweepCopyTemporaries(ProgramDataFolder(), data);
    if (existed && !HasDataVersion(telvo) && HoldsOnlyCopiesOf(ProgramDataFolder(), data)) {
        existed = false;
        fill = FillKind::Unfinished;
    }
    if (existed) {
        // The new folder is checked while the old tables stay open: a
        // refused folder must not leave the run without its tables.
        TfrmUpgrade upgrade;
        upgrade.prompts = prompts_;
        upgrade.programDataFolder = ProgramDataFolder();
        if (!upgrade.CheckDataVersion(telvo, &lock_)) refuse();
    }
    // 2.-5. First-run copies, never replacing a file. What a failed new
    // folder received goes, so that it does not pass for a Telvo folder.
    std::set<std::string> had;
    std::error_code ec;
    const bool telvoExisted = fs::is_directory(telvo, ec);
    for (const auto& e : fs::directory_iterator(telvo, ec)) had.insert(e.path().filename().string());
    try {
        if (const int err = MakePrivateFolders(telvo, "Data")) throw EFolderUnusable(telvo, std::strerror(err));
        FirstRunCopies(telvo, fill);
    } catch (const std::exception& e) {
        if (!existed) {
            std::vector<fs::path> made;
            for (const auto& entry : fs::directory_iterator(telvo, ec))
                if (!had.count(entry.path().filename().string())) made.push_back(entry.path());
            for (const fs::path& p : made) fs::remove_all(p, ec);
            if (!telvoExisted) fs::remove(telvo, ec);
        }
        if (dynamic_cast<const EFolderUnusable*>(&e)) throw;
        throw EFolderUnusable(telvo, e.what());
    }
}

void TDM::OpenTables() {
    OpenTableFiles();

    // 8. Settings, with the folder in use.
    LoadSettings();
    TableSettings.Edit();
    TableSettings.SetString("TelvoDataPath", TelvoFolder());
    TableSettings.Post();

    // 9.-10. Search engines and the current one.
    LoadSearchEngines();
}

void TDM::OpenTableFiles() {
    const std::string data = DataFolder();
    // 6.-7. The tables, in this order.
    CloseTables();
    TableContacts.Open(data, std::string("addrbook"));
    TableTasks.Open(data, std::string("taskpad"));
    TableEvents.Open(data, std::string("events"));
    TableEvents.SetTag("ID");
    TableCustomer.Open(data, std::string("addrbook"));
    TableGlobal.Open(data, std::string("global"));
    TableResources.Open(data, std::string("resource"));
    TablePGActions.Open(data, std::string("aactions"));
    TablePGActions.SetTag("eventID");
    TableTaskActions.Open(data, std::string("tactions"));
    TableTaskActions.SetTag("taskID");
    TableProjects.Open(data, std::string("Projects"));
    TableCalTasks.Open(data, std::string("CalTasks"));
}

void TDM::FirstRunCopies(const std::string& telvo, FillKind fill) {
    const std::string data = telvo + "Data/";
    // An empty table is the claim of a copy a kill stopped, on media
    // without hard links: the copies complete it.
    auto has = [&](const char* table) {
        const auto found = FindFileNoCase(ExcludeTrailingPathDelimiter(data), table);
        std::error_code ec;
        return found && fs::file_size(*found, ec) > 0 && !ec;
    };
    // An unfinished first start is completed file by file (the copies
    // keep what is there) wherever it stopped.
    const bool unfinished = fill == FillKind::Unfinished;
    if (unfinished || !has("events.dbf") || !has("projects.dbf")) {
        const std::string failure = CopyFolderFiles(ProgramDataFolder(), data, true);
        if (!failure.empty()) throw EFolderUnusable(telvo, failure);
    }

    if (unfinished || !HasFolder(telvo, "Favorites/Favorites1"))
        for (int i = 1; i <= 6; ++i) MakeAndFill(telvo, "Favorites/Favorites" + std::to_string(i));
    if (unfinished || !HasFolder(telvo, "Folders")) {
        for (const char* f :
             {"Folders/Templates/EMail", "Folders/Templates/Other", "Favorites/Email", "Folders/Notes",
              "Folders/Keys", "Folders/Keys/Games", "Folders/Keys/Instant Messaging",
              "Folders/Keys/Groups", "Folders/Keys/Mail", "Folders/Keys/Maps",
              "Folders/Keys/Search Engines", "Folders/Keys/Social Networking"})
            MakeAndFill(telvo, f);
        MakeAndFill(telvo, "ics", false);
        MakeAndFill(telvo, "SearchEngines");
        MakeAndFill(telvo, "Themes");
    }
    // A folder made now holds this version's tables: no upgrade next time.
    // Written last, so that a kill before it leaves a start to finish.
    if (fill != FillKind::Existing) WriteDataVersion(telvo, TfrmUpgrade().programVersion);
}

std::string TDM::SettingsFile() const { return ResolvePath(DataFolder()) + kSettingsFile; }

void TDM::LoadSettings() {
    LoadOneRecordTable(TableSettings, SettingsFile(), ApplySettingsDefaults, prompts_);
}

void TDM::SaveSettings() {
    if (TableSettings.GetState() == TMemData::State::Edit ||
        TableSettings.GetState() == TMemData::State::Insert)
        TableSettings.Post();
    TableSettings.SaveToPrivateFile(SettingsFile());
}

void TDM::SaveSettingsAndClose() {
    SaveSettings();
    TableSettings.Close();
}

void TDM::CancelSettings() { TableSettings.Cancel(); }

void TDM::LoadSearchEngines() {
    TableSE.Open();
    seFile_ = DataFolder() + kSearchEnginesFile;
    if (auto found = FindFileNoCase(ExcludeTrailingPathDelimiter(DataFolder()), kSearchEnginesFile))
        seFile_ = *found;
    TableSE.EmptyTable();
    std::string bytes;
    try {
        if (ReadSettingsFile(seFile_, bytes)) TableSE.LoadFromBytes(bytes);
    } catch (const EUnreadableFile& e) {
        prompts_.Tell(platform::MessageKind::Warning,
                      std::string(e.what()) + "\r\rTelvo leaves it as it is: the search engines are not saved in this run.");
        seFile_.clear();
    } catch (const std::exception& e) {
        std::error_code ec;
        fs::copy_file(seFile_, seFile_ + ".bad", fs::copy_options::overwrite_existing, ec);
        prompts_.Tell(platform::MessageKind::Warning,
                      "The search engine list " + seFile_ + " could not be read (" + e.what() +
                          "); it was kept as " + seFile_ + ".bad");
    }
    std::string current = Trim(TableSettings.AsString("CurrentSE"));
    if (current.empty()) current = "Google";
    TableSE.First();
    if (TableSE.RecordCount() > 0 && !TableSE.Locate("SearchEngine", current)) TableSE.First();
}

std::string TDM::NewGuidText() { return ::telvo::NewGuidText(); }

std::string TDM::NewUniqueKey(const xbase::Table& table) {
    std::set<std::string> used;
    try {
        xbase::Table peek;
        peek.Open(table.Path(), true, true);
        for (peek.First(); !peek.Eof(); peek.Next()) used.insert(peek.Field("UNIQUE_ID").AsString());
    } catch (const xbase::Error&) {
        // without a readable copy only this process's keys are checked
    }
    return NewUniqueId([&](const std::string& key) { return used.count(key) > 0; });
}

void TDM::TableTasksAfterAppend() {
    TableTasks.Field("COMPLETED").SetBoolean(false);
    TableTasks.Field("TASKID").SetString(NewGuidText());
    TableTasks.Field("DUEDATE").SetDateTime(Today());
}

void TDM::EventsAfterAppend(xbase::Table& events) { events.Field("COMPLETED").SetBoolean(false); }

void TDM::EventsBeforePost(xbase::Table& events) {
    auto completed = events.Field("COMPLETED");
    if (completed.IsNull() || !completed.AsBoolean()) completed.SetBoolean(false);
}

void TDM::TableEventsAfterAppend() { EventsAfterAppend(TableEvents); }
void TDM::TableEventsBeforePost() { EventsBeforePost(TableEvents); }

void TDM::TableResourcesAfterAppend() {
    TableResources.Field("ACTIVE").SetBoolean(true);
    // Eight or nine digits, never one another calendar already has (another
    // instance may be drawing at the same time).
    std::uniform_int_distribution<int64_t> dist(10000000, 899999999);
    std::set<int64_t> used;
    try {
        xbase::Table peek;
        peek.Open(TableResources.Path(), true, true);
        for (peek.First(); !peek.Eof(); peek.Next()) used.insert(peek.Field("RESID").AsInteger());
    } catch (const xbase::Error&) {
        // an unreadable copy only weakens the duplicate check
    }
    int64_t id;
    do id = dist(ProcessRandom());
    while (used.count(id));
    TableResources.Field("RESID").SetInteger(id);
    TableResources.Field("RESNAME").SetString("New Calendar");
}

void TDM::AppendTask() {
    TableTasks.Append();
    TableTasksAfterAppend();
}

void TDM::AppendEvent() {
    TableEvents.Append();
    TableEventsAfterAppend();
}

void TDM::PostEvent() {
    TableEventsBeforePost();
    TableEvents.Post();
}

void TDM::AppendResource() {
    TableResources.Append();
    TableResourcesAfterAppend();
}

// ---- TDMMain --------------------------------------------------------------

TDMMain::TDMMain() : dataFolder_(DataFolder()) {
    TablePassw.SetLockMode(xbase::LockMode::OnPost);
    TableHoliday.SetLockMode(xbase::LockMode::OnEdit);
    TablePassw.Open(dataFolder_, std::string("passw"));
}

void TDMMain::OpenHoliday() {
    if (!TableHoliday.Active()) TableHoliday.Open(dataFolder_, std::string("holiday"));
}

// ---- TDMUser --------------------------------------------------------------

TDMUser::TDMUser(UserPrompts prompts) : TableUser(MakeUserTable()), prompts_(std::move(prompts)) {
    const std::string folder = AddTrailingBackslash(GetAppDataFolder()) + "Telvo/";
    MakePrivateFolders(folder);
    // The user folder in use as the Telvo folder was swept with it (when
    // no other instance ran there); one of its own is this instance's alone.
    if (!SameFolder(folder, TelvoFolder())) RemoveLeftReplacements(folder, IsFolderFile);
    file_ = folder + kUserFile;
    if (auto found = FindFileNoCase(ExcludeTrailingPathDelimiter(folder), kUserFile)) file_ = *found;
    try {
        LoadOneRecordTable(TableUser, file_, ApplyUserDefaults, prompts_);
    } catch (const EUnreadableFile& e) {
        prompts_.Tell(platform::MessageKind::Warning,
                      std::string(e.what()) + "\r\rTelvo uses the default values and leaves the file as it is.");
        file_.clear();
    } catch (const std::exception& e) {
        // A missing file that cannot be made (a link into a folder that is
        // gone, a read-only medium): the preferences are not worth a start,
        // and the end, whose save would fail alike, says nothing more.
        prompts_.Tell(platform::MessageKind::Warning,
                      std::string(e.what()) + "\r\rTelvo uses the default values: they are not saved in this run.");
        file_.clear();
    }
}

TDMUser::~TDMUser() {
    try {
        SaveUserSettings();
    } catch (const std::exception& e) {
        prompts_.Tell(platform::MessageKind::Error, e.what());
    }
    TableUser.Close();
}

void TDMUser::SaveUserSettings() {
    if (!TableUser.Active() || file_.empty()) return;
    TableUser.Post();
    TableUser.SaveToPrivateFile(file_);
}

}  // namespace telvo
