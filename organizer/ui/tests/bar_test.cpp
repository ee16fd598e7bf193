#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimeEdit>
#include <QDateEdit>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "bar_env.h"
#include "calendar/ui/calendargadget.h"
#include "platform/ui/grid.h"
#include "calendar/ui/eventeditor.h"
#include "calendar/ui/calendarwindow.h"
#include "calendar/ui/view.h"
#include "calendar/ui/datenavigator.h"
#include "calendar/ui/control.h"
#include "calendar/ui/eventsgadget.h"
#include "calendar/ui/tasks.h"
#include "common/inifile.h"
#include "common/tests/unreadable_files.h"
#include "organizer/datamodules.h"
#include "organizer/layout.h"
#include "organizer/protect.h"
#include "organizer/sysroutines.h"
#include "organizer/upgrade.h"
#include "organizer/ui/dialogs.h"
#include "organizer/ui/program.h"
#include "platform/registry.h"
#include "platform/ui/bars.h"
#include "platform/ui/navbar.h"
#include "platform/ui/skins.h"

namespace telvo::ui {
namespace bar_test {

namespace fs = std::filesystem;

class Bar : public test::BarProfile {
protected:
    void SetUp() override {
        BarProfile::SetUp();
        options.splash = true;
        options.bar.timers = false;  // tests drive the ticks
    }
    void TearDown() override {
        // Its shutdown writes the profile: before the profile's folder goes.
        program.reset();
        BarProfile::TearDown();
    }
    TelvoBar& Started() {
        program = std::make_unique<TelvoProgram>(options);
        EXPECT_TRUE(program->Start());
        // "Getting started" opens at every start while the setting is on.
        EXPECT_FALSE(launcher->calls.empty());
        launcher->calls.clear();
        return *program->Bar();
    }
    ProgramOptions options;
    std::unique_ptr<TelvoProgram> program;
};

// Presses OK or Cancel on whatever modal dialog opens next.
void AnswerNextDialog(std::function<void(QDialog*)> answer) {
    QTimer::singleShot(0, [answer] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) answer(d);
    });
}

TEST_F(Bar, StartsInOrderShowsHomeAndEndsInReverse) {
    TelvoBar& bar = Started();
    EXPECT_EQ(program->Trace(),
              (std::vector<std::string>{"splash", "TDM", "TDMMain", "TDMUser", "bar", "splash released"}));
    EXPECT_TRUE(bar.isVisible());
    ASSERT_EQ(bar.Pages()->groupCount(), 1);
    EXPECT_EQ(bar.Pages()->groupCaption(0), "Home");
    EXPECT_EQ(bar.HomeBar()->groupCount(), 4);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(bar.HomeBar()->groupVisible(i)) << i;
    EXPECT_FALSE(bar.HomeBar()->groupVisible(3));  // EMail
    EXPECT_EQ(bar.EngineButton()->text(), "Google");
    EXPECT_EQ(bar.width(), 330);
    EXPECT_EQ(bar.SkinIndex(), 6);
    EXPECT_FALSE(bar.Clock()->text().isEmpty());
    // The StartAt values for the shell extension.
    platform::Registry registry;
    EXPECT_EQ(registry.ReadString(kStartAtKey, "UserFolder"), telvo);

    program->Shutdown();
    const auto& t = program->Trace();
    EXPECT_EQ(std::vector<std::string>(t.end() - 5, t.end()),
              (std::vector<std::string>{"bar shutdown", "bar freed", "TDMUser freed", "TDMMain freed", "TDM freed"}));
    EXPECT_TRUE(fs::exists(telvo + "telvoLayout.ini"));
    EXPECT_TRUE(fs::exists(telvo + "Data/settings.bin"));
    // Autostart is on by default: the Run value and the desktop's entry.
    const std::string entry = platform::AutostartEntryPath("Telvo");
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_NE(Read(entry).find("telvo"), std::string::npos);
    EXPECT_EQ(registry.ReadString(platform::kRunKey, "Telvo"), AutostartCommand());
    EXPECT_NE(AutostartCommand().find("\"  -tray"), std::string::npos);
}

// "Getting started" opens at the first show while the setting is on; a
// desktop with no program for the page gets one line saying so, and the
// start goes on. Whoever started the program is told where the bar waits.
TEST_F(Bar, GettingStartedOpensAtTheFirstShowOrSaysWhyNot) {
    launcher->noProgram = true;
    program = std::make_unique<TelvoProgram>(options);
    ASSERT_TRUE(program->Start());
    const std::string page = programFolder + kHelpFolder + "quickstart.html";
    ASSERT_FALSE(launcher->calls.empty());
    EXPECT_EQ(launcher->calls[0].kind, "open");
    EXPECT_EQ(launcher->calls[0].target, page);
    EXPECT_EQ(messages, std::vector<std::string>{HelpNotShownText(page)});
    const QString note = program->Bar()->WhereNote();
    const int w = QGuiApplication::primaryScreen()->geometry().right() + 1;
    EXPECT_TRUE(note.contains(QString("right edge of the screen (x %1 of %2)").arg(w - 1).arg(w))) << note.toStdString();
    EXPECT_TRUE(note.contains("move the pointer to the right edge")) << note.toStdString();

    // With the setting off nothing opens.
    TMemData& s = program->Data()->TableSettings;
    s.Edit();
    s.SetBoolean("DisplayGettingStarted", false);
    s.Post();
    program->Shutdown();
    launcher->calls.clear();
    program = std::make_unique<TelvoProgram>(options);
    ASSERT_TRUE(program->Start());
    EXPECT_TRUE(launcher->calls.empty());
}

// Dates and times read one way in every window, the user's locale's: the
// calendar window's and the events list's rows, the editor's boxes, the
// texts the calendar writes (reminders, series) and the clock's time.
TEST_F(Bar, DatesAndTimesShowOneWayInTheUsersLocale) {
    struct Case {
        QLocale locale;
        const char* dateTime;  // 16 December 2026, 3:26
        const char* date;
        const char* clockTime;  // the clock's time, as a pattern
    };
    const TDateTime at = EncodeDate(2026, 12, 16) + (3 * 60 + 26) / 1440.0;
    for (const Case& c : {Case{QLocale(QLocale::English, QLocale::UnitedStates), "12/16/26 3:26 AM", "12/16/26",
                               "\\d{1,2}:\\d\\d (AM|PM)$"},
                          Case{QLocale(QLocale::German, QLocale::Germany), "16.12.26 03:26", "16.12.26",
                               "\\d\\d:\\d\\d$"}}) {
        QLocale::setDefault(c.locale);
        TelvoBar& bar = Started();
        auto* gadget = bar.findChild<scheduler::TfrmMyCalendar*>();
        ASSERT_NE(gadget, nullptr);
        scheduler::TfrmMyCalFull& window = *gadget->CalendarWindow();
        calendar::TSchedulerEvent* e = window.Storage().CreateEvent();
        e->SetCaption("Dentist");
        e->SetStart(at);
        e->SetFinish(at + 1.0 / 24);
        e->Post();
        auto cell = [](Grid& grid, const char* caption) {
            GridModel* m = grid.gridModel();
            for (int col = 0; col < m->columnCount(); ++col)
                if (m->headerData(col, Qt::Horizontal).toString() == caption)
                    for (int row = 0; row < m->rowCount(); ++row) {
                        const QString text = m->data(m->index(row, col)).toString();
                        if (!text.isEmpty()) return text.toStdString();
                    }
            return std::string("(none)");
        };
        window.RefreshGridFilter();
        EXPECT_EQ(cell(*window.EventsGrid(), "Start"), c.dateTime);
        auto* events = bar.findChild<scheduler::EventsGadget*>();
        ASSERT_NE(events, nullptr);
        events->SetDays(std::floor(at), std::floor(at));
        bar.Calendar().SetEventsGrouping("Nogroup");
        EXPECT_EQ(cell(events->grid(), "Start"), c.dateTime);
        EXPECT_EQ(FormatDateTime("ddddd t", at), c.dateTime);

        calendar::TSchedulerControlEvent copy(window.Storage().Events(0));
        scheduler::CustomizedEventEditor editor(copy, nullptr);
        EXPECT_EQ(editor.findChild<QDateEdit*>("deStart")->text().toStdString(), c.date);
        EXPECT_EQ(editor.findChild<QTimeEdit*>("teStart")->text().toStdString(),
                  std::string(c.dateTime).substr(std::string(c.date).size() + 1));
        EXPECT_TRUE(bar.Clock()->text().contains(QRegularExpression(c.clockTime))) << bar.Clock()->text().toStdString();
        EXPECT_TRUE(bar.Clock()->text().contains(c.locale.dayName(QDate::currentDate().dayOfWeek())));
        program->Shutdown();
        program.reset();
    }
    QLocale::setDefault(QLocale::c());
    SetUserFormat(FormatSettings{});
}

TEST_F(Bar, AutostartOffRemovesTheValueAndTheEntry) {
    {
        TelvoBar& bar = Started();
        program->Shutdown();
        (void)bar;
    }
    ASSERT_TRUE(fs::exists(platform::AutostartEntryPath("Telvo")));
    program = std::make_unique<TelvoProgram>(options);
    ASSERT_TRUE(program->Start());
    TMemData& s = program->Data()->TableSettings;
    s.Edit();
    s.SetBoolean("LoadTelvoAtStartup", false);
    s.Post();
    program->Shutdown();
    EXPECT_FALSE(fs::exists(platform::AutostartEntryPath("Telvo")));
    EXPECT_FALSE(platform::Registry().ValueExists(platform::kRunKey, "Telvo"));
}

TEST_F(Bar, FailedVersionCheckGivesNoBar) {
    fs::create_directories(telvo + "Data");
    WriteDataVersion(telvo, "2010.1");
    TelvoProgram p(options);
    EXPECT_FALSE(p.Start());
    EXPECT_EQ(p.Bar(), nullptr);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Telvo cannot load data and will now terminate");
    EXPECT_EQ(p.Trace().back(), "data refused");
}

TEST_F(Bar, ATableThatWillNotOpenIsReportedAndEndsTheStart) {
    {
        TelvoProgram first(options);
        ASSERT_TRUE(first.Start());
    }
    Write(telvo + "Data/events.dbf", "not a table");
    messages.clear();
    TelvoProgram p(options);
    EXPECT_FALSE(p.Start());
    EXPECT_EQ(p.Bar(), nullptr);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "Telvo cannot load data and will now terminate");
}

