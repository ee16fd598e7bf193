// "telvo --screenshots DIR": the bar and every dialog rendered to PNG files
// on a throw-away profile, for "make screenshots".
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "dialogs.h"
#include "organizer/datamodules.h"
#include "organizer/protect.h"
#include "organizer/utils.h"
#include "platform/hooks.h"
#include "platform/launcher.h"
#include "platform/ui/navbar.h"
#include "platform/ui/skins.h"
#include "program.h"
#include "screenshots.h"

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
    program.Shutdown();
    std::printf("telvo: bar and dialogs to %s\n", qPrintable(folder));
    return failures ? 1 : 0;
}

}  // namespace telvo::ui
