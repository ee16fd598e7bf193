// "telvo --screenshots DIR": the bar and every dialog rendered to PNG files
// on a throw-away profile, for "make screenshots".
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "dialogs.h"
#include "editanddial.h"
#include "gadgets/contacts.h"
#include "organizer/contacts.h"
#include "organizer/datamodules.h"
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

bool Save(const QPixmap& shot, const QString& folder, const QString& name) {
    const QString file = QDir(folder).filePath(name + ".png");
    if (shot.isNull() || !shot.save(file)) {
        std::fprintf(stderr, "could not render %s\n", qPrintable(file));
        return false;
    }
    return true;
}

bool Shoot(QWidget* w, const QString& folder, const QString& name, QSize size = {}) {
    if (size.isValid()) w->resize(size);
    w->show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const bool ok = Save(w->grab(), folder, name);
    w->hide();
    return ok;
}

bool ShootBar(TelvoBar& bar, const QString& folder, const QString& name, int width) {
    bar.hide();
    bar.resize(width, 760);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    return Save(bar.grab(), folder, name);
}

}  // namespace

int RenderScreenshots(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    QTemporaryDir profile;
    const std::string root = profile.path().toStdString() + "/";
    setenv("XDG_DATA_HOME", (root + "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "config").c_str(), 1);
    platform::SetLauncher(std::make_shared<platform::RecordingLauncher>());
    platform::setMessageHook([](const platform::MessageRequest& r) {
        return r.kind == platform::MessageKind::Confirmation ? platform::MessageAnswer::No : platform::MessageAnswer::Ok;
    });

    int failures = 0;
    {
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
    failures += !ShootBar(bar, folder, "telvo-bar-wide-skin6", 825);
    const int work = bar.AddPage("Work");
    bar.Pages()->setActiveGroup(work);
    for (const char* kind : {"Keys", "Notes", "RSS Feed"}) bar.AddGadget(kind);
    failures += !ShootBar(bar, folder, "telvo-bar-page-gadgets-skin6", 330);
    bar.Pages()->setActiveGroup(0);
    bar.SetSkin(23);
    failures += !ShootBar(bar, folder, "telvo-bar-skin23", 330);
    failures += !ShootBar(bar, folder, "telvo-bar-wide-skin23", 825);
    bar.SetSkin(6);

    dm.TableSettings.Edit();
    dm.TableSettings.SetString("PassQuestion", "Name of your first pet?");
    dm.TableSettings.Post();
    {
        PropertiesDialog d(&bar);
        for (int i = 0; i < d.Tabs()->count(); ++i) {
            d.Tabs()->setCurrentIndex(i);
            failures += !Shoot(&d, folder, "telvo-properties-" + d.Tabs()->tabText(i).toLower(), QSize(470, 520));
        }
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
    }
    {
        EditUrlDialog d(dm.TableSE);
        failures += !Shoot(&d, folder, "telvo-search-engines");
        d.SetEditing(true);
        failures += !Shoot(&d, folder, "telvo-search-engines-edit");
    }
    {
        AddGadgetsWindow d(&bar);
        failures += !Shoot(&d, folder, "telvo-manager");
    }
    {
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
        form.List()->setFocusedSourceRow(0);
        failures += !Shoot(&form, folder, "telvo-contacts-merge", QSize(560, 420));
        form.SetMode(ContactsMode::Dialer);
        failures += !Shoot(&form, folder, "telvo-contacts-dialer", QSize(640, 420));
    }
    {
        platform::ForceDirectories(root + "Photos/Trip.2009");
        ZipDialog d({root + "Photos/Trip.2009"});
        failures += !Shoot(&d, folder, "telvo-zip-and-mail");
        d.SetPassPhrase("secret", 2);
        failures += !Shoot(&d, folder, "telvo-zip-and-mail-protected");
        ZipPasswordDialog p;
        failures += !Shoot(&p, folder, "telvo-zip-password");
    }
    program.Shutdown();
    std::printf("telvo: bar and dialogs to %s\n", qPrintable(folder));
    return failures ? 1 : 0;
}

}  // namespace telvo::ui