TEST_F(Bar, ADamagedTableFileIsNamedAndEndsTheStartWithNothingWritten) {
    // Every file of the profile but the runtime folder's, by path: its
    // bytes and when it was written.
    auto profileFiles = [this] {
        std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
        for (const char* top : {"data", "config"})
            for (const auto& e : fs::recursive_directory_iterator(root + top))
                if (e.is_regular_file())
                    files[e.path().string()] = {Read(e.path().string()), e.last_write_time()};
        return files;
    };
    {
        TelvoProgram first(options);
        ASSERT_TRUE(first.Start());
    }
    // An event with a memo, so the memo file has a block to lose.
    {
        xbase::Table events;
        events.Open(telvo + "Data/events.dbf");
        events.Append();
        events.Field("ID").SetString("1");
        events.Field("RECINFO").SetString(std::string(300, 'r'));
        events.Post();
    }
    struct Case {
        const char* file;
        std::function<std::string(std::string)> damage;
    };
    const std::vector<Case> cases{
        {"events.dbf", [](std::string b) { return b.substr(0, 100); }},
        {"events.dbf", [](std::string b) { return std::string(32, '\0') + b.substr(32); }},
        {"events.cdx", [](std::string b) {
             std::string scrambled;
             for (size_t i = 0; i < b.size(); ++i) scrambled += i >= 512 && i % 7 == 0 ? char(b[i] ^ 0x5A) : b[i];
             return scrambled;
         }},
        {"events.fpt", [](std::string b) { return b.substr(0, 100); }},
        {"events.fpt", [](std::string b) { return b.substr(0, b.size() - 200); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = telvo + "Data/" + c.file;
        const std::string whole = Read(path);
        Write(path, c.damage(whole));
        const auto before = profileFiles();
        messages.clear();
        {
            TelvoProgram p(options);
            EXPECT_FALSE(p.Start());
            EXPECT_EQ(p.Bar(), nullptr);
        }
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_NE(messages[0].find(c.file), std::string::npos) << messages[0];
        EXPECT_EQ(messages[1], "Telvo cannot load data and will now terminate");
        EXPECT_TRUE(profileFiles() == before);
        Write(path, whole);
    }
}

TEST_F(Bar, PropertiesCancelKeepsSettingsBytesAndOkWrites) {
    TelvoBar& bar = Started();
    const std::string file = program->Data()->SettingsFile();
    program->Data()->SaveSettings();
    const std::string before = Read(file);
    {
        PropertiesDialog d(&bar, &bar);
        EXPECT_FALSE(bar.Edge().CanSlideOut());
        d.Check("TelvoPinned")->setChecked(false);
        d.CloseDelay()->setValue(2);
        d.Question()->setText("Pet?");
        d.reject();  // close box and Escape end up here
    }
    EXPECT_TRUE(bar.Edge().CanSlideOut());
    EXPECT_EQ(Read(file), before);
    EXPECT_TRUE(program->Data()->TableSettings.AsBoolean("TelvoPinned"));
    {
        PropertiesDialog d(&bar, &bar);
        d.CloseDelay()->setValue(2);
        EXPECT_EQ(d.CloseDelayLabel()->text(), "1000");
        d.CloseDelay()->setValue(20);
        EXPECT_EQ(d.CloseDelayLabel()->text(), "10000");
        d.Answer()->setText("Rex");
        EXPECT_TRUE(d.Ok());
    }
    EXPECT_NE(Read(file), before);
    TDM& dm = *program->Data();
    EXPECT_EQ(dm.TableSettings.AsInteger("DelayBeforeClose"), 10000);
    EXPECT_EQ(dm.TableSettings.AsString("PassAnswer"), ProtectText("Rex"));
    {
        PropertiesDialog d(&bar, &bar);  // reopened: the stored values
        EXPECT_EQ(d.CloseDelay()->value(), 20);
        EXPECT_EQ(d.Answer()->text(), "Rex");
        d.reject();
    }
}

// The work days of the properties are the calendar's "Work week", from the
// start and after each change.
TEST_F(Bar, TheWorkDaysOfThePropertiesMakeTheWorkWeek) {
    TelvoBar& bar = Started();
    auto* gadget = bar.findChild<scheduler::TfrmMyCalendar*>();
    ASSERT_NE(gadget, nullptr);
    scheduler::TfrmMyCalFull& window = *gadget->CalendarWindow();
    EXPECT_EQ(window.WorkDays(), 0x3E);  // Monday to Friday
    AnswerNextDialog([](QDialog* d) {
        auto* properties = qobject_cast<PropertiesDialog*>(d);
        ASSERT_NE(properties, nullptr);
        properties->Check("WorkFri")->setChecked(false);
        properties->Check("WorkSat")->setChecked(true);
        properties->Ok();
    });
    bar.ShowProperties();
    EXPECT_EQ(window.WorkDays(), 0x5E);  // Monday to Thursday and Saturday
    window.SetView(1);
    EXPECT_EQ(window.View()->SelectedDays().size(), 5u);
    program->Shutdown();
    TelvoBar& again = Started();
    EXPECT_EQ(again.findChild<scheduler::TfrmMyCalendar*>()->CalendarWindow()->WorkDays(), 0x5E);
}

// The properties' calendar week is the one the calendar works by: a new
// settings file shows the calendar's own (Monday, 8:00 AM to 5:00 PM,
// half-hour rows), and a change reaches its views and navigators, also
// after a restart.
TEST_F(Bar, ThePropertiesShowAndSetTheCalendarsWeek) {
    TelvoBar& bar = Started();
    auto* gadget = bar.findChild<scheduler::TfrmMyCalendar*>();
    ASSERT_NE(gadget, nullptr);
    const auto combo = [](QWidget& d, const char* name) {
        auto* c = d.findChild<QComboBox*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    };
    struct Week {
        int firstDay;
        TDateTime start, finish;
        int slotMinutes;
        bool operator==(const Week&) const = default;
    };
    const auto weekOf = [](scheduler::TfrmMyCalendar& g) {
        const scheduler::ViewOptions& o = g.CalendarWindow()->View()->Options();
        EXPECT_EQ(g.CalendarWindow()->Scheduler()->Navigator()->WeekStart(), o.weekStart);
        EXPECT_EQ(g.Navigator()->WeekStart(), o.weekStart);
        return Week{o.weekStart, o.workStart, o.workFinish, o.slotMinutes};
    };
    EXPECT_EQ(weekOf(*gadget), (Week{1, 8.0 / 24, 17.0 / 24, 30}));
    AnswerNextDialog([&](QDialog* d) {
        EXPECT_EQ(combo(*d, "FirstDayOfWeek")->currentText(), "Monday");
        EXPECT_EQ(combo(*d, "WorkTimeStart")->currentText(), "8:00 AM");
        EXPECT_EQ(combo(*d, "WorkTimeEnd")->currentText(), "5:00 PM");
        EXPECT_EQ(combo(*d, "TimeScale")->currentText(), "30 Minutes");
        combo(*d, "FirstDayOfWeek")->setCurrentText("Sunday");
        combo(*d, "WorkTimeStart")->setCurrentText("9:30 AM");
        combo(*d, "WorkTimeEnd")->setCurrentText("12:00 AM");  // the midnight that ends the day
        combo(*d, "TimeScale")->setCurrentText("15 Minutes");
        qobject_cast<PropertiesDialog*>(d)->Ok();
    });
    bar.ShowProperties();
    const Week changed{0, 9.5 / 24, 1.0, 15};
    EXPECT_EQ(weekOf(*gadget), changed);
    scheduler::TfrmMyCalFull& window = *gadget->CalendarWindow();
    window.SetView(2);
    ASSERT_FALSE(window.View()->CurrentLayout().days.empty());
    EXPECT_EQ(DayOfWeek(window.View()->CurrentLayout().days.front().date), 1);  // the weeks start on Sunday
    program->Shutdown();
    TelvoBar& again = Started();
    EXPECT_EQ(weekOf(*again.findChild<scheduler::TfrmMyCalendar*>()), changed);
}

TEST_F(Bar, PropertiesRefuseAnAnswerThatCannotBeStoredAndAskBeforeThePasswordGoesOff) {
    TelvoBar& bar = Started();
    TMemData& s = program->Data()->TableSettings;
    s.Edit();
    s.SetString("MainPass", ProtectText("secret"));
    s.SetBoolean("UseMasterPassword", true);
    s.Post();
    {
        PropertiesDialog d(&bar, &bar);
        d.Answer()->setText(QString(30, 'a'));
        EXPECT_FALSE(d.Ok());
        d.Answer()->setText("ok");
        d.Check("UseMasterPassword")->setChecked(false);
        AnswerNextDialog([](QDialog* prompt) {
            prompt->findChild<QLineEdit*>("edtPassword")->setText("wrong");
            prompt->reject();
        });
        EXPECT_FALSE(d.Ok());
        EXPECT_TRUE(s.AsBoolean("UseMasterPassword"));
        AnswerNextDialog([](QDialog* prompt) {
            prompt->findChild<QLineEdit*>("edtPassword")->setText("secret");
            static_cast<PasswordPrompt*>(prompt)->Ok();
        });
        EXPECT_TRUE(d.Ok());
    }
    EXPECT_FALSE(s.AsBoolean("UseMasterPassword"));
}

TEST_F(Bar, PasswordDialogs) {
    TelvoBar& bar = Started();
    TDM& dm = *program->Data();
    {
        PasswordPrompt p(dm, &bar);
        p.SetExpected("Secret");
        p.Edit()->setText(" Secret ");
        p.Ok();
        EXPECT_EQ(p.result(), QDialog::Accepted);
        p.setResult(0);
        p.Edit()->setText("secret");
        p.Ok();
        EXPECT_EQ(p.result(), 0);
        EXPECT_EQ(messages.back(), "Invalid password");
    }
    {
        MasterPasswordDialog m("old", &bar);
        m.Current()->setText("old");
        m.NewPassword()->setText(" new");
        m.Repeat()->setText(" new");
        m.Ok();
        EXPECT_EQ(m.result(), 0);  // blanks around it: refused
        m.NewPassword()->setText(QString(26, 'x'));
        m.Repeat()->setText(QString(26, 'x'));
        m.Ok();
        EXPECT_EQ(m.result(), 0);
        m.NewPassword()->setText("new");
        m.Repeat()->setText("new");
        m.Ok();
        EXPECT_EQ(m.result(), QDialog::Accepted);
        EXPECT_EQ(m.Password(), "new");
    }
    dm.TableSettings.Edit();
    dm.TableSettings.SetString("PassAnswer", ProtectText("Rex"));
    dm.TableSettings.SetString("MainPass", ProtectText("pw"));
    dm.TableSettings.Post();
    {
        PassQuestionDialog q(dm, &bar);
        EXPECT_EQ(q.Answer()->echoMode(), QLineEdit::Password);
        q.ShowAnswer()->setChecked(true);
        EXPECT_EQ(q.Answer()->echoMode(), QLineEdit::Normal);
        q.Answer()->setText("  rex ");
        q.Ok();
        EXPECT_EQ(q.result(), QDialog::Accepted);
        EXPECT_EQ(messages.back(), "Your password is pw");
    }
    {
        PassQuestionDialog q(dm, &bar);
        q.Answer()->setText("max");
        q.Ok();
        q.Ok();
        EXPECT_EQ(messages.back(), "Wrong answer...try again");
        q.Ok();
        EXPECT_EQ(messages.back(), "Too many wrong answers...exiting");
        EXPECT_EQ(q.result(), QDialog::Rejected);
    }
    {
        // The tries are the run's: a new dialog gives no more.
        PassQuestionDialog q(dm, &bar);
        EXPECT_EQ(q.exec(), QDialog::Rejected);
        EXPECT_EQ(messages.back(), "Too many wrong answers...exiting");
    }
}

TEST_F(Bar, LockedBarAsksThroughThePromptAtTheEdge) {
    TelvoBar& bar = Started();
    TMemData& s = program->Data()->TableSettings;
    s.Edit();
    s.SetBoolean("UseMasterPassword", true);
    s.SetString("MainPass", ProtectText("pw"));
    s.Post();
    bar.Edge().EdgeTick();  // first tick: slides out, locked
    ASSERT_TRUE(bar.Edge().Locked());
    const int w = bar.Edge().ScreenRight();
    EXPECT_TRUE(bar.Edge().Hidden());
    QCursor::setPos(w - 1, 100);
    if (QCursor::pos().x() != w - 1) GTEST_SKIP() << "this platform does not move the pointer";
    AnswerNextDialog([](QDialog* prompt) {
        prompt->findChild<QLineEdit*>("edtPassword")->setText("pw");
        static_cast<PasswordPrompt*>(prompt)->Ok();
    });
    bar.Edge().EdgeTick();
    EXPECT_FALSE(bar.Edge().Locked());
    EXPECT_EQ(bar.x(), w - 330);
}

// The bar slides in without becoming the active window: its buttons show
// their hints all the same.
TEST_F(Bar, HintsShowWhileTheBarIsInButAnotherWindowIsActive) {
    TelvoBar& bar = Started();
    bar.resize(330, 760);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(bar.isActiveWindow());
    auto* mainBar = bar.findChild<ToolBar*>("MainBar");
    ASSERT_NE(mainBar, nullptr);
    struct Case {
        QWidget* button;
        const char* title;
    } cases[] = {
        {mainBar->buttonFor(bar.ActionNamed("Lock Telvo")), "Locks Telvo immediately"},
        {bar.findChild<QToolButton*>("PanelResend"), "Resend Email"},
        {bar.findChild<QToolButton*>("btnShowTasks"), "Hide/Show Tasks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_NE(c.button, nullptr);
        ASSERT_TRUE(c.button->isVisible());
        ASSERT_TRUE(c.button->toolTip().contains(c.title));
        QToolTip::hideText();
        QTest::mouseMove(bar.windowHandle(), c.button->mapTo(&bar, c.button->rect().center()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QToolTip::isVisible() && QToolTip::text() == c.button->toolTip(); }))
            << "shown: " << QToolTip::text().toStdString();
        // The tip keeps the hint's own lines: a title and its lines, no more.
        const int lines = 1 + static_cast<int>(c.button->toolTip().count("<br>"));
        for (QWidget* tip : QApplication::topLevelWidgets()) {
            if (tip->inherits("QTipLabel") && tip->isVisible()) {
                EXPECT_LT(tip->height(), (lines + 1) * tip->fontMetrics().lineSpacing());
            }
        }
    }
    QToolTip::hideText();
}

// Records the windows that show; any dialog but the access prompt is
// cancelled at once, so a wrong one cannot hold the test in its loop.
struct ShownWindows : QObject {
    QStringList names;
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) {
            names << o->objectName();
            if (auto* d = qobject_cast<QDialog*>(o); d && d->objectName() != "frmPassword")
                QTimer::singleShot(0, d, &QDialog::reject);
        }
        return false;
    }
};

