// "telvo --screenshots DIR": the bar and every dialog rendered to PNG files
// on a throw-away profile, for "make screenshots".
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "calendar/ui/calendargadget.h"
#include "calendar/ui/icaldialogs.h"
#include "calendar/ui/tasks.h"
#include "dialogs.h"
#include "editanddial.h"
#include "gadgets/applications.h"
#include "gadgets/contacts.h"
#include "gadgets/feed.h"
#include "gadgets/keys.h"
#include "gadgets/notes.h"
#include "gadgets/templates.h"
#include "organizer/contacts.h"
#include "organizer/datamodules.h"
#include "organizer/keyfile.h"
#include "organizer/protect.h"
#include "organizer/utils.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/launcher.h"
#include "platform/ui/grid.h"
#include "platform/ui/navbar.h"
#include "platform/ui/skins.h"
#include "program.h"
#include "screenshots.h"
#include "zipdialog.h"

namespace telvo::ui {

namespace {

// An empty pixmap or a failed write prints the path to stderr and returns false; callers add !Save
// to their failure count.
bool Save(const QPixmap& shot, const QString& folder, const QString& name) {
    const QString file = QDir(folder).filePath(name + ".png");
    if (shot.isNull() || !shot.save(file)) {
        std::fprintf(stderr, "could not render %s\n", qPrintable(file));
        return false;
    }
    return true;
}

// An invalid size keeps the widget's own. Three rounds of events let layout and painting settle
// before the grab, and the widget is hidden again after.
bool Shoot(QWidget* w, const QString& folder, const QString& name, QSize size = {}) {
    if (size.isValid()) w->resize(size);
    w->show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const bool ok = Save(w->grab(), folder, name);
    w->hide();
    return ok;
}

// The bar is hidden and resized rather than shown, then grabbed at the given width and a height of
// 760.
bool ShootBar(TelvoBar& bar, const QString& folder, const QString& name, int width) {
    bar.hide();
    bar.resize(width, 760);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    return Save(bar.grab(), folder, name);
}

void WriteSample(const std::string& path, const std::string& text) {
    // The file's folder is made first so the atomic write has a place to go.
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    platform::WriteFileAtomic(path, text);
}

// Key files, notes, templates and a calendar the gadgets show.
void WriteSampleFolders(const std::string& telvo) {
    gadgets::KeyData bank;
    bank.title = "My Bank";
    bank.userName = "jdoe";
    bank.password = "s3cret";
    bank.url = "https://bank.example/login";
    bank.custom[0] = {"Branch", "North Street"};
    bank.custom[1] = {"Account", "12-3456-78"};
    gadgets::SaveKey(telvo + "Folders/Keys/My Bank.url", bank);
    // The second key copies the first, then changes title and address and empties its custom
    // fields.
    gadgets::KeyData mail = bank;
    mail.title = "Web mail";
    mail.url = "https://mail.example";
    mail.custom = {};
    gadgets::SaveKey(telvo + "Folders/Keys/Web mail.url", mail);
    WriteSample(telvo + "Folders/Notes/Shopping list.txt", "Milk\nBread\nCoffee\n");
    WriteSample(telvo + "Folders/Notes/Meeting notes.rtf", "{\\rtf1\\ansi Meeting notes}");
    WriteSample(telvo + "Folders/Notes/Ideas.txt", "A garden bench\n");
    WriteSample(telvo + "Folders/Templates/Thank you.txt", "Dear <<FirstName>>,\n\nThank you for your order.\n");
    WriteSample(telvo + "Folders/Templates/Meeting invitation.txt", "Dear <<FirstName>>,\n\nPlease join us.\n");
    // A small calendar of three events, read back later as the ICS feed's download.
    WriteSample(telvo + "ics/holidays.ics",
                "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telvo//EN\r\n"
                "BEGIN:VEVENT\r\nUID:1@telvo\r\nDTSTART:20260105T090000Z\r\nDTEND:20260105T100000Z\r\n"
                "SUMMARY:Team meeting\r\nEND:VEVENT\r\n"
                "BEGIN:VEVENT\r\nUID:2@telvo\r\nDTSTART:20260107T130000Z\r\nDTEND:20260107T143000Z\r\n"
                "SUMMARY:Dentist\r\nEND:VEVENT\r\n"
                "BEGIN:VEVENT\r\nUID:3@telvo\r\nDTSTART;VALUE=DATE:20260109\r\nDTEND;VALUE=DATE:20260110\r\n"
                "SUMMARY:School holiday\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
}

// A page such as Feeds writes, in the gadget's colour.
std::string SampleFeedPage(const std::string& color) {
    // The colour is spliced into the page's style so the page background matches the bar.
    return "<html><head><style>body{background:" + color +
           ";font-family:sans-serif}</style></head><body>"
           "<h3><a href=\"https://news.example/\">Example News</a></h3><p>Stories of the day</p><table>"
           "<tr><td><a href=\"https://news.example/1\">Library opens a new reading room</a></td></tr>"
           "<tr><td><a href=\"https://news.example/2\">Bridge repairs finish ahead of time</a></td></tr>"
           "<tr><td><a href=\"https://news.example/3\">Local team wins the cup</a></td></tr>"
           "</table><p>(c) Example News</p></body></html>\r\n";
}

// Home with a few tasks, the tasks list grouped by date with each task's
// actions, and the e-mail list shown for once.
int ShootTaskLists(TelvoBar& bar, TDM& dm, const QString& folder) {
    auto* tasks = bar.findChild<TasksGadget*>("frmTasks");
    auto* email = bar.findChild<EmailGadget*>("frmEmail");
    // Both gadgets are found by object name; if either is missing, one failure is returned and
    // nothing is drawn.
    if (!tasks || !email) return 1;
    const TDateTime today = Today();
    struct Sample {
        const char* subject;
        int due;
        bool done;
        const char* action;
        const char* url;
    };
    // due is a day offset from today; a sample with no action adds only the task.
    const Sample samples[] = {
        {"Send the quarterly report", 0, false, "Mail the report", "email:board@example.org"},
        {"Book the venue for the workshop", 1, false, "Venue's web site", "https://venue.example.org/"},
        {"Renew the domain names", -1, true, nullptr, nullptr},
        {"Call the printer about the brochures", 3, false, "Call the printer", "dial:+44 20 7946 0000"},
    };
    try {
        for (const Sample& t : samples) {
            dm.AppendTask();
            dm.TableTasks.Field("SUBJECT").SetString(t.subject);
            dm.TableTasks.Field("DUEDATE").SetDateTime(today + t.due);
            dm.TableTasks.Field("COMPLETED").SetBoolean(t.done);
            // The task's id is read before Post and becomes the key of its action row.
            const std::string id = dm.TableTasks.Field("TASKID").AsString();
            dm.TableTasks.Post();
            if (!t.action) continue;
            dm.TableTaskActions.Append();
            dm.TableTaskActions.Field("TASKID").SetString(id);
            dm.TableTaskActions.Field("DESC").SetString(t.action);
            dm.TableTaskActions.Field("URL").SetString(t.url);
            dm.TableTaskActions.Post();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sample tasks: %s\n", e.what());
        return 1;
    }
    // The gadget reloads so the new rows show; its grouping is kept to be put back at the end.
    tasks->data().Reload();
    const QString kept = tasks->Grouping();
    tasks->SetGrouping("GroupbydateActions");
    // Each row's detail is expanded so every task's actions appear in the shot.
    for (int row = 0; row < tasks->grid()->gridModel()->source().recordCount(); ++row)
        tasks->grid()->setDetailExpanded(row, true);
    NavStack* home = bar.HomeBar();
    for (int g = 0; g < 2; ++g) home->setControlHeight(g, 120);
    home->setControlHeight(2, 260);
    int failures = 0;
    failures += !ShootBar(bar, folder, "telvo-bar-home-tasks-skin6", 330);
    failures += !Save(tasks->grab(), folder, "telvo-gadget-tasks");
    // Group 3 is made visible only for the e-mail shot and hidden again right after.
    home->setGroupVisible(3, true);
    email->SetGrouping("Groupbydate");
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    failures += !Save(email->grab(), folder, "telvo-gadget-email");
    home->setGroupVisible(3, false);
    email->SetGrouping(kept);
    tasks->SetGrouping(kept);
    return failures;
}

// Gives nullptr when the slot is empty or holds another gadget type, so each use below is guarded.
template <typename T> T* GadgetOf(TelvoBar& bar, int page, int group) {
    return dynamic_cast<T*>(bar.GadgetAt(page, group));
}

}  // namespace

// Returns 0 only when every shot was written; each failed shot adds one, and a folder that cannot
// be made or a program that does not start returns 1 at once.
int RenderScreenshots(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    // XDG data, config and cache point into a temporary folder so the run uses a fresh profile;
    // the folder goes away when profile leaves scope.
    QTemporaryDir profile;
    const std::string root = profile.path().toStdString() + "/";
    setenv("XDG_DATA_HOME", (root + "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "cache").c_str(), 1);
    // Launches are recorded instead of run, and every message box answers No to a confirmation and
    // Ok otherwise, so nothing waits for a user.
    platform::SetLauncher(std::make_shared<platform::RecordingLauncher>());
    platform::setMessageHook([](const platform::MessageRequest& r) {
        return r.kind == platform::MessageKind::Confirmation ? platform::MessageAnswer::No : platform::MessageAnswer::Ok;
    });

    int failures = 0;
    {
        // The splash is shot on its own, since the program below starts with its splash turned
        // off.
        SplashWindow splash;
        failures += !Shoot(&splash, folder, "telvo-splash");
    }
    ProgramOptions options;
    options.splash = false;
    options.bar.timers = false;
    TelvoProgram program(options);
    if (!program.Start()) return 1;
    TelvoBar& bar = *program.Bar();
    TDM& dm = *program.Data();

    bar.SetSkin(6);
    failures += !ShootBar(bar, folder, "telvo-bar-skin6", 330);
    // The main bar's "»" menu: the buttons the narrow bar has no room for.
    if (auto* more = bar.findChild<QToolButton*>("qt_toolbar_ext_button"); more && more->menu()) {
        QMenu* menu = more->menu();
        menu->popup(QPoint(0, 0));  // fills it
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        failures += !Save(menu->grab(), folder, "telvo-menu-MainBar-overflow");
        menu->hide();
    } else {
        ++failures;
    }
    failures += !ShootBar(bar, folder, "telvo-bar-wide-skin6", 825);
    // ShootTaskLists returns its own count of failures, added as it is.
    failures += ShootTaskLists(bar, dm, folder);
    // The sample folders are written before the gadgets that read them are added.
    WriteSampleFolders(TelvoFolder());
    // AddPage returns the page's index, used below with setActiveGroup, GadgetAt and PageBar.
    const int work = bar.AddPage("Work");
    bar.Pages()->setActiveGroup(work);
    // Gadgets take groups in the order added: Keys 0, Notes 1, Templates 2.
    for (const char* kind : {"Keys", "Notes", "Templates"}) bar.AddGadget(kind);
    // Chromium draws nothing under the offscreen platform (it has no GL
    // there): the feed pages show in the text browser.
    gadgets::FeedGadget::webPages = false;
    const int tools = bar.AddPage("Tools");
    bar.Pages()->setActiveGroup(tools);
    for (const char* kind : {"Applications", "RSS Feed", "ICS Feed"}) bar.AddGadget(kind);
    // Group indexes follow the order just above: Applications 0, RSS feed 1, ICS feed 2.
    if (auto* apps = GadgetOf<gadgets::ApplicationsGadget>(bar, tools, 0))
        apps->SetCurrentFolder(QString::fromStdString(TelvoFolder() + "Favorites/Favorites1"));
    if (auto* rss = GadgetOf<gadgets::FeedGadget>(bar, tools, 1)) {
        gadgets::FeedSettings s = rss->Controller().Settings();
        s.address = "https://news.example/rss";
        rss->Controller().SetSettings(s);
        rss->AddressLabel()->setText(QString::fromStdString(s.address));
        rss->Controller().Download();  // Feeds is not run here: its answer is written below
        // The sample page is written to the controller's output file before PollTick, in the bar's
        // background colour.
        WriteSample(rss->Controller().OutputFile(),
                    SampleFeedPage(gadgets::ColorToHtml(FromQColor(bar.Style().background))));
        rss->Controller().PollTick();
    }
    if (auto* ics = GadgetOf<gadgets::FeedGadget>(bar, tools, 2)) {
        gadgets::FeedSettings s = ics->Controller().Settings();
        s.address = "https://calendar.example/holidays.ics";
        ics->Controller().SetSettings(s);
        ics->AddressLabel()->setText(QString::fromStdString(s.address));
        ics->Controller().Download();
        // The ICS gadget's calendar file gets the sample calendar, and its output file a short
        // marker line, before PollTick.
        WriteSample(gadgets::CalendarFileOf(ics->Controller().OutputFile()),
                    platform::ReadFile(TelvoFolder() + "ics/holidays.ics"));
        WriteSample(ics->Controller().OutputFile(), "Use ics\r\n");
        ics->Controller().PollTick();
        ics->SetCalendarView(2);
    }
    for (int page : {work, tools}) {
        bar.Pages()->setActiveGroup(page);
        // Every group on the page gets 190 pixels of height so each gadget has room in the page
        // shots.
        for (int g = 0; g < bar.PageBar(page)->groupCount(); ++g) bar.PageBar(page)->setControlHeight(g, 190);
        for (int i = 0; i < 20; ++i) QApplication::processEvents();  // the folders are read on a thread
    }
    bar.Pages()->setActiveGroup(work);
    failures += !ShootBar(bar, folder, "telvo-bar-page-gadgets-skin6", 330);
    bar.Pages()->setActiveGroup(tools);
    failures += !ShootBar(bar, folder, "telvo-bar-page-feeds-skin6", 330);
    // Each gadget alone, and one floating in its window.
    const std::pair<int, const char*> each[] = {{work, "keys"},         {work, "notes"},    {work, "templates"},
                                                {tools, "applications"}, {tools, "rss-feed"}, {tools, "ics-feed"}};
    // One counter per page, picked by page == tools (0 for work, 1 for tools), so each gadget is
    // found at the group it was added to.
    int group[2] = {0, 0};
    for (const auto& [page, name] : each) {
        gadgets::Gadget* g = bar.GadgetAt(page, group[page == tools]++);
        // A missing gadget counts as one failure and its shot is skipped.
        if (!g) {
            ++failures;
            continue;
        }
        bar.Pages()->setActiveGroup(page);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        failures += !Save(g->grab(), folder, QString("telvo-gadget-%1").arg(name));
    }
    if (gadgets::Gadget* keys = bar.GadgetAt(work, 0)) {
        // ToggleFloat is called twice, so the keys gadget is shot in its own host window and then
        // docked back.
        bar.ToggleFloat(keys);
        if (TelvoHost* host = bar.GadgetHost(work, 0)) failures += !Shoot(host, folder, "telvo-floating-keys", QSize(360, 300));
        bar.ToggleFloat(keys);
    }
    bar.Pages()->setActiveGroup(0);
    bar.SetSkin(23);
    failures += !ShootBar(bar, folder, "telvo-bar-skin23", 330);
    failures += !ShootBar(bar, folder, "telvo-bar-wide-skin23", 825);
    // Black: a dark mail strip over light gadgets.
    bar.SetSkin(0);
    failures += !ShootBar(bar, folder, "telvo-bar-skin0", 330);
    bar.Pages()->setActiveGroup(work);
    failures += !ShootBar(bar, folder, "telvo-bar-page-gadgets-skin0", 330);
    bar.Pages()->setActiveGroup(tools);
    failures += !ShootBar(bar, folder, "telvo-bar-page-feeds-skin0", 330);
    bar.SetSkin(23);
    failures += !ShootBar(bar, folder, "telvo-bar-page-feeds-skin23", 330);
    bar.Pages()->setActiveGroup(0);
    bar.SetSkin(0);
    {
        // The password prompt is shot under the black skin before the bar goes back to skin 6.
        PasswordPrompt d(dm);
        failures += !Shoot(&d, folder, "telvo-password-skin0");
    }
    bar.SetSkin(6);

    // A pass question is stored so the password question dialog has one to show.
    dm.TableSettings.Edit();
    dm.TableSettings.SetString("PassQuestion", "Name of your first pet?");
    dm.TableSettings.Post();
    {
        PropertiesDialog d(&bar);
        for (int i = 0; i < d.Tabs()->count(); ++i) {
            d.Tabs()->setCurrentIndex(i);
            // Each tab is shot under a file named after its tab text in lower case.
            failures += !Shoot(&d, folder, "telvo-properties-" + d.Tabs()->tabText(i).toLower(), QSize(470, 520));
        }
        // Closed with reject so the dialog's changes are not applied to the settings.
        d.reject();
    }
    {
        PasswordPrompt d(dm);
        failures += !Shoot(&d, folder, "telvo-password");
    }
    {
        PassQuestionDialog d(dm);
        failures += !Shoot(&d, folder, "telvo-password-question", QSize(360, 170));
    }
    {
        MasterPasswordDialog d("");
        failures += !Shoot(&d, folder, "telvo-change-password", QSize(460, 300));
    }
    {
        // The dialog is given an ini path inside the temporary profile.
        DataFolderDialog d(&bar, root + "data/Telvo/telvo.ini");
        failures += !Shoot(&d, folder, "telvo-data-folder", QSize(560, 240));
    }
    {
        AboutBox d;
        failures += !Shoot(&d, folder, "telvo-about");
    }
    {
        AppearanceDialog d(&bar);
        failures += !Shoot(&d, folder, "telvo-appearance", QSize(380, 380));
        ThemesDialog t(&d, TelvoFolder() + "Themes");
        failures += !Shoot(&t, folder, "telvo-themes");
        // A theme over the skin, then the skin's own colours again.
        d.LoadTheme(TelvoFolder() + "Themes/Sand.thm");
        failures += !ShootBar(bar, folder, "telvo-bar-theme-sand", 330);
        bar.ChooseSkin(bar.SkinIndex());
    }
    {
        EditUrlDialog d(dm.TableSE);
        failures += !Shoot(&d, folder, "telvo-search-engines");
        // The same dialog is shot a second time in editing mode.
        d.SetEditing(true);
        failures += !Shoot(&d, folder, "telvo-search-engines-edit");
    }
    {
        AddGadgetsWindow d(&bar);
        failures += !Shoot(&d, folder, "telvo-manager");
    }
    // The calendar shots run only when a calendar gadget exists; otherwise one failure is counted.
    if (auto* gadget = bar.findChild<scheduler::TfrmMyCalendar*>()) {
        // A week of events in two calendars, seen in every view and group.
        scheduler::TfrmMyCalFull* window = gadget->CalendarWindow();
        calendar::TSchedulerDBStorage& store = window->Storage();
        const int64_t personal = window->AddCalendar("Personal");
        const int64_t work = window->AddCalendar("Work");
        // Floor drops the time of day, so sample times count from midnight.
        const TDateTime today = std::floor(store.Now());
        // Steps back (DayOfWeek(today) + 5) % 7 days, a number from 0 to 6, so the week's start is
        // never after today.
        const TDateTime monday = today - (DayOfWeek(today) + 5) % 7;
        struct Sample {
            const char* caption;
            double day, hour, hours;
            bool work;
            int icon = -1;  // of the window's event images
        };
        // day and hour are offsets from monday and hours the length; 24 hours or more makes an
        // all-day event.
        const Sample samples[] = {{"Team meeting", 0, 9, 1, true},      {"Dentist", 1, 14, 1.5, false, 1},
                                  {"Project review", 2, 10, 2, true},   {"Lunch with Anna", 2, 12.5, 1, false},
                                  {"Gym", 3, 18, 1, false},             {"Release planning", 4, 11, 1, true, 4},
                                  {"School holiday", 5, 0, 24, false}};
        // The events are created between BeginUpdate and EndUpdate, so the store takes them as one
        // batch.
        store.BeginUpdate();
        for (const Sample& x : samples) {
            calendar::TSchedulerEvent* e = store.CreateEvent();
            e->SetCaption(x.caption);
            // Times are fractions of a day: day 1, hour 14, 1.5 hours spans monday + 1 + 14/24 to
            // monday + 1 + 15.5/24.
            e->SetStart(monday + x.day + x.hour / 24);
            e->SetFinish(monday + x.day + (x.hour + x.hours) / 24);
            if (x.hours >= 24) e->SetAllDayEvent(true);
            // The work flag picks which of the two calendars the event belongs to.
            e->SetResourceID(calendar::Variant(x.work ? work : personal));
            // The icon is set only for samples that give one; the default -1 leaves it unset.
            if (x.icon >= 0) e->SetCustomFieldValueByName("IconIndex", calendar::Variant(x.icon));
            e->Post();
        }
        store.EndUpdate();
        gadget->GoToToday();
        bar.Pages()->setActiveGroup(0);
        failures += !ShootBar(bar, folder, "telvo-bar-home-calendar-skin6", 330);
        failures += !Save(gadget->grab(), folder, "telvo-gadget-calendar");
        window->ShowCalendar();
        // views needs a name for every view index below kViewCount.
        const char* const views[] = {"day", "work-week", "week", "month", "time-grid", "year"};
        for (int i = 0; i < calendar::kViewCount; ++i) {
            window->SetView(i);
            failures += !Shoot(window, folder, QString("telvo-calendar-window-%1").arg(views[i]), QSize(1024, 768));
        }
        window->SetView(0);
        // ShowContacts with false and then true gives the merge and dialer shots of the same
        // window.
        window->ShowContacts(false);
        failures += !Shoot(window, folder, "telvo-calendar-window-merge-emails", QSize(1024, 768));
        window->ShowContacts(true);
        failures += !Shoot(window, folder, "telvo-calendar-window-dialer", QSize(1024, 768));
        window->ShowCalendar();
        window->hide();
        {
            // The import dialog and its child address dialog live in one scope, so both are gone
            // before the menus are shot.
            scheduler::ImportCalendarDialog import(store, window);
            failures += !Shoot(&import, folder, "telvo-calendar-import");
            scheduler::TfrmDownloadURL url(&import);
            url.Address()->setText("https://calendars.example.org/team.ics");
            failures += !Shoot(&url, folder, "telvo-calendar-download-url");
        }
        for (QMenu* menu : {bar.CalendarMenu(), bar.EventsMenu()}) {
            // The menus are never popped up, so adjustSize gives them their size before the grab.
            menu->adjustSize();
            failures += !Save(menu->grab(), folder, "telvo-menu-" + menu->objectName());
        }
    } else {
        ++failures;
    }
    {
        // Home panel 0 is floated for one shot of its host, then docked back.
        bar.FloatHomePanel(0);
        if (TelvoHost* host = bar.HostOf(0)) failures += !Shoot(host, folder, "telvo-floating-calendar");
        bar.DockHomePanel(bar.HostOf(0));
    }
    {
        std::vector<DocumentType> types{{"OpenDocument Text", ".odt", "", "application-vnd.oasis.opendocument.text"},
                                        {"Plain text document", ".txt", "", "text-plain"},
                                        {"Spreadsheet", ".xls", "", "x-office-spreadsheet"}};
        NewDocDialog d(types);
        failures += !Shoot(&d, folder, "telvo-new-document");
    }
    {
        // Reads back the key file written by WriteSampleFolders.
        gadgets::KeyData key = gadgets::LoadKey(TelvoFolder() + "Folders/Keys/My Bank.url");
        gadgets::KeyEditDialog d(key, QString::fromStdString(TelvoFolder() + "Folders/Keys/My Bank.url"));
        failures += !Shoot(&d, folder, "telvo-key-editor");
        gadgets::CustomFieldsDialog c(key);
        failures += !Shoot(&c, folder, "telvo-key-custom-fields");
        gadgets::SuggestDialog sd;
        failures += !Shoot(&sd, folder, "telvo-key-suggest");
    }
    {
        gadgets::FeedSettings s;
        s.address = "https://news.example/rss";
        s.refreshTime = 60;
        s.userName = "jdoe";
        s.password = "secret";
        // Both feed dialogs share the same settings; only the address changes for the ICS one.
        gadgets::FeedPropertiesDialog rss(gadgets::FeedKind::Rss, s);
        failures += !Shoot(&rss, folder, "telvo-rss-properties");
        s.address = "https://calendar.example/holidays.ics";
        gadgets::FeedPropertiesDialog ics(gadgets::FeedKind::Ics, s);
        failures += !Shoot(&ics, folder, "telvo-ics-properties");
    }
    {
        ChoosePathDialog d(&bar, root + "registry.ini");
        d.FillSpecialFolders("Private");
        d.SetFolder(QString::fromStdString(root));
        failures += !Shoot(&d, folder, "telvo-choose-path");
    }
    {
        EditAndDial d;
        d.setText("+44 20 7946 0958");
        failures += !Shoot(&d, folder, "telvo-phone-edit", QSize(200, 24));
    }
    {
        const std::string cards = root + "Friends.vcf";
        // Two vCard files are written into the temporary profile and imported, so the contacts
        // gadget has rows for its merge and dialer shots.
        platform::WriteFileAtomic(
            cards,
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;Dr.;\r\nEMAIL:ann.lee@example.org\r\n"
            "ORG:Acme\r\nTEL;TYPE=WORK:+44 20 7946 0001\r\nTEL;TYPE=CELL:+44 7700 900001\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Bo;;;\r\nEMAIL:bo@berg.example\r\n"
            "TEL;TYPE=HOME:555 0100\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cole;Cy;;;\r\nEMAIL:cy@example.org\r\nEND:VCARD\r\n");
        ImportVCardFile(dm.TableContacts, cards);
        platform::WriteFileAtomic(root + "Work.vcf",
                                  "BEGIN:VCARD\r\nVERSION:2.1\r\nN:M\xC3\xBCller;J\xC3\xBCrgen\r\n"
                                  "EMAIL;PREF;INTERNET:jm@kellner.example\r\nTEL;WORK;FAX:+49 30 1234568\r\nEND:VCARD\r\n");
        ImportVCardFile(dm.TableContacts, root + "Work.vcf");
        ContactsGadget form(dm.TableContacts);
        form.SetMergeFile(root + "data/Telvo/MergeTemplates/reminder.txt");
        // The first row is focused so the gadget shows one contact's details.
        form.List()->setFocusedSourceRow(0);
        failures += !Shoot(&form, folder, "telvo-contacts-merge", QSize(560, 420));
        form.SetMode(ContactsMode::Dialer);
        failures += !Shoot(&form, folder, "telvo-contacts-dialer", QSize(640, 420));
    }
    {
        // The folder must exist before the zip dialog is given it; the second shot has a pass
        // phrase set.
        platform::ForceDirectories(root + "Photos/Trip.2009");
        ZipDialog d({root + "Photos/Trip.2009"});
        failures += !Shoot(&d, folder, "telvo-zip-and-mail");
        d.SetPassPhrase("secret", 2);
        failures += !Shoot(&d, folder, "telvo-zip-and-mail-protected");
        ZipPasswordDialog p;
        failures += !Shoot(&p, folder, "telvo-zip-password");
    }
    // Shutdown runs here, before the summary line; the program's destructor calls it again when
    // program leaves scope.
    program.Shutdown();
    std::printf("telvo: bar and dialogs to %s\n", qPrintable(folder));
    // Any failed shot makes the whole run return 1.
    return failures ? 1 : 0;
}

}  // namespace telvo::ui