// Enter in the access prompt is OK: it never opens the lost-password
// question, and a wrong password keeps the prompt open.
TEST_F(Bar, EnterInTheAccessPromptIsOk) {
    TelvoBar& bar = Started();
    struct Case {
        const char* expected;
        const char* typed;
        bool accepted;
    } cases[] = {{"", "", true}, {"", "  ", true}, {"pw", "pw", true}, {"pw", "px", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("expected '") + c.expected + "', typed '" + c.typed + "'");
        PasswordPrompt p(*program->Data(), &bar);
        p.SetExpected(c.expected);
        ShownWindows shown;
        messages.clear();
        QTimer::singleShot(0, &p, [&] {
            p.Edit()->setText(c.typed);
            QTest::keyClick(p.Edit(), Qt::Key_Return);
            if (p.isVisible()) p.done(2);  // Enter left it open
        });
        EXPECT_EQ(p.exec(), c.accepted ? QDialog::Accepted : 2);
        EXPECT_FALSE(shown.names.contains("frmPassQuestion"));
        EXPECT_EQ(messages, c.accepted ? std::vector<std::string>{} : std::vector<std::string>{"Invalid password"});
    }
}

// "Lock Telvo" with no password ever set keeps the password in use; the
// prompt at the edge then takes the empty password with Enter.
TEST_F(Bar, LockWithoutAPasswordComesBackWithEnter) {
    TelvoBar& bar = Started();
    bar.Edge().EdgeTick();  // the first tick: slides out, unlocked
    ASSERT_FALSE(bar.Edge().Locked());
    bar.ActionNamed("Lock Telvo")->trigger();
    EXPECT_TRUE(bar.Edge().Locked());
    EXPECT_TRUE(program->Data()->TableSettings.AsBoolean("UseMasterPassword"));
    const int w = bar.Edge().ScreenRight();
    EXPECT_TRUE(bar.Edge().Hidden());
    QCursor::setPos(w - 1, 100);
    if (QCursor::pos().x() != w - 1) GTEST_SKIP() << "this platform does not move the pointer";
    ShownWindows shown;
    QTimer::singleShot(0, [&] {
        auto* prompt = qobject_cast<PasswordPrompt*>(QApplication::activeModalWidget());
        ASSERT_NE(prompt, nullptr);
        QTest::keyClick(prompt->Edit(), Qt::Key_Return);
        if (prompt->isVisible()) prompt->reject();
    });
    bar.Edge().EdgeTick();
    EXPECT_FALSE(shown.names.contains("frmPassQuestion"));
    EXPECT_FALSE(bar.Edge().Locked());
    EXPECT_EQ(bar.x(), w - 330);
}

TEST_F(Bar, HomeShowsTheCalendarGadgetWhoseWindowOpensAt1024x768) {
    TelvoBar& bar = Started();
    auto* gadget = bar.findChild<scheduler::TfrmMyCalendar*>();
    ASSERT_NE(gadget, nullptr);
    EXPECT_TRUE(gadget->Navigator()->isVisibleTo(&bar));
    scheduler::TfrmMyCalFull* window = gadget->CalendarWindow();
    // Made hidden at the start, with its store and its poll.
    EXPECT_FALSE(window->isVisible());
    ASSERT_NE(window->Sync(), nullptr);
    EXPECT_TRUE(window->Sync()->Polling());
    for (const char* entry : {"New Event", "Open Calendar Window"}) EXPECT_TRUE(bar.ActionNamed(entry)->isEnabled());
    window->resize(800, 600);
    bar.ActionNamed("Open Calendar Window")->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(1024, 768));
    EXPECT_EQ(window->NavBar()->activeGroup(), 0);
    EXPECT_EQ(window->windowTitle(), "Telvo - Calendar");
    // "New Event" opens the editor on an event at the navigator's day, in
    // the first calendar.
    std::vector<std::pair<TDateTime, int64_t>> opened;
    window->RunEditor = [&](calendar::TSchedulerControlEvent& copy) {
        opened.push_back({copy.Start(), copy.ResourceID().ToInt(-1)});
    };
    window->AddCalendar("Home");
    gadget->Navigator()->SelectRange(EncodeDate(2027, 2, 3), EncodeDate(2027, 2, 3));
    bar.ActionNamed("New Event")->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, EncodeDate(2027, 2, 3));
    EXPECT_EQ(opened[0].second, 0);
    // "Merge emails" shows the contacts form of the window.
    EXPECT_EQ(bar.Contacts(), bar.Calendar().ContactsForm());
    ASSERT_NE(bar.Contacts(), nullptr);
    window->hide();
}

// Every "New Event" of the bar, and a double-click on the events list
// outside its rows, posts one "Appointment" at midnight of the navigator's
// day for 30 minutes, for the current contact, and opens the editor on it.
// The editor's Cancel keeps the posted event.
TEST_F(Bar, EveryNewEventPostsTheAppointmentAndOpensTheEditorOnIt) {
    TelvoBar& bar = Started();
    auto* gadget = bar.findChild<scheduler::TfrmMyCalendar*>();
    auto* events = bar.findChild<scheduler::EventsGadget*>();
    ASSERT_NE(gadget, nullptr);
    ASSERT_NE(events, nullptr);
    scheduler::TfrmMyCalFull* window = gadget->CalendarWindow();
    calendar::TSchedulerDBStorage& store = window->Storage();
    window->AddCalendar("Home");
    xbase::Table& book = program->Data()->TableCustomer;
    book.Append();
    book.Field("UNIQUE_ID").SetString("270101120000000123");
    book.Field("SURNAME").SetString("Walker");
    book.Post();
    std::vector<std::string> opened;  // the IDs the editor opened on
    window->RunEditor = [&](calendar::TSchedulerControlEvent& copy) {
        opened.push_back(copy.ID().ToString());  // and cancelled
    };
    auto headerButton = [&](const char* header) {
        // The panel's first header button is its "New Event".
        auto* frame = bar.findChild<QFrame*>(header);
        return frame ? frame->findChild<QToolButton*>() : nullptr;
    };
    auto menuEntry = [](QMenu* menu) -> QAction* {
        for (QAction* a : menu->actions())
            if (a->text() == "New Event") return a;
        return nullptr;
    };
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"quick menu", [&] { menuEntry(bar.QuickMenu())->trigger(); }},
        {"calendar header", [&] { headerButton("header0")->click(); }},
        {"events header", [&] { headerButton("header1")->click(); }},
        {"events menu", [&] { menuEntry(bar.EventsMenu())->trigger(); }},
        {"events list", [&] { emit events->grid().emptyDoubleClicked(); }},
    };
    ASSERT_NE(menuEntry(bar.QuickMenu()), nullptr);
    ASSERT_NE(menuEntry(bar.EventsMenu()), nullptr);
    ASSERT_NE(headerButton("header0"), nullptr);
    ASSERT_NE(headerButton("header1"), nullptr);
    int day = 3;
    for (const auto& [way, run] : ways) {
        SCOPED_TRACE(way);
        const TDateTime date = EncodeDate(2027, 2, ++day);
        gadget->Navigator()->SelectRange(date, date);
        std::set<std::string> before;
        for (int i = 0; i < store.EventCount(); ++i) before.insert(store.Events(i)->ID().ToString());
        opened.clear();
        run();
        ASSERT_EQ(store.EventCount(), static_cast<int>(before.size()) + 1);
        calendar::TSchedulerEvent* e = nullptr;
        for (int i = 0; i < store.EventCount(); ++i)
            if (!before.count(store.Events(i)->ID().ToString())) e = store.Events(i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(opened, std::vector<std::string>{e->ID().ToString()});
        EXPECT_EQ(e->Caption(), "Appointment");
        EXPECT_EQ(e->Start(), date);
        EXPECT_NEAR(e->Finish() - e->Start(), 30.0 / 1440, 1e-9);
        EXPECT_EQ(e->ResourceID().ToInt(-1), 0);
        EXPECT_EQ(e->GetCustomFieldValueByName("Unique_ID").ToString(), "270101120000000123");
        EXPECT_EQ(e->GetCustomFieldValueByName("Priority").ToString(), "Normal");
        EXPECT_FALSE(e->GetCustomFieldValueByName("Completed").ToBool(true));
        EXPECT_EQ(e->State(), 1);
        EXPECT_FALSE(e->Reminder());
        // Posted: the events table holds it, and the list shows it.
        ASSERT_TRUE(program->Data()->TableEvents.Locate("ID", e->ID().ToString()));
        EXPECT_EQ(program->Data()->TableEvents.Field("CAPTION").AsString().substr(0, 11), "Appointment");
        ASSERT_EQ(events->List().Rows().size(), 1u);
        EXPECT_EQ(events->List().Rows()[0].Start, date);
    }
}

// The lists in Home are the real ones, the events list over the calendar
// window's store, following the navigator's days; a drop on the scheduler
// makes its event through the list's rule.
TEST_F(Bar, HomeListsFollowTheCalendarAndADropMakesAnEvent) {
    TelvoBar& bar = Started();
    auto* gadget = bar.findChild<scheduler::TfrmMyCalendar*>();
    ASSERT_NE(gadget, nullptr);
    auto* events = bar.findChild<scheduler::EventsGadget*>();
    ASSERT_NE(events, nullptr);
    EXPECT_NE(bar.findChild<TasksGadget*>(), nullptr);
    EXPECT_NE(bar.findChild<EmailGadget*>(), nullptr);
    scheduler::TfrmMyCalFull* window = gadget->CalendarWindow();
    const int64_t home = window->AddCalendar("Home");
    window->DropOnScheduler(nullptr, EncodeDate(2027, 3, 9) + 10.0 / 24, calendar::Variant());
    gadget->Navigator()->SelectRange(EncodeDate(2027, 3, 9), EncodeDate(2027, 3, 9));
    ASSERT_EQ(events->List().Rows().size(), 1u);
    const calendar::TEventsListRow& row = events->List().Rows()[0];
    EXPECT_EQ(row.Caption, "Appointment");
    EXPECT_EQ(row.ResourceID, home);
    EXPECT_NEAR(row.Finish - row.Start, 30.0 / 1440, 1e-6);
    // Another day lists nothing; the day again lists the event.
    gadget->Navigator()->SelectRange(EncodeDate(2027, 3, 10), EncodeDate(2027, 3, 10));
    EXPECT_TRUE(events->List().Rows().empty());
    gadget->Navigator()->SelectRange(EncodeDate(2027, 3, 8), EncodeDate(2027, 3, 9));
    EXPECT_EQ(events->List().Rows().size(), 1u);
}

TEST_F(Bar, MenusAndSkins) {
    TelvoBar& bar = Started();
    EXPECT_EQ(bar.SkinMenu()->actions().size(), 25);
    EXPECT_EQ(bar.SkinMenu()->actions()[1]->text(), "LiquidSky");
    for (const char* entry : {"Bring Telvo to front", "Stay on top", "Pin to desktop", "Delete page",
                              "Add pages and/or folders to Telvo", "Telvo Properties", "Rename selected group",
                              "Lock Telvo", "Help", "About Telvo", "Close Telvo"})
        EXPECT_NE(bar.ActionNamed(entry), nullptr) << entry;
    for (const char* entry : {"Pinned", "Quick Menu", "Wide/Narrow", "Select data folder", "Snip", "Skin",
                              "Arrange applications vertically", "Exit", "Appearance"})
        EXPECT_NE(bar.ActionNamed(entry), nullptr) << entry;
    // The forwarding entries run on the calendar.
    EXPECT_TRUE(bar.ActionNamed("New Event")->isEnabled());

    bar.SetSkin(23);
    EXPECT_EQ(bar.SkinIndex(), 23);
    EXPECT_EQ(bar.Colors().font, kWhite);
    TIniFile ini(telvo + "telvo.ini");
    EXPECT_EQ(ini.ReadString("Skins", "CurrentSkin", ""), "23");
    bar.SetSkin(99);  // outside the range: the default
    EXPECT_EQ(bar.SkinIndex(), 6);
    // PanelColor follows the skin's content colour, never a placeholder red.
    EXPECT_NE(bar.Style().panel, QColor(255, 0, 0));

    QSignalSpy closing(&bar, &TelvoBar::closeRequested);
    bar.ActionNamed("Close Telvo")->trigger();
    EXPECT_EQ(closing.count(), 1);
    bar.ActionNamed("Snip")->trigger();
    bar.findChild<QToolButton*>("PanelZip")->click();
    ASSERT_EQ(launcher->calls.size(), 2u);
    EXPECT_EQ(launcher->calls[0].target, platform::ProgramFolder() + "telvosnip");
    EXPECT_TRUE(launcher->calls[0].args.empty());
    EXPECT_EQ(launcher->calls[1].args, std::vector<std::string>{"newarchive"});
    bar.findChild<QToolButton*>("btnNewEmail")->click();
    EXPECT_EQ(launcher->calls.back().target, "mailto:?body=");
}

// "Telvo.ini" and "telvo.ini" are one file in the user folder, as on media
// that do not tell them apart: whichever spelling is there, the bar reads
// its skin from it and writes back into it, never into a second file.
TEST_F(Bar, TheSkinIsKeptInTheFoldersOneTelvoIni) {
    Write(telvo + "Telvo.ini", std::string("[Telvo Version]\r\nVersion=") + ProgramVersion() +
                                   "\r\n[Skins]\r\nCurrentSkin=23\r\n");
    TelvoBar& bar = Started();
    EXPECT_EQ(bar.SkinIndex(), 23);
    bar.ChooseSkin(4);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(telvo))
        if (SameText(e.path().filename().string(), "telvo.ini")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Telvo.ini"});
    TIniFile ini(telvo + "Telvo.ini");
    EXPECT_EQ(ini.ReadString("Skins", "CurrentSkin", ""), "4");
    EXPECT_EQ(ini.ReadString("Telvo Version", "Version", ""), ProgramVersion());
}

// At the bar's own width the main bar's last buttons do not fit: its "»"
// offers them and runs them; the wide bar has room for all.
TEST_F(Bar, TheMainBarsOverflowOffersTheButtonsThatDoNotFit) {
    TelvoBar& bar = Started();
    ASSERT_EQ(bar.width(), 330);
    auto* mainBar = bar.findChild<ToolBar*>("MainBar");
    ASSERT_NE(mainBar, nullptr);
    auto* more = mainBar->findChild<QToolButton*>("qt_toolbar_ext_button");
    ASSERT_NE(more, nullptr);
    QList<QAction*> cut;
    for (QAction* a : mainBar->actions())
        if (auto* b = qobject_cast<QToolButton*>(mainBar->widgetForAction(a)); b && !b->isVisible())
            cut << b->defaultAction();
    ASSERT_FALSE(cut.isEmpty());
    EXPECT_EQ(cut.back(), bar.ActionNamed("Exit"));
    EXPECT_TRUE(cut.contains(bar.ActionNamed("Help")));
    EXPECT_TRUE(cut.contains(bar.ActionNamed("Add pages and/or folders to Telvo")));
    ASSERT_TRUE(more->isVisible());
    EXPECT_TRUE(more->isEnabled());

    QSignalSpy closing(&bar, &TelvoBar::closeRequested);
    QList<QAction*> offered;
    bool looked = false;
    QTimer::singleShot(0, [&] {
        looked = true;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        offered = menu->actions();
        // "Exit", the last entry, from the keyboard.
        QTest::keyClick(menu, Qt::Key_Up);
        QTest::keyClick(menu, Qt::Key_Return);
        if (menu->isVisible()) menu->close();  // nothing chosen: the test goes on
    });
    QTest::mouseClick(more, Qt::LeftButton);
    QTRY_VERIFY(looked);
    EXPECT_EQ(offered, cut);
    EXPECT_EQ(closing.count(), 1);

    bar.WideNarrow();
    ASSERT_EQ(bar.width(), 825);
    EXPECT_FALSE(more->isVisible());
    EXPECT_TRUE(mainBar->overflowActions().isEmpty());
    bar.WideNarrow();
    EXPECT_EQ(mainBar->overflowActions(), cut);
}

// Every skin paints the footer in its own colours: dark on a dark bar, light
// on a light one, with links that read on it.
TEST_F(Bar, TheFooterTakesEachSkinsColours) {
    TelvoBar& bar = Started();
    bar.resize(330, 760);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    auto* footer = bar.findChild<QFrame*>("PanelBottom");
    auto* link = bar.findChild<QToolButton*>("btnContactUs");
    ASSERT_TRUE(footer && link);
    auto dark = [](const QColor& c) { return contrastRatio(c, Qt::white) > contrastRatio(c, Qt::black); };
    for (int skin = 0; skin < static_cast<int>(kSkins.size()); ++skin) {
        bar.SetSkin(skin);
        ASSERT_EQ(bar.SkinIndex(), skin);
        QApplication::processEvents();
        const QColor panel = bar.Style().panel;
        const QColor painted = footer->grab().toImage().pixelColor(2, 2);
        EXPECT_EQ(painted, bar.Style().footer) << kSkins[skin].caption;
        EXPECT_EQ(dark(painted), dark(panel)) << kSkins[skin].caption << ": footer " << painted.name().toStdString()
                                              << " under a bar of " << panel.name().toStdString();
        // The strongest pixel of the link's text against the footer.
        const QImage text = link->grab().toImage();
        double best = 1;
        for (int y = 0; y < text.height(); ++y)
            for (int x = 0; x < text.width(); ++x) best = std::max(best, contrastRatio(text.pixelColor(x, y), painted));
        EXPECT_GE(best, 4.5) << kSkins[skin].caption << ": the links do not read on the footer";
    }
}

// The colour a grab shows most, and how well its strongest pixel reads on it.
struct Ink {
    QColor fill;
    double contrast = 1;
};
Ink InkOf(const QImage& image) {
    std::map<QRgb, int> count;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++count[image.pixel(x, y)];
    Ink ink;
    int most = 0;
    for (const auto& [rgb, n] : count)
        if (n > most) {
            most = n;
            ink.fill = QColor(rgb);
        }
    for (const auto& [rgb, n] : count) ink.contrast = std::max(ink.contrast, contrastRatio(QColor(rgb), ink.fill));
    return ink;
}

// The Home panels' show buttons read in every skin, pressed or not.
TEST_F(Bar, TheShowButtonsReadInEachSkin) {
    TelvoBar& bar = Started();
    bar.resize(330, 760);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    auto* calendar = bar.findChild<QToolButton*>("btnShowCalendar");
    auto* events = bar.findChild<QToolButton*>("btnShowEvents");
    ASSERT_TRUE(calendar && events);
    events->setChecked(false);
    for (int skin = 0; skin < static_cast<int>(kSkins.size()); ++skin) {
        bar.SetSkin(skin);
        QApplication::processEvents();
        // As the bar shows them, on the strip's gradient: inside the edges.
        auto shot = [&](QToolButton* b) {
            return bar.grab(QRect(b->mapTo(&bar, QPoint()), b->size()).adjusted(3, 3, -3, -3)).toImage();
        };
        for (QToolButton* b : {calendar, events}) {
            const Ink ink = InkOf(shot(b));
            EXPECT_GE(ink.contrast, 4.5) << kSkins[skin].caption << ": " << b->objectName().toStdString()
                                         << (b->isChecked() ? " (down)" : " (up)") << " on "
                                         << ink.fill.name().toStdString();
        }
        // The pressed one stands apart from the one that is not.
        EXPECT_NE(InkOf(shot(calendar)).fill, InkOf(shot(events)).fill) << kSkins[skin].caption;
    }
    events->setChecked(true);
}

// Every icon of the bar's tool bar stands out from its skin's tool bar, as
// the bar shows it.
TEST_F(Bar, TheToolBarIconsShowInEachSkin) {
    TelvoBar& bar = Started();
    bar.resize(330, 760);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    auto* mainBar = bar.findChild<ToolBar*>("MainBar");
    ASSERT_NE(mainBar, nullptr);
    // Wide enough that no button hides behind the overflow.
    bar.WideNarrow();
    QApplication::processEvents();
    std::vector<QToolButton*> buttons;
    for (QToolButton* b : mainBar->findChildren<QToolButton*>())
        if (b->defaultAction() && b->isVisible()) buttons.push_back(b);
    ASSERT_GE(buttons.size(), 10u);
    for (int skin = 0; skin < static_cast<int>(kSkins.size()); ++skin) {
        bar.SetSkin(skin);
        QApplication::processEvents();
        for (QToolButton* b : buttons) {
            // The icon's square on the bar's own paint, against the bar under it.
            const QRect icon(b->mapTo(&bar, b->rect().center() - QPoint(7, 7)), QSize(15, 15));
            const Ink ink = InkOf(bar.grab(icon.adjusted(-4, -4, 4, 4)).toImage());
            EXPECT_GE(ink.contrast, 3.0) << kSkins[skin].caption << ": \"" << b->defaultAction()->text().toStdString()
                                         << "\" on " << ink.fill.name().toStdString();
        }
    }
}

TEST_F(Bar, SnipThatCannotStartSaysSo) {
    TelvoBar& bar = Started();
    launcher->result = false;
    messages.clear();
    bar.ActionNamed("Snip")->trigger();
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].target, platform::ProgramFolder() + "telvosnip");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "TelvoSnip could not be started.");
    launcher->result = true;
    bar.ActionNamed("Snip")->trigger();
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(Bar, ClockClickOpensTheDateAndTimeSettingsOrSaysItCannot) {
    TelvoBar& bar = Started();
    auto* clock = bar.findChild<QLabel*>("RzClockStatus1");
    ASSERT_NE(clock, nullptr);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (root + "bin").c_str(), 1);  // no settings program
    QTest::mouseClick(clock, Qt::LeftButton);
    EXPECT_TRUE(launcher->calls.empty());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "The date and time settings could not be opened.");

    Write(root + "bin/gnome-control-center", "#!/bin/sh\n");
    std::filesystem::permissions(root + "bin/gnome-control-center", std::filesystem::perms::owner_all);
    QTest::mouseClick(clock, Qt::LeftButton);
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].target, root + "bin/gnome-control-center");
    EXPECT_EQ(launcher->calls[0].args, std::vector<std::string>{"datetime"});
}

TEST_F(Bar, SizeableFrameDragsTheLeftEdgeAndTakesEffectAtTheNextStart) {
    auto dragLeftEdge = [](TelvoBar& bar, int by) {
        bar.show();
        QApplication::processEvents();
        const int right = bar.x() + bar.width();
        QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(1, 200));
        QTest::mouseMove(&bar, QPoint(1 - by, 200));
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(1 - by, 200));
        return right;
    };
    {
        TelvoBar& bar = Started();
        EXPECT_EQ(bar.frameShadow(), QFrame::Sunken);
        const int before = bar.width();
        const int right = dragLeftEdge(bar, 100);
        EXPECT_EQ(bar.width(), before + 100);
        EXPECT_EQ(bar.x() + bar.width(), right);  // the right edge stays put
        dragLeftEdge(bar, -5000);                 // never below the minimum
        EXPECT_EQ(bar.width(), 330);
        bar.Data().TableSettings.Edit();
        bar.Data().TableSettings.SetBoolean("Sizeable", false);
        bar.Data().TableSettings.Post();
        program->Shutdown();
    }
    TelvoBar& bar = Started();
    EXPECT_EQ(bar.frameShape(), QFrame::NoFrame);
    const int before = bar.width();
    dragLeftEdge(bar, 100);
    EXPECT_EQ(bar.width(), before);
}

TEST_F(Bar, PagesManagerAndLayoutSurviveARestart) {
    {
        TelvoBar& bar = Started();
        AddGadgetsWindow* manager = bar.Manager();
        ASSERT_NE(manager, nullptr);
        manager->NewPage("   ");
        EXPECT_EQ(bar.Pages()->groupCount(), 1);
        manager->NewPage("  Work  ");
        ASSERT_EQ(bar.Pages()->groupCount(), 2);
        EXPECT_EQ(bar.Pages()->activeGroup(), 1);
        manager->CatalogueClick(1, 1);  // a description cell adds nothing
        manager->CatalogueClick(1, 0);  // Keys
        manager->CatalogueClick(1, 0);
        AnswerNextDialog([](QDialog* d) { d->reject(); });  // the feed's address: none yet
        manager->CatalogueClick(3, 0);                        // RSS Feed
        bar.Pages()->setActiveGroup(0);
        bar.DeleteActivePage();
        EXPECT_EQ(messages.back(), "You cannot delete the 1st page. Please select another page to delete");
        // Taller than the calendar panel's least (its navigator's month).
        bar.HomeBar()->setControlHeight(0, 260);
        program->Shutdown();
    }
    const std::string layout = Read(telvo + "telvoLayout.ini");
    EXPECT_NE(layout.find("Caption=  Work  \r\nGroupCount=3\r\n"), std::string::npos) << layout;
    EXPECT_NE(layout.find("RefreshTime=60"), std::string::npos);
    // The manager's own record of the page bar, in the program folder.
    const std::string apps = Read(programFolder + "telvoApps.ini");
    EXPECT_NE(apps.find("[Group1]\r\nCaption=  Work  \r\nGroupCount=3\r\nGroup0=Keys\r\nGroup1=Keys\r\n"
                        "Group2=RSS Feed\r\n"),
              std::string::npos)
        << apps;
    {
        TelvoBar& bar = Started();
        ASSERT_EQ(bar.Pages()->groupCount(), 2);
        EXPECT_EQ(bar.Pages()->groupCaption(1), "Work");  // ini values read trimmed
        EXPECT_EQ(bar.HomeBar()->controlHeight(0), 260);
        bar.Pages()->setActiveGroup(1);
        bar.DeleteActivePage();
        EXPECT_EQ(bar.Pages()->groupCount(), 1);
        program->Shutdown();
    }
    // The deleted page is gone from the layout.
    EXPECT_EQ(Read(telvo + "telvoLayout.ini").find("Work"), std::string::npos);
}

// The bar's own files that are there but cannot be read at start (no
// permission, another user's as after a run with sudo): the page layout,
// the bar's "telvo.ini" and the registry store are named at start with the
// system's reason, and nothing of the run writes over them, though the
// user adds a page and picks a skin (which says it could not be saved).
// Readable again, they give the pages and the skin they held.
TEST_F(Bar, FilesTheStartCannotReadAreToldAndNoneIsWrittenOver) {
    const std::string user = root + "user/";
    options.bar.userFolder = user;
    {
        TelvoBar& bar = Started();
        bar.Manager()->NewPage("Work");
        bar.ChooseSkin(4);
        program->Shutdown();
    }
    const std::vector<std::string> files{user + "telvoLayout.ini", user + "telvo.ini", telvo + "registry.ini"};
    const telvo::test::WithoutReadingAnyFile unreadable;
    if (!unreadable.Skipped().empty()) GTEST_SKIP() << unreadable.Skipped();
    for (const bool anotherUsers : {false, true}) {
        SCOPED_TRACE(anotherUsers ? "another user's" : "no read permission");
        std::map<std::string, std::pair<std::string, ino_t>> before;
        for (const std::string& f : files) {
            struct stat st {};
            ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
            before[f] = {Read(f), st.st_ino};
            if (anotherUsers) {
                ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
                ::chmod(f.c_str(), 0600);
            } else {
                ::chmod(f.c_str(), 0);
            }
        }
        messages.clear();
        {
            TelvoBar& bar = Started();
            for (const std::string& f : files) {
                const bool told = std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
                    return m.find(f) != std::string::npos && m.find(std::strerror(EACCES)) != std::string::npos;
                });
                EXPECT_TRUE(told) << f;
            }
            EXPECT_EQ(bar.Pages()->groupCount(), 1);
            messages.clear();
            bar.Manager()->NewPage("Other");
            bar.ChooseSkin(9);
            const std::string said = messages.empty() ? std::string() : messages.back();
            EXPECT_EQ(said.rfind("Could not open " + user + "telvo.ini", 0), 0u) << said;
            program->Shutdown();
        }
        for (const std::string& f : files) {
            ASSERT_EQ(::chown(f.c_str(), ::geteuid(), ::getegid()), 0);
            ::chmod(f.c_str(), 0600);
            struct stat st {};
            ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
            EXPECT_EQ(Read(f), before[f].first) << f;
            EXPECT_EQ(st.st_ino, before[f].second) << f;
        }
    }
    messages.clear();
    TelvoBar& bar = Started();
    ASSERT_EQ(bar.Pages()->groupCount(), 2);
    EXPECT_EQ(bar.Pages()->groupCaption(1), "Work");
    EXPECT_EQ(bar.SkinIndex(), 4);
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// The bar's files kept in a dotfiles folder behind links (the page layout,
// the preferences, the registry store): written through, the links kept,
// also when their files are not there yet. Once that folder is moved away,
// the start says what it cannot save and the end says, in one box, only
// what the start did not say; the links stay as the user made them.
TEST_F(Bar, SettingsBehindLinksAreWrittenThroughAndAFolderGoneIsSaidOnce) {
    const std::string dots = root + "dots/";
    fs::create_directories(dots);
    fs::create_directories(telvo);
    const std::map<std::string, std::string> links = {{telvo + kLayoutFile, dots + kLayoutFile},
                                                      {telvo + "User.bin", "../../dots/User.bin"},
                                                      {telvo + "registry.ini", dots + "registry.ini"}};
    for (const auto& [link, text] : links) fs::create_symlink(text, link);
    auto linksKept = [&] {
        for (const auto& [link, text] : links) {
            EXPECT_TRUE(fs::is_symlink(link)) << link;
            EXPECT_EQ(fs::read_symlink(link).string(), text) << link;
        }
    };
    {
        TelvoBar& bar = Started();
        bar.Manager()->NewPage("Work");
        messages.clear();
        program->Shutdown();
        EXPECT_TRUE(messages.empty()) << messages.front();
    }
    linksKept();
    EXPECT_NE(Read(dots + kLayoutFile).find("Caption=Work\r\n"), std::string::npos) << Read(dots + kLayoutFile);
    EXPECT_FALSE(Read(dots + "User.bin").empty());
    EXPECT_NE(Read(dots + "registry.ini").find("StartAt"), std::string::npos);

    fs::rename(dots, root + "moved");
    messages.clear();
    {
        TelvoBar& bar = Started();
        EXPECT_EQ(bar.Pages()->groupCount(), 1);
        // The preferences and the registry store, said at start.
        EXPECT_EQ(messages.size(), 2u);
        for (const char* name : {"User.bin", "registry.ini"}) {
            const std::string missing = "\"" + telvo + name + "\": it is a link to ";
            EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                    [&](const std::string& m) { return m.find(missing) != std::string::npos; }))
                << name;
        }
        messages.clear();
        bar.Manager()->NewPage("Other");
        program->Shutdown();
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Cannot write \"" + telvo + kLayoutFile + "\": it is a link to \"" + dots + kLayoutFile +
                               "\", whose folder is missing");
    linksKept();
    EXPECT_FALSE(fs::exists(dots));
}

// An installed program folder the user cannot write: the manager's record
// of the page bar is not kept, and says nothing; the pages still reach the
// layout. (A folder where the file should be stands in for a read-only
// folder, which does not stop root.)
TEST_F(Bar, AProgramFolderThatCannotBeWrittenLosesNothingElse) {
    fs::create_directories(programFolder + "telvoApps.ini/in-the-way");
    const std::string apps = Read(programFolder + "Apps.bin");
    {
        TelvoBar& bar = Started();
        messages.clear();
        bar.Manager()->NewPage("Work");
        bar.Manager()->CatalogueClick(1, 0);  // Keys
        bar.Manager()->show();
        bar.Manager()->close();
        program->Shutdown();
    }
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(fs::is_directory(programFolder + "telvoApps.ini"));
    const std::string layout = Read(telvo + "telvoLayout.ini");
    EXPECT_NE(layout.find("Caption=Work\r\nGroupCount=1\r\n"), std::string::npos) << layout;
    TelvoBar& bar = Started();
    ASSERT_EQ(bar.Pages()->groupCount(), 2);
    EXPECT_EQ(bar.Pages()->groupCaption(1), "Work");
    EXPECT_EQ(Read(programFolder + "Apps.bin"), apps);
}

TEST_F(Bar, AFloatingHomePanelDocksBackWhenItsHostCloses) {
    TelvoBar& bar = Started();
    bar.FloatHomePanel(0);
    TelvoHost* host = bar.HostOf(0);
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(bar.HomeBar()->groupVisible(0));
    EXPECT_FALSE(bar.ShowButton(0)->isVisible());
    host->setGeometry(40, 50, 300, 200);
    const Layout l = bar.CurrentLayout();
    EXPECT_TRUE(l.pages[0].gadgets[0].emptyContainer);
    EXPECT_EQ(l.pages[0].gadgets[0].floatRect, (FloatRect{50, 40, 200, 300}));
    host->close();
    EXPECT_EQ(bar.HostOf(0), nullptr);
    EXPECT_TRUE(bar.HomeBar()->groupVisible(0));
    EXPECT_TRUE(bar.ShowButton(0)->isVisible());
    QPointer<TelvoHost> gone(host);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    // The float button twice: out and back.
    bar.FloatHomePanel(1);
    bar.FloatHomePanel(1);
    EXPECT_EQ(bar.HostOf(1), nullptr);
    EXPECT_TRUE(bar.HomeBar()->groupVisible(1));
    // A host still up at the end is docked before the bar goes.
    bar.FloatHomePanel(2);
    program->Shutdown();
    EXPECT_NE(Read(telvo + "telvoLayout.ini").find("Caption=Tasks\r\nFloating=1\r\n"), std::string::npos);
}

TEST_F(Bar, AFloatingGadgetWaitsForTheFirstSlideInAndDocksBack) {
    Write(telvo + "telvoLayout.ini",
          "[Layout]\r\nGroupCount=2\r\n\r\n[Group0]\r\nCaption=Home\r\nGroupCount=4\r\n\r\n"
          "[Group1]\r\nCaption=Work\r\nGroupCount=2\r\n\r\n"
          "[Group1Sub0]\r\nCaption=Notes\r\nHeight=150\r\nPath=/n\r\nBasePath=/n\r\nViewStyle=0\r\n"
          "Floating=1\r\nFloatTop=30\r\nFloatLeft=40\r\nFloatHeight=250\r\nFloatWidth=200\r\nVisible=True\r\n\r\n"
          "[Group1Sub1]\r\nCaption=Keys\r\nHeight=150\r\nPath=/k\r\nBasePath=/k\r\nViewStyle=0\r\n"
          "Floating=1\r\nFloatTop=100\r\nFloatLeft=120\r\nFloatHeight=300\r\nFloatWidth=310\r\nVisible=True\r\n\r\n");
    TelvoBar& bar = Started();
    auto* work = qobject_cast<NavStack*>(bar.Pages()->groupControl(1));
    ASSERT_NE(work, nullptr);
    TelvoHost* notes = bar.GadgetHost(1, 0);
    ASSERT_NE(notes, nullptr);
    ASSERT_NE(bar.GadgetHost(1, 1), nullptr);
    EXPECT_EQ(notes->geometry(), QRect(40, 30, 200, 250));
    EXPECT_FALSE(work->groupVisible(0));
    ASSERT_NE(notes->findChild<gadgets::Gadget*>("frmNotes"), nullptr);

    notes->close();
    EXPECT_EQ(bar.GadgetHost(1, 0), nullptr);
    EXPECT_TRUE(work->groupVisible(0));
    EXPECT_NE(work->groupControl(0)->findChild<gadgets::Gadget*>("frmNotes"), nullptr);
    program->Shutdown();
    const std::string layout = Read(telvo + "telvoLayout.ini");
    // Docked by the user: stored docked; still floating at the end: kept.
    EXPECT_NE(layout.find("Caption=Notes\r\nHeight=150\r\nPath=/n\r\nBasePath=/n\r\nViewStyle=0\r\nFloating=0\r\n"
                          "Visible=True\r\n"),
              std::string::npos)
        << layout;
    EXPECT_NE(layout.find("Floating=1\r\nFloatTop=100\r\nFloatLeft=120\r\nFloatHeight=300\r\nFloatWidth=310\r\n"),
              std::string::npos)
        << layout;
}

TEST_F(Bar, SearchEncodesKeywordsAndRefusesOtherSchemes) {
    TelvoBar& bar = Started();
    bar.Keywords()->setText("qt & widgets");
    bar.RunSearch();
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].target, "https://www.google.com/search?q=qt%20%26%20widgets");
    TMemData& se = program->Data()->TableSE;
    se.Edit();
    se.SetString("url", "file:///etc/passwd?%s");
    se.Post();
    bar.RunSearch();
    EXPECT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(messages.back(), "This search engine address cannot be opened");
}

TEST_F(Bar, SearchEngineListEditor) {
    TelvoBar& bar = Started();
    TMemData& se = program->Data()->TableSE;
    EditUrlDialog d(se, &bar);
    const int width = d.width();
    d.SetEditing(true);
    EXPECT_EQ(d.width(), 500);
    EXPECT_FALSE(d.Grid()->isColumnHidden(2));
    d.SetEditing(false);
    EXPECT_EQ(d.width(), width);
    EXPECT_TRUE(d.Grid()->isColumnHidden(2));
    // Sorted by name: pick "Bing".
    int bing = -1;
    for (int r = 0; r < d.Grid()->rowCount(); ++r)
        if (d.Grid()->item(r, 1)->text() == "Bing") bing = r;
    ASSERT_GE(bing, 0);
    d.Choose(bing);
    EXPECT_EQ(se.AsString("SearchEngine"), "Bing");
    // A long or non-web address is refused and the stored one stays.
    d.Grid()->item(bing, 2)->setText(QString("https://x.example/?q=%s&") + QString(90, 'a'));
    EXPECT_NE(messages.back().find("100"), std::string::npos);
    d.Choose(bing);
    EXPECT_EQ(se.AsString("url"), "https://www.bing.com/search?q=%s");
    d.Grid()->item(bing, 2)->setText("https://b.example/?q=%s");
    d.Choose(bing);
    EXPECT_EQ(se.AsString("url"), "https://b.example/?q=%s");
}

// Each row shows its engine's stored name and address; edited beside the
// bar at the screen edge, the window stays on the screen and the addresses
// get the room the names do not need.
TEST_F(Bar, SearchEngineListShowsTheStoredEnginesAndFitsAtTheEdge) {
    TelvoBar& bar = Started();
    TMemData& se = program->Data()->TableSE;
    EditUrlDialog d(se, &bar);
    QTableWidget* g = d.Grid();
    ASSERT_EQ(g->rowCount(), se.RecordCount());
    ASSERT_GE(g->rowCount(), 5);
    QString previous;
    for (int r = 0; r < g->rowCount(); ++r) {
        se.MoveTo(g->item(r, 1)->data(Qt::UserRole).toInt());
        EXPECT_EQ(g->item(r, 1)->text().toStdString(), se.AsString("SearchEngine")) << r;
        EXPECT_EQ(g->item(r, 2)->text().toStdString(), se.AsString("url")) << r;
        EXPECT_FALSE(g->item(r, 1)->text().isEmpty()) << r;
        EXPECT_LE(previous.compare(g->item(r, 1)->text(), Qt::CaseInsensitive), 0) << "sorted by name";
        previous = g->item(r, 1)->text();
    }

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    d.move(area.right() + 1 - 326, area.top());
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.SetEditing(true);
    QApplication::processEvents();
    EXPECT_TRUE(area.contains(d.frameGeometry())) << d.frameGeometry().x() << " + " << d.frameGeometry().width();
    const QAbstractItemView* view = g;  // the column hints are public here
    const int shown = g->columnWidth(0) + g->columnWidth(1) + g->columnWidth(2);
    EXPECT_LE(shown, g->viewport()->width());
    EXPECT_GE(g->columnWidth(2), view->sizeHintForColumn(2)) << "an address is cut off";
    EXPECT_LE(g->columnWidth(1), std::max(view->sizeHintForColumn(1), g->horizontalHeader()->sectionSizeHint(1)))
        << "the names keep room they do not use";
    d.SetEditing(false);
    EXPECT_TRUE(g->isColumnHidden(2));
    EXPECT_EQ(g->columnWidth(0) + g->columnWidth(1), g->viewport()->width()) << "the names fill the list";
}

// The bar's menus open whole on the screen, beside the pointer.
TEST_F(Bar, MenusAtTheScreenEdgeShowWhole) {
    TelvoBar& bar = Started();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    bar.setGeometry(area.right() + 1 - 330, area.top(), 330, area.height());
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    for (const QPoint pointer : {area.bottomRight() - QPoint(2, 2), QPoint(area.right() - 2, area.top() + 20)}) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, bar.mapFromGlobal(pointer), pointer);
        QApplication::sendEvent(&bar, &event);
        QMenu* menu = bar.ContextMenu();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        EXPECT_TRUE(area.contains(menu->geometry())) << menu->geometry().x() << "," << menu->geometry().y();
        EXPECT_FALSE(menu->geometry().contains(pointer));
        menu->hide();
    }
}

TEST_F(Bar, AppearanceThemesAndTransparency) {
    TelvoBar& bar = Started();
    const std::string themes = telvo + "Themes";
    ASSERT_TRUE(fs::exists(themes + "/basic.thm"));  // the seeds ship
    // With a skin loaded its content and border colours win: pick without.
    skinController().clear();
    bar.ApplyColors();
    AppearanceDialog d(&bar, &bar);
    EXPECT_FALSE(d.Gradient()->isChecked());
    d.SetPicker([](const QColor&) { return std::optional<QColor>(QColor(10, 20, 30)); });
    d.PickBody();
    EXPECT_EQ(bar.Colors().background, RGB(10, 20, 30));
    d.SetPicker([](const QColor&) { return std::nullopt; });
    d.PickFont();
    EXPECT_EQ(bar.Colors().background, RGB(10, 20, 30));

    const std::string mine = themes + "/mine.thm";
    EXPECT_TRUE(d.SaveTheme(mine, [] { return true; }));
    const std::string saved = Read(mine);
    d.LoadTheme(themes + "/Basic.THM");
    EXPECT_EQ(bar.Colors().background, RGB(127, 127, 127));
    EXPECT_FALSE(d.SaveTheme(mine, [] { return false; }));  // Cancel on "File Exists" skips
    EXPECT_EQ(Read(mine), saved);
    d.LoadTheme(mine);
    EXPECT_EQ(bar.Colors().background, RGB(10, 20, 30));

    d.Transparency()->setValue(9);
    EXPECT_NEAR(bar.windowOpacity(), 232 / 255.0, 0.01);
    d.Transparency()->setValue(0);
    EXPECT_EQ(bar.windowOpacity(), 1.0);

    ThemesDialog list(&d, themes, &d);
    EXPECT_GE(list.Files()->count(), 5);
    list.Files()->setCurrentRow(0);
    list.DeleteSelected([] { return false; });
    EXPECT_GE(list.Files()->count(), 5);
}

// A theme chosen over the skin colours the whole bar (body, header, strip and
// footer) and is what the next start shows; choosing a skin again brings the
// skin's colours back, also after a restart.
TEST_F(Bar, AThemeColoursTheWholeBarAndSurvivesARestart) {
    const QColor body(255, 240, 208), font(76, 64, 36), header(175, 119, 74);  // Sand
    auto painted = [](QWidget* w) { return w->grab().toImage().pixelColor(w->width() - 3, w->height() - 3); };
    auto looksSand = [&](TelvoBar& bar) {
        bar.resize(330, 760);
        bar.show();
        QApplication::processEvents();
        EXPECT_EQ(bar.Style().panel, body);
        EXPECT_EQ(bar.Style().font, font);
        EXPECT_EQ(bar.Style().headerStart, header);
        EXPECT_EQ(painted(bar.findChild<QWidget*>("dgEventsControl")), body);
        EXPECT_EQ(painted(bar.findChild<QWidget*>("header0")), bar.Style().headerStop);
        // The header's caption, as painted, reads on the header.
        QWidget* events = bar.findChild<QWidget*>("header1");
        const QRect words = events->findChild<QLabel*>("lblHeadEvents")->geometry();
        const QImage shot = events->grab(words).toImage();
        const QColor ground = events->grab().toImage().pixelColor(1, 1);
        double best = 1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) best = std::max(best, contrastRatio(shot.pixelColor(x, y), ground));
        EXPECT_GE(best, 4.5) << ground.name().toStdString();
        const QColor footer = painted(bar.findChild<QWidget*>("PanelBottom"));
        EXPECT_EQ(footer, bar.Style().footer);
        EXPECT_EQ(footer, ToQColor(GradientColor(FromQColor(header), kWhite, 10, 6)));
        // The strip runs down to the header colour, not to the skin's border.
        const QColor strip = painted(bar.findChild<QWidget*>("xpPanel2"));
        EXPECT_LE(std::abs(strip.red() - header.red()) + std::abs(strip.green() - header.green()) +
                      std::abs(strip.blue() - header.blue()),
                  12)
            << strip.name().toStdString();
    };
    {
        TelvoBar& bar = Started();
        ASSERT_EQ(bar.SkinIndex(), 6);
        const QColor skinPanel = bar.Style().panel;
        ASSERT_NE(skinPanel, body);
        AnswerNextDialog([this](QDialog* d) {
            auto* appearance = qobject_cast<AppearanceDialog*>(d);
            ASSERT_NE(appearance, nullptr);
            appearance->LoadTheme(telvo + "Themes/Sand.thm");
            d->accept();
        });
        bar.ShowAppearance();
        EXPECT_TRUE(bar.Colors().own);
        looksSand(bar);
        program->Shutdown();
    }
    {
        TelvoBar& bar = Started();
        EXPECT_EQ(bar.SkinIndex(), 6);
        looksSand(bar);
        // The skin menu's entry for the skin in use: its colours again.
        QAction* lilian = nullptr;
        for (QAction* a : bar.SkinMenu()->actions())
            if (a->data().toInt() == 6) lilian = a;
        ASSERT_NE(lilian, nullptr);
        lilian->trigger();
        EXPECT_FALSE(bar.Colors().own);
        EXPECT_NE(bar.Style().panel, body);
        program->Shutdown();
    }
    TelvoBar& bar = Started();
    EXPECT_FALSE(bar.Colors().own);
    EXPECT_NE(bar.Style().panel, body);
}

// The theme list's Enter takes the theme and closes; it never deletes.
TEST_F(Bar, TheThemeListClosesOnEnterAndDeletesOnlyWhenAsked) {
    TelvoBar& bar = Started();
    AppearanceDialog d(&bar, &bar);
    ThemesDialog list(&d, telvo + "Themes", &d);
    auto* close = list.findChild<QPushButton*>("btnClose");
    auto* del = list.findChild<QPushButton*>("btnDelete");
    ASSERT_TRUE(close && del);
    EXPECT_TRUE(close->isDefault());
    EXPECT_FALSE(del->autoDefault());
    auto onDisk = [this] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(telvo + "Themes")) n += e.path().extension() == ".thm";
        return n;
    };
    const int themes = onDisk();
    ASSERT_EQ(list.Files()->count(), themes);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.Files()->setFocus();
    list.Files()->setCurrentRow(0);
    QSignalSpy accepted(&list, &QDialog::accepted);
    QTest::keyClick(list.Files(), Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(onDisk(), themes);
}

TEST_F(Bar, DataFolderDialogCreatesOpensAndRemembers) {
    TelvoBar& bar = Started();
    const std::string ini = telvo + "telvo.ini";
    const std::string other = root + "usb/Telvo/";
    fs::create_directories(other);
    {
        DataFolderDialog d(&bar, ini, &bar);
        EXPECT_FALSE(bar.Edge().CanSlideOut());
        ASSERT_EQ(d.List()->count(), 1);
        EXPECT_EQ(d.Status()->text(), "This is a valid Telvo folder");
        EXPECT_TRUE(d.OpenButton()->isEnabled());
        d.AddFolder(other);
        EXPECT_EQ(d.Status()->text(), "This is not a valid Telvo folder");
        EXPECT_TRUE(d.CreateButton()->isEnabled());
        EXPECT_FALSE(d.OpenButton()->isEnabled());
        QSignalSpy ended(&d, &DataFolderDialog::runFinished);
        EXPECT_TRUE(d.OpenFolder(true));  // "Create and open"
        ASSERT_TRUE(ended.wait(120000));
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(bar.Edge().CanSlideOut());
    EXPECT_EQ(TelvoFolder(), other);
    EXPECT_TRUE(fs::exists(other + "Data/events.dbf"));
    {
        DataFolderDialog d(&bar, ini, &bar);
        EXPECT_EQ(d.List()->itemText(0).toStdString(), other);  // listed first now
        QSignalSpy ended(&d, &DataFolderDialog::runFinished);
        d.SelectOriginal();
        ASSERT_TRUE(ended.wait(120000));
        EXPECT_EQ(TelvoFolder(), telvo);
    }
    TIniFile file(ini);
    EXPECT_EQ(file.ReadString("TelvoOpened", "TheID0", ""), other);
}

// A chosen folder is checked, and upgraded when older, with the dialog's
// commands off: a second click while the run asks starts no other selection
// inside it. An upgraded folder is opened and the dialog closes; a newer one is
// refused, and the run stays on its folder and ends through its shutdown.
TEST_F(Bar, DataFolderCheckRunsWithTheDialogsCommandsOff) {
    TelvoBar& bar = Started();
    struct Case {
        std::string version;
        std::vector<std::string> told;  // beginnings of the boxes, in order
        bool opened;
    } cases[] = {
        {"2009.1", {"Telvo has detected that the version of the data", "Telvo has been upgraded "}, true},
        {"2999.1", {"You cannot open this Telvo", "Telvo cannot load data and will now terminate"}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string other = root + "usb" + std::to_string(n++) + "/Telvo/";
        fs::create_directories(other);
        fs::copy(telvo + "Data", other + "Data", fs::copy_options::recursive);
        WriteDataVersion(other, c.version);
        DataFolderDialog d(&bar, telvo + "telvo.ini", &bar);
        d.show();
        d.AddFolder(other);
        ASSERT_TRUE(d.OpenButton()->isEnabled());

        std::vector<std::string> seen;
        int enabledWhileAsked = 0;
        bool secondStarted = false;
        platform::setMessageHook([&](const platform::MessageRequest& r) {
            seen.push_back(r.text);
            for (QWidget* w : d.findChildren<QPushButton*>()) enabledWhileAsked += w->isEnabled();
            enabledWhileAsked += d.List()->isEnabled();
            if (seen.size() == 1) {  // the second click, and the same asked directly
                d.OpenButton()->click();
                secondStarted = d.OpenFolder(true);
            }
            return r.kind == platform::MessageKind::Confirmation ? platform::MessageAnswer::Yes
                                                                  : platform::MessageAnswer::Ok;
        });
        QSignalSpy closing(&bar, &TelvoBar::closeRequested);
        QSignalSpy closed(&d, &QDialog::finished);
        d.OpenButton()->click();
        if (closed.isEmpty()) {
            ASSERT_TRUE(closed.wait(120000)) << c.version;
        }

        ASSERT_EQ(seen.size(), c.told.size()) << c.version;
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].rfind(c.told[i], 0), 0u) << seen[i];
        EXPECT_EQ(enabledWhileAsked, 0) << c.version;
        EXPECT_FALSE(secondStarted) << c.version;
        EXPECT_EQ(closed.count(), 1);
        EXPECT_EQ(d.result(), c.opened ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(closing.count(), c.opened ? 0 : 1);
        EXPECT_EQ(TelvoFolder(), c.opened ? other : telvo);
        if (c.opened) {
            EXPECT_EQ(ReadDataVersion(other), TfrmUpgrade().programVersion);
        }
        EXPECT_TRUE(bar.Data().TableEvents.Active());
        // Once the run is over the commands are back.
        EXPECT_TRUE(d.OpenButton()->isEnabled());
        telvo = TelvoFolder();
    }
}

// A tmpfs of the test's own; gone with the test.
class OwnMount {
public:
    OwnMount(std::string path, const char* options) : path_(std::move(path)) {
        fs::create_directories(path_);
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options) == 0;
        EXPECT_TRUE(mounted_) << path_ << ": " << std::strerror(errno);
    }
    ~OwnMount() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    void MakeReadOnly() {
        EXPECT_EQ(::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    bool mounted_ = false;
};

// Read-only and full media are mounts of the test's own: the test runs
// again in a mount namespace of its own (a user namespace too when not
// root), where it mounts them.
TEST_F(Bar, AFolderOnAReadOnlyOrFullMediumIsRefusedWithItsReasonAndTheFolderInUseStays) {
    if (!std::getenv("TELVO_TEST_OWN_MOUNTS")) {
        QStringList ns{"--mount", "--propagation", "private"};
        if (::getuid() != 0) ns << "--map-root-user";
        QProcess probe;
        probe.start("unshare", ns + QStringList{"true"});
        if (!probe.waitForFinished(-1) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            GTEST_SKIP() << "no mount namespace here: " << probe.readAllStandardError().toStdString();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TELVO_TEST_OWN_MOUNTS", "1");
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start("unshare", ns + QStringList{QFile::symLinkTarget("/proc/self/exe"),
                                              QString("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
        ASSERT_TRUE(run.waitForFinished(-1));
        const std::string output = run.readAll().toStdString();
        EXPECT_EQ(run.exitCode(), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    TelvoBar& bar = Started();
    TDM& dm = bar.Data();
    OwnMount ro(root + "ro", "size=4m");
    OwnMount full(root + "full", "size=2m");
    // A Telvo folder at the medium's top (its lock file lies beside it, off
    // the medium), one inside it, and an empty folder.
    fs::copy(telvo, ro.Path(), fs::copy_options::recursive);
    fs::copy(telvo, ro.Path() + "/Telvo", fs::copy_options::recursive);
    fs::create_directories(ro.Path() + "/empty");
    ro.MakeReadOnly();
    fs::create_directories(full.Path() + "/empty");
    {
        std::ofstream filler(full.Path() + "/filler", std::ios::binary);
        const std::string block(64 * 1024, '\0');
        while (filler.write(block.data(), std::streamsize(block.size()))) {
        }
    }
    struct Case {
        std::string folder;
        bool create;  // "Create and open", else "Open in telvo"
        int reason;
    };
    const Case cases[] = {
        {ro.Path() + "/", false, EROFS},
        {ro.Path() + "/Telvo/", false, EROFS},
        {ro.Path() + "/empty/", true, EROFS},
        {full.Path() + "/empty/", true, ENOSPC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        DataFolderDialog d(&bar, telvo + "telvo.ini", &bar);
        d.show();
        d.AddFolder(c.folder);
        ASSERT_EQ(c.create ? d.CreateButton()->isEnabled() : d.OpenButton()->isEnabled(), true);
        messages.clear();
        QSignalSpy closing(&bar, &TelvoBar::closeRequested);
        QSignalSpy ended(&d, &DataFolderDialog::runFinished);
        ASSERT_TRUE(d.OpenFolder(c.create));
        if (ended.isEmpty()) {
            ASSERT_TRUE(ended.wait(120000));
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(c.folder), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find(std::strerror(c.reason)), std::string::npos) << messages[0];
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(closing.count(), 0);
        // The folder in use goes on, its tables open for writing.
        EXPECT_EQ(TelvoFolder(), telvo);
        EXPECT_EQ(dm.TableSettings.AsString("TelvoDataPath"), telvo);
        EXPECT_NO_THROW({
            dm.AppendEvent();
            dm.TableEvents.Field("ID").SetString(c.folder);
            dm.PostEvent();
        });
        // A folder it could not make is left as it was, not half a Telvo folder.
        if (c.create) {
            EXPECT_TRUE(fs::is_empty(c.folder));
            EXPECT_EQ(d.Status()->text(), "This is not a valid Telvo folder");
        }
    }
}

TEST_F(Bar, AboutBox) {
    AboutBox box;
    EXPECT_EQ(box.Version()->text(), QString("Version : ") + ProgramVersion());
    EXPECT_EQ(box.Comments()->text(), "Linux (X11, XWayland)");
    EXPECT_EQ(box.windowTitle(), "About");
}

TEST_F(Bar, NewDocumentCopiesItsTemplate) {
    const std::string templates = root + "Templates";
    Write(templates + "/Letter.odt", "template bytes");
    platform::Registry reg(root + "reg.ini");
    reg.WriteString("Software\\Classes\\.lnk", "", "lnkfile");
    reg.WriteString("Software\\Classes\\.lnk\\ShellNew", "NullFile", "");
    reg.WriteString("Software\\Classes\\lnkfile", "", "Shortcut");
    reg.WriteString("Software\\Classes\\.xls", "", "Excel.Sheet");
    reg.WriteString("Software\\Classes\\Excel.Sheet", "", "Spreadsheet");
    reg.WriteString("Software\\Classes\\.abc", "", "abcfile");
    reg.WriteString("Software\\Classes\\abcfile", "", "No ShellNew");
    const auto types = ListDocumentTypes(templates, root + "reg.ini");
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0].extension, ".odt");
    EXPECT_EQ(types[1].extension, ".xls");
    EXPECT_EQ(types[1].description, "Spreadsheet");
    const std::string notes = root + "Notes";
    fs::create_directories(notes);
    EXPECT_TRUE(CreateDocument(types[0], notes, "New.odt"));
    EXPECT_EQ(Read(notes + "/New.odt"), "template bytes");
    EXPECT_FALSE(CreateDocument(types[0], notes, "New.odt"));  // exists
    EXPECT_FALSE(CreateDocument(types[1], notes, "New.xls"));  // no template: no empty file
    EXPECT_FALSE(fs::exists(notes + "/New.xls"));
    NewDocDialog d(types);
    EXPECT_EQ(d.List()->count(), 2);
    d.List()->setCurrentRow(1);
    EXPECT_EQ(d.Selected()->extension, ".xls");
}

TEST_F(Bar, ChoosePathHoldsTheBarAndApplies) {
    TelvoBar& bar = Started();
    bar.Edge().SetEdgeTimerEnabled(true);
    QString chosen;
    {
        ChoosePathDialog d(&bar, root + "reg.ini", &bar);
        EXPECT_FALSE(bar.Edge().EdgeTimer().enabled);
        EXPECT_FALSE(bar.Edge().CanSlideOut());
        d.FillSpecialFolders("Private");
        d.onApply = [&](const QString& f) { chosen = f; };
        d.SetFolder(QString::fromStdString(root));
        d.Apply();
    }
    EXPECT_EQ(chosen, QString::fromStdString(root).chopped(1));
    EXPECT_TRUE(bar.Edge().EdgeTimer().enabled);
    EXPECT_TRUE(bar.Edge().CanSlideOut());
}

TEST(DesktopEntry, TheBuildsEntryValidates) {
    const std::string entry = std::string(TELVO_TEST_PROGRAM_DIR) + "/telvo.desktop";
    ASSERT_TRUE(fs::exists(entry));
    if (!fs::exists("/usr/bin/desktop-file-validate")) GTEST_SKIP() << "desktop-file-utils missing";
    const std::string cmd = "/usr/bin/desktop-file-validate '" + entry + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_EQ(out, "");
}

}  // namespace bar_test
}  // namespace telvo::ui
