// The gadget kinds in the running bar: made by the manager and the layout,
// floating and docking, and each kind's commands against real folders; the
// feed gadgets with the real Feeds program and a loopback HTTP server.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QSpinBox>
#include <QTableWidget>
#include <QClipboard>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "bar_env.h"
#include "feedserver.h"
#include "organizer/datamodules.h"
#include "organizer/memdata.h"
#include "organizer/protect.h"
#include "organizer/ui/dialogs.h"
#include "organizer/ui/gadgets/applications.h"
#include "organizer/ui/gadgets/feed.h"
#include "organizer/ui/gadgets/feedcalendar.h"
#include "organizer/ui/gadgets/keys.h"
#include "organizer/ui/gadgets/notes.h"
#include "organizer/ui/gadgets/templates.h"
#include "organizer/ui/program.h"
#include "platform/ui/localeformat.h"
#include "platform/registry.h"
#include "platform/ui/bars.h"
#include "platform/ui/navbar.h"
#include "platform/ui/skins.h"
#include "platform/ui/statusbar.h"
#include "calendar/ui/control.h"

namespace telvo::ui {
namespace gadgets_test {

namespace fs = std::filesystem;
using namespace gadgets;

class Gadgets : public test::BarProfile {
protected:
    void SetUp() override {
        BarProfile::SetUp();
        if (const char* tmp = std::getenv("TMPDIR")) savedTmp_ = tmp;
        fs::create_directories(root + "tmp");
        setenv("TMPDIR", (root + "tmp").c_str(), 1);
        options.splash = false;
        options.bar.timers = false;  // tests drive the ticks
        // The page logic on the text browser; the web view has its own tests.
        FeedGadget::webPages = false;
        FolderGadget::askText = [this](QWidget*, const QString&, const QString&) -> std::optional<QString> {
            if (answers.empty()) return std::nullopt;
            QString a = answers.front();
            answers.erase(answers.begin());
            return a;
        };
    }
    void TearDown() override {
        program.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FolderGadget::askText = nullptr;
        FeedGadget::webPages = true;
        if (savedTmp_) setenv("TMPDIR", savedTmp_->c_str(), 1);
        else unsetenv("TMPDIR");
        BarProfile::TearDown();
    }
    TelvoBar& Started() {
        program = std::make_unique<TelvoProgram>(options);
        EXPECT_TRUE(program->Start());
        launcher->calls.clear();
        messages.clear();
        return *program->Bar();
    }
    // A page "Work" with one gadget of the kind; the gadget.
    template <typename T> T* Add(TelvoBar& bar, const char* kind) {
        if (bar.Pages()->groupCount() < 2) bar.Manager()->NewPage("Work");
        bar.Pages()->setActiveGroup(1);
        EXPECT_TRUE(bar.AddGadget(kind));
        NavStack* page = bar.PageBar(1);
        auto* g = dynamic_cast<T*>(bar.GadgetAt(1, page->groupCount() - 1));
        EXPECT_NE(g, nullptr) << kind;
        return g;
    }
    // The folder's entries are read by the model on its own thread.
    static void WaitForListing(FolderGadget* g, int count) {
        QFileSystemModel* m = g->Model();
        const QModelIndex folder = m->index(g->CurrentFolder());
        EXPECT_TRUE(QTest::qWaitFor([&] { return m->rowCount(folder) == count; }, 10000))
            << m->rowCount(folder) << " entries, not " << count;
    }
    std::vector<platform::RecordingLauncher::Call> Calls(const char* kind) const {
        std::vector<platform::RecordingLauncher::Call> out;
        for (const auto& c : launcher->calls)
            if (c.kind == kind) out.push_back(c);
        return out;
    }

    ProgramOptions options;
    std::unique_ptr<TelvoProgram> program;
    std::vector<QString> answers;

private:
    std::optional<std::string> savedTmp_;
};

// Presses a button of whatever modal dialog opens next.
void AnswerNextDialog(std::function<void(QDialog*)> answer) {
    QTimer::singleShot(0, [answer] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) answer(d);
    });
}

TEST_F(Gadgets, TheManagerOffersEveryKindOfTheList) {
    TelvoBar& bar = Started();
    QTableWidget* rows = bar.Manager()->Catalogue();
    ASSERT_EQ(rows->rowCount(), static_cast<int>(GadgetKinds().size()));
    for (int r = 0; r < rows->rowCount(); ++r)
        EXPECT_EQ(rows->item(r, 0)->text().toStdString(), GadgetKinds()[static_cast<size_t>(r)]->caption);
    for (const char* kind : {"Applications", "Keys", "Notes", "RSS Feed", "ICS Feed", "Templates"})
        ASSERT_NE(FindKind(kind), nullptr) << kind;
    EXPECT_EQ(FindKind("keys"), nullptr);  // captions compare exactly
}

// The manager loads "Apps.bin" at the start and writes it back whenever it
// closes; a table that did not read is never written over.
TEST_F(Gadgets, TheManagerWritesItsTableBackWhenItCloses) {
    const std::string apps = programFolder + "Apps.bin";
    const std::string shipped = Read(apps);
    {
        TelvoBar& bar = Started();
        const int rows = bar.Manager()->Apps().RecordCount();
        fs::remove(apps);
        bar.Manager()->show();
        bar.Manager()->close();
        ASSERT_TRUE(fs::exists(apps));
        TMemData back(bar.Manager()->Apps().Fields());
        back.Open();
        back.LoadFromFile(apps);
        EXPECT_EQ(back.RecordCount(), rows);
        program->Shutdown();
        program.reset();
    }
    {
        // Missing at the start: an empty table when the window closes.
        fs::remove(apps);
        TelvoBar& bar = Started();
        bar.Manager()->close();
        ASSERT_TRUE(fs::exists(apps));
        TMemData back(bar.Manager()->Apps().Fields());
        back.Open();
        back.LoadFromFile(apps);
        EXPECT_EQ(back.RecordCount(), 0);
        program->Shutdown();
        program.reset();
    }
    {
        const std::string broken = shipped.substr(0, shipped.size() / 3);
        Write(apps, broken);
        TelvoBar& bar = Started();
        bar.Manager()->show();
        bar.Manager()->close();
        EXPECT_EQ(Read(apps), broken);
        program->Shutdown();
    }
}

TEST_F(Gadgets, EveryKindFloatsAndDocks) {
    TelvoBar& bar = Started();
    for (const GadgetKind* kind : GadgetKinds()) {
        Gadget* g = Add<Gadget>(bar, kind->caption);
        ASSERT_NE(g, nullptr);
        const int group = bar.PageBar(1)->groupCount() - 1;
        QAction* dock = g->ToolAction("Dock/Undock Folder");
        ASSERT_NE(dock, nullptr) << kind->caption;
        dock->trigger();
        TelvoHost* host = bar.GadgetHost(1, group);
        ASSERT_NE(host, nullptr) << kind->caption;
        EXPECT_TRUE(host->isVisible());
        EXPECT_EQ(g->window(), host);
        EXPECT_FALSE(bar.PageBar(1)->groupVisible(group));
        host->setGeometry(60, 70, 300, 280);
        // Closing the host docks the gadget back into its group.
        host->close();
        EXPECT_EQ(bar.GadgetHost(1, group), nullptr) << kind->caption;
        EXPECT_EQ(g->window(), &bar);
        EXPECT_TRUE(bar.PageBar(1)->groupVisible(group));
        // The button again: out at the place it had, and back.
        dock->trigger();
        ASSERT_NE(bar.GadgetHost(1, group), nullptr);
        EXPECT_EQ(bar.GadgetHost(1, group)->geometry(), QRect(60, 70, 300, 280)) << kind->caption;
        dock->trigger();
        EXPECT_EQ(bar.GadgetHost(1, group), nullptr);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A gadget's header looks like the Home panels' headers in every skin: it
// starts in the header colour, and its caption reads there.
TEST_F(Gadgets, EveryKindsHeaderTakesTheHomeHeadersLook) {
    TelvoBar& bar = Started();
    bar.resize(330, 900);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    std::vector<Gadget*> made;
    for (const GadgetKind* kind : GadgetKinds()) made.push_back(Add<Gadget>(bar, kind->caption));
    NavStack* page = bar.PageBar(1);
    for (int g = 0; g < page->groupCount(); ++g) page->setControlHeight(g, 60);
    for (int skin = 0; skin < static_cast<int>(kSkins.size()); ++skin) {
        bar.SetSkin(skin);
        QApplication::processEvents();
        const QColor start = bar.Style().headerStart;
        for (Gadget* g : made) {
            ASSERT_NE(g, nullptr);
            SCOPED_TRACE(std::string(kSkins[skin].caption) + ", " + g->Caption().toStdString());
            const QImage header = g->Tools()->grab().toImage();
            const QColor left = header.pixelColor(1, header.height() / 2);
            EXPECT_LE(std::abs(left.red() - start.red()) + std::abs(left.green() - start.green()) +
                          std::abs(left.blue() - start.blue()),
                      12)
                << left.name().toStdString() << " where the header starts in " << start.name().toStdString();
            auto* caption = g->Tools()->findChild<QLabel*>();
            if (!caption || !caption->isVisible()) continue;
            const QImage text = g->Tools()->grab(caption->geometry()).toImage();
            const QColor fill = text.pixelColor(1, 1);
            double best = 1;
            for (int y = 0; y < text.height(); ++y)
                for (int x = 0; x < text.width(); ++x) best = std::max(best, contrastRatio(text.pixelColor(x, y), fill));
            EXPECT_GE(best, 4.5) << "the caption on " << fill.name().toStdString();
        }
    }
}

TEST_F(Gadgets, CloseFolderDeletesTheGroupAndItsGadget) {
    TelvoBar& bar = Started();
    Add<KeysGadget>(bar, "Keys");
    NotesGadget* notes = Add<NotesGadget>(bar, "Notes");
    Add<TemplatesGadget>(bar, "Templates");
    QPointer<NotesGadget> gone(notes);
    notes->ToolAction("Dock/Undock Folder")->trigger();  // even from its host
    notes->ToolAction("Close Folder")->trigger();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    NavStack* page = bar.PageBar(1);
    ASSERT_EQ(page->groupCount(), 2);
    EXPECT_EQ(page->groupCaption(1), "Templates");
    EXPECT_NE(dynamic_cast<TemplatesGadget*>(bar.GadgetAt(1, 1)), nullptr);
    const Layout l = bar.CurrentLayout();
    ASSERT_EQ(l.pages[1].gadgets.size(), 2u);
    EXPECT_EQ(l.pages[1].gadgets[1].caption, "Templates");
}

TEST_F(Gadgets, AStartChangeExitStartCycleKeepsPagesAndGadgets) {
    const std::string notesFolder = root + "notes";
    fs::create_directories(notesFolder + "/Work");
    {
        TelvoBar& bar = Started();
        bar.Manager()->NewPage("Work");
        bar.Manager()->NewPage("Reading");
        bar.Pages()->setActiveGroup(1);
        ASSERT_TRUE(bar.AddGadget("Notes"));
        ASSERT_TRUE(bar.AddGadget("Keys"));
        ASSERT_TRUE(bar.AddGadget("Applications"));
        bar.Pages()->setActiveGroup(2);
        ASSERT_TRUE(bar.AddGadget("RSS Feed"));
        ASSERT_TRUE(bar.AddGadget("ICS Feed"));
        ASSERT_TRUE(bar.AddGadget("Templates"));
        auto* notes = dynamic_cast<NotesGadget*>(bar.GadgetAt(1, 0));
        ASSERT_NE(notes, nullptr);
        notes->SetStartFolder(QString::fromStdString(notesFolder));
        notes->SetCurrentFolder(QString::fromStdString(notesFolder + "/Work"));
        notes->SetViewStyle(3);
        bar.PageBar(1)->setControlHeight(0, 230);
        auto* keys = dynamic_cast<KeysGadget*>(bar.GadgetAt(1, 1));
        keys->ToolAction("Dock/Undock Folder")->trigger();
        bar.GadgetHost(1, 1)->setGeometry(40, 50, 310, 260);
        auto* rss = dynamic_cast<FeedGadget*>(bar.GadgetAt(2, 0));
        FeedSettings s = rss->Controller().Settings();
        s.address = "https://news.example/rss";
        s.userName = "me";
        s.password = "pw";
        s.refreshHow = "Only download when refresh button is pressed";
        s.refreshTime = 15;
        rss->Controller().SetSettings(s);
        program->Shutdown();
    }
    const std::string first = Read(telvo + "telvoLayout.ini");
    EXPECT_EQ(first.find("TelvoPassword=pw"), std::string::npos) << first;  // never in clear
    EXPECT_NE(first.find("TelvoPassword=" + ProtectText("pw")), std::string::npos) << first;
    {
        TelvoBar& bar = Started();
        ASSERT_EQ(bar.Pages()->groupCount(), 3);
        EXPECT_EQ(bar.Pages()->groupCaption(1), "Work");
        EXPECT_EQ(bar.Pages()->groupCaption(2), "Reading");
        const char* captions[2][3] = {{"Notes", "Keys", "Applications"}, {"RSS Feed", "ICS Feed", "Templates"}};
        for (int p = 1; p <= 2; ++p)
            for (int g = 0; g < 3; ++g) {
                ASSERT_NE(bar.GadgetAt(p, g), nullptr);
                EXPECT_EQ(bar.GadgetAt(p, g)->Caption(), captions[p - 1][g]);
            }
        auto* notes = dynamic_cast<NotesGadget*>(bar.GadgetAt(1, 0));
        // The start folder is what a gadget opens.
        EXPECT_EQ(notes->CurrentFolder().toStdString(), notesFolder);
        EXPECT_EQ(notes->StartFolder().toStdString(), notesFolder);
        EXPECT_EQ(notes->ViewStyleIndex(), 3);
        EXPECT_EQ(bar.PageBar(1)->controlHeight(0), 230);
        TelvoHost* host = bar.GadgetHost(1, 1);
        ASSERT_NE(host, nullptr);  // shown at the first slide-in
        EXPECT_EQ(host->geometry(), QRect(40, 50, 310, 260));
        auto* apps = dynamic_cast<ApplicationsGadget*>(bar.GadgetAt(1, 2));
        EXPECT_EQ(apps->CurrentFolder().toStdString(), telvo + "Favorites");
        EXPECT_EQ(apps->ViewStyleIndex(), 2);
        auto* rss = dynamic_cast<FeedGadget*>(bar.GadgetAt(2, 0));
        EXPECT_EQ(rss->Controller().Settings().address, "https://news.example/rss");
        EXPECT_EQ(rss->Controller().Settings().password, "pw");
        EXPECT_EQ(rss->Controller().Settings().refreshTime, 15);
        EXPECT_TRUE(Calls("start").empty());  // the button mode downloads nothing at start
        auto* ics = dynamic_cast<FeedGadget*>(bar.GadgetAt(2, 1));
        EXPECT_EQ(ics->Controller().Settings().refreshTime, 60);  // the manager's new feed
        program->Shutdown();
    }
    // A gadget opened at its start folder; from then on the file is stable.
    const std::string second = Read(telvo + "telvoLayout.ini");
    EXPECT_NE(second.find("Path=" + notesFolder + "\r\nBasePath=" + notesFolder + "\r\n"), std::string::npos);
    Started();
    program->Shutdown();
    EXPECT_EQ(Read(telvo + "telvoLayout.ini"), second);
}

TEST_F(Gadgets, LayoutsFromBeforeAreRead) {
    // A plain feed password of an older layout is protected at the next
    // save; a gadget of a kind this program does not know keeps its section,
    // with the height the user gave it.
    Write(telvo + "telvoLayout.ini",
          "[Layout]\r\nGroupCount=2\r\n\r\n[Group0]\r\nCaption=Home\r\nGroupCount=4\r\n\r\n"
          "[Group1]\r\nCaption=Old\r\nGroupCount=2\r\n\r\n"
          "[Group1Sub0]\r\nCaption=RSS Feed\r\nHeight=150\r\nRSSTitle=\r\nBasePath=https://n.example/rss\r\n"
          "RefreshHow=Only download when refresh button is pressed\r\nTelvoUsername=me\r\nTelvoPassword=plain\r\n"
          "RefreshTime=30\r\nbOpenLinksInTelvo=0\r\nFloating=0\r\nVisible=True\r\n\r\n"
          "[Group1Sub1]\r\nCaption=Gizmo\r\nHeight=70\r\nPath (Not known)Panel3\r\nGizmoKey=kept\r\nVisible=True\r\n\r\n");
    {
        TelvoBar& bar = Started();
        auto* rss = dynamic_cast<FeedGadget*>(bar.GadgetAt(1, 0));
        ASSERT_NE(rss, nullptr);
        EXPECT_EQ(rss->Controller().Settings().password, "plain");
        auto* gizmo = dynamic_cast<UnknownGadget*>(bar.GadgetAt(1, 1));
        ASSERT_NE(gizmo, nullptr);
        bar.PageBar(1)->setControlHeight(1, 120);
        program->Shutdown();
    }
    const std::string layout = Read(telvo + "telvoLayout.ini");
    EXPECT_EQ(layout.find("plain"), std::string::npos) << layout;
    EXPECT_NE(layout.find("TelvoPassword=" + ProtectText("plain")), std::string::npos) << layout;
    EXPECT_NE(layout.find("[Group1Sub1]\r\nCaption=Gizmo\r\nHeight=120\r\nPath (Not known)Panel3\r\nGizmoKey=kept\r\n"
                          "Visible=True\r\n\r\n"),
              std::string::npos)
        << layout;
}

// ---- folder gadgets ----------------------------------------------------------------

TEST_F(Gadgets, FolderGadgetsGoBackUpAndStopWhereTheSettingsSay) {
    TelvoBar& bar = Started();
    NotesGadget* notes = Add<NotesGadget>(bar, "Notes");
    EXPECT_EQ(notes->CurrentFolder().toStdString(), telvo + "Folders/Notes");
    EXPECT_EQ(notes->ViewStyleIndex(), 1);
    fs::create_directories(root + "a/b/c");
    notes->SetStartFolder(QString::fromStdString(root + "a/b"));
    notes->SetCurrentFolder(QString::fromStdString(root + "a/b/c"));
    notes->GoUp();
    EXPECT_EQ(notes->CurrentFolder().toStdString(), root + "a/b");
    // Where the settings field says, "up" stops, however the path is written.
    TMemData& settings = program->Data()->TableSettings;
    settings.Edit();
    settings.SetString("LinksPath2", root + "a//b/");
    settings.Post();
    notes->GoUp();
    EXPECT_EQ(notes->CurrentFolder().toStdString(), root + "a/b");
    notes->SetCurrentFolder(QString::fromStdString(root + "a/b/c"));
    notes->GoToStart();
    EXPECT_EQ(notes->CurrentFolder().toStdString(), root + "a/b");
    notes->SetStartFolder("");
    notes->GoToStart();
    EXPECT_EQ(notes->CurrentFolder().toStdString(), telvo + "Folders/Notes");
    // The views menu marks the style and sets it for this gadget only.
    NotesGadget* other = Add<NotesGadget>(bar, "Notes");
    QMenu* menu = notes->Menu();
    QMenu* views = nullptr;
    for (QAction* a : menu->actions())
        if (a->menu() && a->text() == "Views") views = a->menu();
    ASSERT_NE(views, nullptr);
    views->actions()[0]->trigger();
    EXPECT_EQ(notes->ViewStyleIndex(), 0);
    EXPECT_EQ(other->ViewStyleIndex(), 1);
}

// A path wider than its box keeps its start and its folder, cut in the
// middle; the whole path is the box's tip. The catalogue's descriptions
// show whole at the manager's size.
TEST_F(Gadgets, LongTextsShowTheirEndsOrWrapWhole) {
    TelvoBar& bar = Started();
    bar.resize(330, 760);
    bar.show();
    NotesGadget* notes = Add<NotesGadget>(bar, "Notes");
    const std::string deep = root + "a rather long folder name/another long folder name/Meeting notes";
    fs::create_directories(deep);
    notes->SetCurrentFolder(QString::fromStdString(deep));
    QApplication::processEvents();
    QLineEdit* box = notes->PathBox();
    const QString shown = box->text();
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(root.substr(0, 8)))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("Meeting notes")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(box->fontMetrics().horizontalAdvance(shown), box->contentsRect().width());
    EXPECT_EQ(box->toolTip().toStdString(), deep);
    // Wider, more of it shows; wide enough, all of it.
    notes->PathBox()->resize(2000, box->height());
    EXPECT_EQ(box->text().toStdString(), deep);

    QTableWidget* rows = bar.Manager()->Catalogue();
    bar.Manager()->show();
    QApplication::processEvents();
    for (int r = 0; r < rows->rowCount(); ++r) {
        const QRect cell = rows->visualRect(rows->model()->index(r, 1));
        const QRect needed = rows->fontMetrics().boundingRect(QRect(0, 0, cell.width() - 8, 10000), Qt::TextWordWrap,
                                                             rows->item(r, 1)->text());
        EXPECT_GE(cell.height(), needed.height()) << rows->item(r, 0)->text().toStdString();
    }
}

// A feed gadget added from the manager asks for its address at once; given
// one it downloads and keeps it, so the next start reads that feed. Without
// an answer it stays empty.
TEST_F(Gadgets, AFeedAddedFromTheManagerAsksForItsAddress) {
    {
        TelvoBar& bar = Started();
        bar.Manager()->NewPage("News");
        QTableWidget* rows = bar.Manager()->Catalogue();
        auto rowOf = [rows](const char* kind) {
            for (int r = 0; r < rows->rowCount(); ++r)
                if (rows->item(r, 0)->text() == kind) return r;
            return -1;
        };
        bool asked = false;
        AnswerNextDialog([&asked](QDialog* d) {
            auto* properties = qobject_cast<FeedPropertiesDialog*>(d);
            ASSERT_NE(properties, nullptr);
            EXPECT_EQ(properties->windowTitle(), "RSS Feed Properties");
            asked = true;
            properties->Address()->setText("https://news.example/rss");
            d->accept();
        });
        bar.Manager()->CatalogueClick(rowOf("RSS Feed"), 0);
        EXPECT_TRUE(asked);
        auto* rss = dynamic_cast<FeedGadget*>(bar.GadgetAt(1, 0));
        ASSERT_NE(rss, nullptr);
        EXPECT_EQ(rss->Controller().Settings().address, "https://news.example/rss");
        EXPECT_EQ(Calls("start").size(), 1u);  // the download began
        asked = false;
        AnswerNextDialog([&asked](QDialog* d) {
            asked = qobject_cast<FeedPropertiesDialog*>(d) != nullptr;
            d->reject();
        });
        bar.Manager()->CatalogueClick(rowOf("ICS Feed"), 0);
        EXPECT_TRUE(asked);
        auto* ics = dynamic_cast<FeedGadget*>(bar.GadgetAt(1, 1));
        ASSERT_NE(ics, nullptr);
        EXPECT_TRUE(ics->Controller().Settings().address.empty());
        EXPECT_TRUE(messages.empty());
        program->Shutdown();
    }
    TelvoBar& bar = Started();
    auto* rss = dynamic_cast<FeedGadget*>(bar.GadgetAt(1, 0));
    ASSERT_NE(rss, nullptr);
    EXPECT_EQ(rss->Controller().Settings().address, "https://news.example/rss");
}

// An old output that will not go (a folder in its place) is said, Feeds is
// started all the same, and only a file written in its place is the answer.
TEST_F(Gadgets, AFeedGoesOnPastAnOldOutputItCannotDelete) {
    TelvoBar& bar = Started();
    auto* rss = Add<FeedGadget>(bar, "RSS Feed");
    ASSERT_NE(rss, nullptr);
    FeedController& feed = rss->Controller();
    FeedSettings s = feed.Settings();
    s.address = "https://news.example/rss";
    feed.SetSettings(s);
    const std::string out = feed.OutputFile();
    fs::create_directories(out + "/kept");
    feed.Download();
    EXPECT_EQ(messages, std::vector<std::string>{"Cannot delete " + out});
    EXPECT_EQ(Calls("start").size(), 1u);
    for (int i = 0; i < 3; ++i) feed.PollTick();
    EXPECT_TRUE(feed.Polling());  // the folder is not the answer
    fs::remove_all(out);
    platform::WriteFileAtomic(out, "<html><body>Fresh news</body></html>\n");
    feed.PollTick();
    EXPECT_FALSE(feed.Polling());
    fs::remove(out);
}

TEST_F(Gadgets, NotesOpenInTheEditorAndNewNotesTakeTheNextNumber) {
    TelvoBar& bar = Started();
    NotesGadget* notes = Add<NotesGadget>(bar, "Notes");
    const std::string folder = notes->CurrentFolder().toStdString();
    Write(folder + "/New Note0.rtf", "");
    Write(folder + "/todo.TXT", "buy milk");
    Write(folder + "/letter.odt", "odt");
    WaitForListing(notes, 3);
    // Double-click on empty space: a new note, opened a second later.
    notes->DoubleClick({});
    const std::string made = folder + "/New Note1.rtf";
    EXPECT_TRUE(fs::exists(made));
    EXPECT_TRUE(Calls("start").empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Calls("start").size() == 1; }, 10000));
    EXPECT_EQ(Calls("start")[0].target, platform::ProgramFolder() + "telvoeditor");
    EXPECT_EQ(Calls("start")[0].args, std::vector<std::string>{made});
    launcher->calls.clear();
    // A text file in capitals opens in the editor; anything else on the desktop.
    notes->DoubleClick(QString::fromStdString(folder + "/todo.TXT"));
    ASSERT_EQ(Calls("start").size(), 1u);
    EXPECT_EQ(Calls("start")[0].args, std::vector<std::string>{folder + "/todo.TXT"});
    notes->DoubleClick(QString::fromStdString(folder + "/letter.odt"));
    ASSERT_EQ(Calls("open").size(), 1u);
    EXPECT_EQ(Calls("open")[0].target, folder + "/letter.odt");
    launcher->calls.clear();
    // "Edit Document": only a rich-text note goes to the editor.
    notes->EditNote();
    EXPECT_EQ(messages.back(), "Please select a file to edit");
    WaitForListing(notes, 4);
    notes->Select({QString::fromStdString(folder + "/todo.TXT")});
    notes->ToolAction("Edit Document")->trigger();
    ASSERT_EQ(Calls("open").size(), 1u);
    EXPECT_TRUE(Calls("start").empty());
    notes->Select({QString::fromStdString(folder + "/New Note0.rtf")});
    notes->ToolAction("Edit selected note")->trigger();
    ASSERT_EQ(Calls("start").size(), 1u);
    EXPECT_EQ(Calls("start")[0].args, std::vector<std::string>{folder + "/New Note0.rtf"});
    // Whatever the name, the path is the editor's one argument; a start
    // that fails is told.
    const std::string odd = folder + "/-r \u00e9t\u00e9 notes.rtf";
    Write(odd, "");
    WaitForListing(notes, 5);
    launcher->calls.clear();
    launcher->result = false;
    notes->DoubleClick(QString::fromStdString(odd));
    launcher->result = true;
    ASSERT_EQ(Calls("start").size(), 1u);
    EXPECT_EQ(Calls("start")[0].target, platform::ProgramFolder() + "telvoeditor");
    EXPECT_EQ(Calls("start")[0].args, std::vector<std::string>{odd});
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "The editor " + platform::ProgramFolder() + "telvoeditor could not be started.");
}

// Drops a file manager's drag of files on a point of the gadget's list, as
// the platform hands it over; whether it was taken.
bool DropOn(FolderGadget* g, QPoint at, const std::vector<std::string>& files, Qt::DropActions offered,
            Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& f : files) urls << (f.rfind("http", 0) == 0 ? QUrl(QString::fromStdString(f))
                                                                         : QUrl::fromLocalFile(QString::fromStdString(f)));
    data.setUrls(urls);
    QWidget* viewport = g->View()->viewport();
    QDragEnterEvent enter(at, offered, &data, Qt::NoButton, keys);
    QApplication::sendEvent(viewport, &enter);
    if (!enter.isAccepted()) return false;
    // Told of a copy during the drag too: a source takes that answer as
    // what was done.
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDragMoveEvent move(at, offered, &data, Qt::NoButton, keys);
    QApplication::sendEvent(viewport, &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(at), offered, &data, Qt::NoButton, keys);
    QApplication::sendEvent(viewport, &drop);
    // The source is never told to delete its file, even for a move.
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    return drop.isAccepted();
}

// Files dragged from another program onto a folder gadget's list land in
// its folder, or in the folder item they were dropped on; a move leaves no
// original once the copy is in place; a taken name is asked about; what the
// list gives to a drag out is the files themselves.
TEST_F(Gadgets, FilesDroppedOnAFolderListLandInItsFolder) {
    TelvoBar& bar = Started();
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    NotesGadget* notes = Add<NotesGadget>(bar, "Notes");
    const std::string folder = notes->CurrentFolder().toStdString();
    Write(folder + "/n.rtf", "{\\rtf1 n}");
    fs::create_directories(folder + "/sub");
    WaitForListing(notes, 2);
    const std::string out = root + "outside/";
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) Write(out + name, std::string("text of ") + name);
    QAbstractItemView* view = notes->View();
    auto itemAt = [&](const std::string& path) {
        return view->visualRect(notes->Model()->index(QString::fromStdString(path))).center();
    };
    const QPoint below(view->viewport()->width() / 2, view->viewport()->height() - 4);
    ASSERT_FALSE(view->indexAt(below).isValid());
    QSignalSpy done(notes, &FolderGadget::dropFinished);
    struct Case {
        const char* name;
        std::string onItem;  // empty: below the items
        Qt::DropActions offered;
        Qt::KeyboardModifiers keys;
        std::string landsIn;
        bool move;
    };
    for (const Case& c : {Case{"a.txt", "", Qt::CopyAction | Qt::MoveAction, Qt::NoModifier, folder, false},
                          Case{"b.txt", folder + "/n.rtf", Qt::CopyAction, Qt::NoModifier, folder, false},
                          Case{"c.txt", folder + "/sub", Qt::CopyAction, Qt::NoModifier, folder + "/sub", false},
                          Case{"d.txt", "", Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier, folder, true}}) {
        const int before = done.count();
        // The list sorts and lays out its items some time after it has
        // them, and again as dropped files arrive: the item's place is taken
        // just before the drop, which reads it in the same turn.
        const QPoint at = c.onItem.empty() ? below : itemAt(c.onItem);
        if (!c.onItem.empty())
            ASSERT_EQ(view->indexAt(at), notes->Model()->index(QString::fromStdString(c.onItem))) << c.name;
        ASSERT_TRUE(DropOn(notes, at, {out + c.name}, c.offered, c.keys)) << c.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() > before; }, 30000)) << c.name;
        EXPECT_EQ(Read(c.landsIn + "/" + c.name), std::string("text of ") + c.name);
        EXPECT_EQ(fs::exists(out + c.name), !c.move) << c.name;
    }
    EXPECT_TRUE(messages.empty());

    // A taken name: No keeps the note, Yes takes the dropped one.
    Write(out + "a.txt", "newer a");
    for (auto [answer, kept] : {std::pair{platform::MessageAnswer::No, "text of a.txt"},
                                std::pair{platform::MessageAnswer::Yes, "newer a"}}) {
        messages.clear();
        confirm = answer;
        const int before = done.count();
        ASSERT_TRUE(DropOn(notes, below, {out + "a.txt"}, Qt::CopyAction));
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() > before; }, 30000));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("\"a.txt\" is already in " + folder), std::string::npos) << messages[0];
        EXPECT_EQ(Read(folder + "/a.txt"), kept);
    }
    confirm = platform::MessageAnswer::Yes;

    // Addresses that are no files are not taken.
    EXPECT_FALSE(DropOn(notes, below, {"https://example.com/a.txt"}, Qt::CopyAction));

    // A drag out carries the selected files as file addresses.
    WaitForListing(notes, 5);
    const QModelIndexList picked{notes->Model()->index(QString::fromStdString(folder + "/n.rtf"))};
    std::unique_ptr<QMimeData> given(notes->Model()->mimeData(picked));
    ASSERT_TRUE(given && given->hasUrls());
    EXPECT_EQ(given->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder + "/n.rtf"))});
    EXPECT_TRUE(view->dragEnabled());
}

// Every folder kind takes drops; while one runs the window goes on (a
// question comes to it), further drops wait, and Stop leaves no part.
TEST_F(Gadgets, EveryFolderKindTakesDropsAndADropStops) {
    TelvoBar& bar = Started();
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const std::string out = root + "outside/";
    Write(out + "x.txt", "x");
    for (const char* kind : {"Notes", "Templates", "Applications", "Keys"}) {
        auto* g = Add<FolderGadget>(bar, kind);
        QSignalSpy done(g, &FolderGadget::dropFinished);
        const QPoint below(g->View()->viewport()->width() / 2, g->View()->viewport()->height() - 4);
        fs::create_directories(g->CurrentFolder().toStdString());
        ASSERT_TRUE(DropOn(g, below, {out + "x.txt"}, Qt::CopyAction)) << kind;
        ASSERT_TRUE(done.wait(30000)) << kind;
        EXPECT_EQ(Read(g->CurrentFolder().toStdString() + "/x.txt"), "x") << kind;
    }

    auto* notes = Add<NotesGadget>(bar, "Notes");
    const std::string folder = notes->CurrentFolder().toStdString();
    const std::string big(8 * 1024 * 1024, 'b');
    Write(out + "x.txt", big);
    QSignalSpy done(notes, &FolderGadget::dropFinished);
    const QPoint below(notes->View()->viewport()->width() / 2, notes->View()->viewport()->height() - 4);
    bool refusedMeanwhile = false;
    messages.clear();
    // The question reaches the window while the copy waits: another drop is
    // refused then, and Stop is pressed before the answer.
    platform::setMessageHook([&](const platform::MessageRequest& r) {
        messages.push_back(r.text);
        refusedMeanwhile = !DropOn(notes, below, {out + "x.txt"}, Qt::CopyAction) && notes->Dropping();
        notes->DropPanel()->stopButton()->click();
        return platform::MessageAnswer::Yes;
    });
    ASSERT_TRUE(DropOn(notes, below, {out + "x.txt"}, Qt::CopyAction));
    EXPECT_TRUE(notes->DropPanel()->isVisibleTo(notes));
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(refusedMeanwhile);
    EXPECT_EQ(Read(folder + "/x.txt"), "x");  // the note it was to replace
    std::vector<std::string> hidden;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().front() == '.') hidden.push_back(e.path().string());
    EXPECT_TRUE(hidden.empty()) << hidden.front();
    EXPECT_FALSE(notes->DropPanel()->isVisibleTo(notes));
}

// A drop on a gadget whose folder was moved away meanwhile (its list still
// shows what was there) is refused with the reason, a copy as a move;
// nothing is made under the old path and the dropped file stays.
TEST_F(Gadgets, ADropOnAFolderMovedAwayIsRefusedWithTheReason) {
    TelvoBar& bar = Started();
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    NotesGadget* notes = Add<NotesGadget>(bar, "Notes");
    const std::string folder = notes->CurrentFolder().toStdString();
    Write(folder + "/n.rtf", "{\\rtf1 n}");
    WaitForListing(notes, 1);
    const std::string out = root + "outside/";
    Write(out + "a.txt", "a");
    fs::rename(folder, root + "moved-notes");
    QSignalSpy done(notes, &FolderGadget::dropFinished);
    const QPoint below(notes->View()->viewport()->width() / 2, notes->View()->viewport()->height() - 4);
    for (auto [keys, verb] : {std::pair{Qt::NoModifier, "copied"}, std::pair{Qt::ShiftModifier, "moved"}}) {
        messages.clear();
        const int before = done.count();
        ASSERT_TRUE(DropOn(notes, below, {out + "a.txt"}, Qt::CopyAction | Qt::MoveAction, keys));
        ASSERT_TRUE(done.count() > before || done.wait(30000));
        EXPECT_EQ(messages, std::vector<std::string>{"The folder " + folder +
                                                     " is no longer there: it was moved, renamed or deleted. "
                                                     "Nothing was " + verb + " into it."});
        EXPECT_EQ(Read(out + "a.txt"), "a");
        EXPECT_FALSE(fs::exists(folder));
    }
}

// Renaming in place: a name that cannot be used is refused with the
// reason, and the item keeps its name; a good one is taken.
TEST_F(Gadgets, ANameThatCannotBeUsedForARenameIsToldWhy) {
    TelvoBar& bar = Started();
    NotesGadget* notes = Add<NotesGadget>(bar, "Notes");
    const std::string folder = notes->CurrentFolder().toStdString();
    Write(folder + "/todo.txt", "buy milk");
    Write(folder + "/other.txt", "other");
    WaitForListing(notes, 2);
    struct Case {
        const char* name;
        std::string told;  // empty: renamed
    };
    const std::string cannot = "\" cannot be used: ";
    for (const Case& c : std::initializer_list<Case>{
             {"../x", "The name \"../x" + cannot + "a name may not hold \"/\"."},
             {"sub/x", "The name \"sub/x" + cannot + "a name may not hold \"/\"."},
             {"..", "The name \".." + cannot + "\".\" and \"..\" stand for folders themselves."},
             {"other.txt", "The name \"other.txt" + cannot + "this folder already holds an item of that name."},
             {"", "A name may not be empty."},
             {"done.txt", ""}}) {
        messages.clear();
        QAbstractItemView* view = notes->View();
        view->setCurrentIndex(notes->Model()->index(QString::fromStdString(folder + "/todo.txt")));
        notes->RenameSelected();
        auto* editor = view->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr) << c.name;
        editor->setText(c.name);
        QTest::keyClick(editor, Qt::Key_Return);
        if (c.told.empty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(folder + "/" + c.name); }, 10000)) << c.name;
            EXPECT_FALSE(fs::exists(folder + "/todo.txt"));
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, 10000)) << c.name;
            EXPECT_EQ(messages, std::vector<std::string>{c.told}) << c.name;
            EXPECT_EQ(Read(folder + "/todo.txt"), "buy milk") << c.name;
            EXPECT_EQ(Read(folder + "/other.txt"), "other") << c.name;
            EXPECT_FALSE(fs::exists(root + "data/Telvo/Folders/x")) << c.name;
        }
        QApplication::processEvents();
        EXPECT_EQ(view->findChild<QLineEdit*>(), nullptr) << c.name;  // the editor has closed
    }
    QApplication::processEvents();
    EXPECT_TRUE(messages.empty());
}

// "New Document" makes the chosen kind from its template and opens it a
// second later; the start-folder button's dialog sets the folder the gadget
// shows and returns to.
TEST_F(Gadgets, TheNewDocumentAndStartFolderDialogsServeTheGadget) {
    Write(root + "config/user-dirs.dirs", "XDG_TEMPLATES_DIR=\"" + root + "Templates\"\n");
    Write(root + "Templates/Letter.odt", "template bytes");
    options.bar.registryFile = root + "reg.ini";
    platform::Registry reg(root + "reg.ini");
    reg.WriteString("Software\\Classes\\.xls", "", "Excel.Sheet");
    reg.WriteString("Software\\Classes\\Excel.Sheet", "", "Spreadsheet");
    TelvoBar& bar = Started();
    NotesGadget* notes = Add<NotesGadget>(bar, "Notes");
    const std::string folder = notes->CurrentFolder().toStdString();
    bool chosen = false;
    AnswerNextDialog([&](QDialog* d) {
        auto* dialog = qobject_cast<NewDocDialog*>(d);
        ASSERT_NE(dialog, nullptr);
        for (int r = 0; r < dialog->List()->count(); ++r) {
            dialog->List()->setCurrentRow(r);
            if (dialog->Selected() && dialog->Selected()->extension == ".odt") break;
        }
        ASSERT_EQ(dialog->Selected()->extension, ".odt");
        chosen = true;
        dialog->accept();
    });
    notes->NewDocument();
    ASSERT_TRUE(chosen);
    std::string made;
    for (const auto& f : fs::directory_iterator(folder))
        if (f.path().extension() == ".odt") made = f.path().string();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(fs::path(made).filename().string().rfind("New ", 0), 0u) << made;
    EXPECT_EQ(Read(made), "template bytes");
    EXPECT_TRUE(Calls("open").empty());  // not at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Calls("open").empty(); }, 10000));
    EXPECT_EQ(Calls("open")[0].target, made);

    const std::string elsewhere = root + "elsewhere";
    fs::create_directories(elsewhere + "/inner");
    AnswerNextDialog([&](QDialog* d) {
        auto* dialog = qobject_cast<ChoosePathDialog*>(d);
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(bar.Edge().CanSlideOut());
        dialog->SetFolder(QString::fromStdString(elsewhere));
        dialog->Apply();
        dialog->accept();  // "Exit"
    });
    notes->ChooseStartFolder();
    EXPECT_EQ(notes->CurrentFolder().toStdString(), elsewhere);
    EXPECT_EQ(notes->StartFolder().toStdString(), elsewhere);
    notes->SetCurrentFolder(QString::fromStdString(elsewhere + "/inner"));
    notes->GoToStart();
    EXPECT_EQ(notes->CurrentFolder().toStdString(), elsewhere);
}

TEST_F(Gadgets, TheTextDragCopiesOneTextFile) {
    TelvoBar& bar = Started();
    TemplatesGadget* templates = Add<TemplatesGadget>(bar, "Templates");
    const std::string folder = templates->CurrentFolder().toStdString();
    Write(folder + "/reply.txt", "Thank you for your mail.\n");
    Write(folder + "/reply.rtf", "{\\rtf1 x}");
    WaitForListing(templates, 4);  // and the folders EMail and Other
    QApplication::clipboard()->setText("before");
    ASSERT_NE(templates->TextButton(), nullptr);
    QTest::mousePress(templates->TextButton(), Qt::LeftButton);
    EXPECT_EQ(messages.back(), "No file selected.");
    templates->Select({QString::fromStdString(folder + "/reply.rtf")});
    QTest::mousePress(templates->TextButton(), Qt::LeftButton);
    EXPECT_EQ(messages.back(), "Please select a text file");
    templates->Select({QString::fromStdString(folder + "/reply.rtf"), QString::fromStdString(folder + "/reply.txt")});
    QTest::mousePress(templates->TextButton(), Qt::LeftButton);
    EXPECT_EQ(messages.back(), "Please select only 1 text file");
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    templates->Select({QString::fromStdString(folder + "/reply.txt")});
    QTest::mousePress(templates->TextButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "Thank you for your mail.\n");
}

TEST_F(Gadgets, TemplatesNameOpenDeleteAndChooseTheMergeFile) {
    TelvoBar& bar = Started();
    TemplatesGadget* templates = Add<TemplatesGadget>(bar, "Templates");
    const std::string folder = templates->CurrentFolder().toStdString();
    Write(folder + "/a.txt", "A");
    Write(folder + "/a.txt.bak", "B");
    WaitForListing(templates, 4);
    answers = {"Reminder.TXT", "../../x"};
    templates->NewTemplate();
    ASSERT_EQ(Calls("start").size(), 1u);
    EXPECT_EQ(Calls("start")[0].args, std::vector<std::string>{folder + "/Reminder.TXT.txt"});
    EXPECT_FALSE(fs::exists(folder + "/Reminder.TXT.txt"));  // the editor makes it
    templates->NewTemplate();
    EXPECT_EQ(Calls("start").size(), 1u);
    EXPECT_NE(messages.back().find(".."), std::string::npos);
    // Selecting a template makes it the merge file.
    templates->Select({QString::fromStdString(folder + "/a.txt")});
    EXPECT_EQ(bar.MergeFile(), folder + "/a.txt");
    // Delete: asked first; only the named file goes.
    confirm = platform::MessageAnswer::No;
    templates->DeleteTemplate();
    EXPECT_TRUE(fs::exists(folder + "/a.txt"));
    confirm = platform::MessageAnswer::Yes;
    templates->DeleteTemplate();
    EXPECT_FALSE(fs::exists(folder + "/a.txt"));
    EXPECT_TRUE(fs::exists(folder + "/a.txt.bak"));
    EXPECT_TRUE(fs::exists(folder + "/EMail"));
    // A folder is never deleted as a template.
    WaitForListing(templates, 3);
    templates->Select({QString::fromStdString(folder + "/EMail")});
    templates->DeleteTemplate();
    EXPECT_TRUE(fs::exists(folder + "/EMail"));
    templates->Select({});
    templates->EditTemplate();
    EXPECT_EQ(messages.back(), "Please select a template to edit.");
}

TEST_F(Gadgets, ApplicationsStartTheirEntriesByArgv) {
    TelvoBar& bar = Started();
    ApplicationsGadget* apps = Add<ApplicationsGadget>(bar, "Applications");
    // A new applications gadget opens "Favorites"; Favorites1 ships the suite's programs.
    EXPECT_EQ(apps->CurrentFolder().toStdString(), telvo + "Favorites");
    EXPECT_EQ(apps->ViewStyleIndex(), 2);
    for (const char* program : {"telvozip", "telvoeditor", "telvosnip"}) {
        const std::string entry = telvo + "Favorites/Favorites1/" + program + ".desktop";
        ASSERT_TRUE(fs::exists(entry)) << entry;
        launcher->calls.clear();
        apps->DoubleClick(QString::fromStdString(entry));
        ASSERT_EQ(Calls("start").size(), 1u) << program;
        // The program folder's own when it is there, else the name for PATH.
        const bool here = fs::exists(platform::ProgramFolder() + program);
        EXPECT_EQ(Calls("start")[0].target, here ? platform::ProgramFolder() + program : program);
        EXPECT_TRUE(Calls("start")[0].args.empty());
    }
    const std::string folder = root + "apps";
    Write(folder + "/tool.desktop",
          "[Desktop Entry]\nType=Application\nName=Tool\nExec=\"/opt/my tool/run\" --go %F\nPath=/tmp\n");
    Write(folder + "/site.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=file:///etc/passwd\n");
    Write(folder + "/readme.txt", "read me");
    apps->SetCurrentFolder(QString::fromStdString(folder));
    launcher->calls.clear();
    apps->DoubleClick(QString::fromStdString(folder + "/tool.desktop"));
    ASSERT_EQ(Calls("start").size(), 1u);
    EXPECT_EQ(Calls("start")[0].target, "/opt/my tool/run");
    EXPECT_EQ(Calls("start")[0].args, std::vector<std::string>{"--go"});
    EXPECT_EQ(Calls("start")[0].workingDir, "/tmp");
    apps->DoubleClick(QString::fromStdString(folder + "/site.desktop"));
    EXPECT_TRUE(Calls("open").empty());  // a file: address is not opened
    apps->DoubleClick(QString::fromStdString(folder + "/readme.txt"));
    EXPECT_EQ(Calls("start").back().target, platform::ProgramFolder() + "telvoeditor");
    apps->DoubleClick({});  // empty space: nothing
    EXPECT_EQ(Calls("start").size(), 2u);
    // Entries are listed by their names; renaming works on the file name.
    Write(folder + "/broken.desktop", "no group here\n");
    WaitForListing(apps, 4);
    QFileSystemModel* m = apps->Model();
    const QModelIndex tool = m->index(QString::fromStdString(folder + "/tool.desktop"));
    EXPECT_EQ(m->data(tool, Qt::DisplayRole).toString(), "Tool");
    EXPECT_EQ(m->data(tool, Qt::EditRole).toString(), "tool.desktop");
    EXPECT_EQ(m->data(m->index(QString::fromStdString(folder + "/broken.desktop")), Qt::DisplayRole).toString(),
              "broken.desktop");
    EXPECT_EQ(m->data(m->index(QString::fromStdString(folder + "/readme.txt")), Qt::DisplayRole).toString(),
              "readme.txt");
    // A changed entry shows its new name.
    Write(folder + "/tool.desktop", "[Desktop Entry]\nType=Application\nName=Better tool\nExec=run\n");
    fs::last_write_time(folder + "/tool.desktop", fs::file_time_type::clock::now() + std::chrono::seconds(5));
    EXPECT_EQ(m->data(tool, Qt::DisplayRole).toString(), "Better tool");
    // Folders open in the list.
    apps->DoubleClick(QString::fromStdString(telvo + "Favorites"));
    EXPECT_EQ(apps->CurrentFolder().toStdString(), telvo + "Favorites");
}

// ---- keys --------------------------------------------------------------------------

TEST_F(Gadgets, KeysAreListedMadeEditedAndCopied) {
    TelvoBar& bar = Started();
    KeysGadget* keys = Add<KeysGadget>(bar, "Keys");
    const std::string folder = keys->CurrentFolder().toStdString();
    EXPECT_EQ(folder, telvo + "Folders/Keys");
    const int subfolders = 7;  // Games, Instant Messaging, ...
    WaitForListing(keys, subfolders);
    // "New Key": the name gets ".url", the file starts as an empty shortcut,
    // the editor opens on it with its title.
    answers = {"Bank"};
    bool edited = false;
    AnswerNextDialog([&](QDialog* d) {
        auto* editor = qobject_cast<KeyEditDialog*>(d);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->Title()->text(), "Bank");
        EXPECT_EQ(editor->Url()->text(), "http://");
        editor->UserName()->setText("jdoe");
        editor->Password()->setText("s3cret");
        editor->Url()->setText("https://bank.example");
        editor->FieldName(0)->setText("Branch");
        editor->FieldValue(0)->setText("North");
        editor->Ok();
        edited = true;
    });
    keys->NewKey();
    EXPECT_TRUE(edited);
    const std::string bank = folder + "/Bank.url";
    ASSERT_TRUE(fs::exists(bank));
    EXPECT_EQ(Read(bank).find("s3cret"), std::string::npos);
    EXPECT_EQ(LoadKey(bank).password, "s3cret");
    answers = {"../escape"};
    keys->NewKey();
    EXPECT_FALSE(fs::exists(folder + "/../escape.url"));
    WaitForListing(keys, subfolders + 1);

    // The user-name and password buttons: a hover copies nothing, a press does.
    QApplication::clipboard()->setText("before");
    QTest::mouseMove(keys->PasswordButton());
    QTest::mouseMove(keys->PasswordButton(), QPoint(3, 3));
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    QTest::mousePress(keys->PasswordButton(), Qt::LeftButton);
    EXPECT_EQ(messages.back(), "No file selected.");
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    keys->Select({QString::fromStdString(bank)});
    QTest::mousePress(keys->UserNameButton(), Qt::LeftButton);
    QTest::mouseRelease(keys->UserNameButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "jdoe");
    EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasFormat(kPasswordHintFormat));
    QTest::mousePress(keys->PasswordButton(), Qt::LeftButton);
    QTest::mouseRelease(keys->PasswordButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "s3cret");
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data(kPasswordHintFormat), "secret");
    EXPECT_TRUE(SharedKeyClipboard().ClearTimer().enabled);
    EXPECT_EQ(SharedKeyClipboard().ClearTimer().interval, 30000);
    SharedKeyClipboard().ClearTick();  // the 30 seconds are up
    EXPECT_EQ(QApplication::clipboard()->text(), "");

    // "Browse to URL" opens the web address; other schemes are refused.
    keys->BrowseToUrl();
    ASSERT_EQ(Calls("open").size(), 1u);
    EXPECT_EQ(Calls("open")[0].target, "https://bank.example");
    Write(folder + "/Local.url", "[InternetShortcut]\r\nURL=file:///etc/passwd\r\n[General]\r\nTitle=Local\r\n");
    WaitForListing(keys, subfolders + 2);
    keys->Select({QString::fromStdString(folder + "/Local.url")});
    keys->BrowseToUrl();
    EXPECT_EQ(Calls("open").size(), 1u);
    QTest::mousePress(keys->PasswordButton(), Qt::LeftButton);
    EXPECT_EQ(messages.back(), "File does not contain a password");

    // The custom fields window: a value is copied on a press.
    keys->Select({QString::fromStdString(bank)});
    bool shown = false;
    AnswerNextDialog([&](QDialog* d) {
        auto* fields = qobject_cast<CustomFieldsDialog*>(d);
        ASSERT_NE(fields, nullptr);
        EXPECT_EQ(fields->FieldName(0)->text(), "Branch");
        EXPECT_EQ(fields->FieldName(1)->text(), "Custom2");
        QTest::mouseMove(fields->FieldButton(0));
        EXPECT_NE(QApplication::clipboard()->text(), "North");
        QTest::mousePress(fields->FieldButton(0), Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), "North");
        QTest::mousePress(fields->FieldButton(1), Qt::LeftButton);
        EXPECT_EQ(messages.back(), "There is no value for this field");
        shown = true;
        d->accept();
    });
    keys->ShowCustomFields();
    EXPECT_TRUE(shown);
}

TEST_F(Gadgets, TheKeyEditorRefusesWhatCannotBeKept) {
    const std::string path = root + "Mail.url";
    Write(path, "[InternetShortcut]\r\nURL=http://mail.example\r\n");
    KeyData key = LoadKey(path);
    KeyEditDialog editor(key, QString::fromStdString(path));
    editor.Title()->setText("  ");
    editor.Ok();
    EXPECT_EQ(messages.back(), "Title may not be empty.");
    editor.Title()->setText("Mail");
    editor.Url()->setText("");
    editor.Ok();
    EXPECT_EQ(messages.back(), "URL/Program may not be empty.");
    editor.Url()->setText("http://mail.example");
    editor.Password()->setText(QString(30, 'x'));
    editor.Ok();
    EXPECT_EQ(messages.back(), ProtectedTextProblem(std::string(30, 'x')));
    EXPECT_EQ(editor.result(), QDialog::Rejected);
    EXPECT_EQ(Read(path), "[InternetShortcut]\r\nURL=http://mail.example\r\n");
    // The password shows only while the toggle is down.
    EXPECT_EQ(editor.Password()->echoMode(), QLineEdit::Password);
    editor.ShowPassword()->setChecked(true);
    EXPECT_EQ(editor.Password()->echoMode(), QLineEdit::Normal);
    editor.TakeFile("/usr/bin/my.tool.sh");
    EXPECT_EQ(editor.Url()->text(), "/usr/bin/my.tool.sh");
    EXPECT_EQ(editor.Title()->text(), "my.tool");
    SuggestDialog suggest;
    EXPECT_EQ(suggest.Password().size(), 8);
}

// What the bar and its gadgets make in the Telvo folder is the user's alone,
// whatever the umask: a note, a folder, a theme, a document from a
// template, the skin and colours in the folder's "telvo.ini".
TEST_F(Gadgets, WhatTheBarMakesInTheTelvoFolderIsTheUsersAlone) {
    struct Umask {
        mode_t before = ::umask(022);
        ~Umask() { ::umask(before); }
    } usual;
    TelvoBar& bar = Started();
    NotesGadget* notes = Add<NotesGadget>(bar, "Notes");
    const std::string folder = notes->CurrentFolder().toStdString();
    auto modeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    std::set<std::string> before;
    for (const auto& e : fs::directory_iterator(folder)) before.insert(e.path().string());
    notes->DoubleClick({});
    notes->AddFolder();
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(folder))
        if (!before.count(e.path().string())) made.push_back(e.path().string());
    ASSERT_EQ(made.size(), 2u);  // the note and the folder
    for (const std::string& m : made) EXPECT_EQ(modeOf(m), fs::is_directory(m) ? 0700u : 0600u) << m;
    Write(root + "template.odt", "template");
    ASSERT_TRUE(CreateDocument({"Text", ".odt", root + "template.odt", ""}, folder, "Letter.odt"));
    EXPECT_EQ(modeOf(folder + "/Letter.odt"), 0600u);
    AppearanceDialog appearance(&bar, &bar);
    ASSERT_TRUE(appearance.SaveTheme(telvo + "Themes/Mine.thm", [] { return true; }));
    EXPECT_EQ(modeOf(telvo + "Themes/Mine.thm"), 0600u);
    bar.ChooseSkin(3);
    EXPECT_EQ(modeOf(telvo + "telvo.ini"), 0600u);
    // Outside the Telvo folder a new document is what the umask makes it.
    fs::create_directories(root + "Documents");
    ASSERT_TRUE(CreateDocument({"Text", ".odt", root + "template.odt", ""}, root + "Documents", "Letter.odt"));
    EXPECT_EQ(modeOf(root + "Documents/Letter.odt"), 0644u);
}

// A pipe named like a key file (the list does not show it, but a path may
// still name it): editing it is refused at once with the reason, and
// nothing waits on it.
TEST_F(Gadgets, AKeyThatIsAPipeIsRefusedAtOnce) {
    TelvoBar& bar = Started();
    KeysGadget* keys = Add<KeysGadget>(bar, "Keys");
    const std::string pipe = keys->CurrentFolder().toStdString() + "/Pipe.url";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string refused = "Cannot read \"" + pipe + "\": it is not a regular file.";
    // Should the edit wait on the pipe, a writer's end ends the wait and an
    // editor that opens all the same is closed, so the test goes on to fail.
    std::promise<void> returned;
    std::atomic<bool> waited{false};
    std::thread watchdog([&, ended = returned.get_future()] {
        if (ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return;
        waited = true;
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    AnswerNextDialog([](QDialog* d) { d->reject(); });
    const bool edited = keys->EditKey(QString::fromStdString(pipe));
    returned.set_value();
    watchdog.join();
    EXPECT_FALSE(waited);
    EXPECT_FALSE(edited);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), refused);
    EXPECT_TRUE(fs::is_fifo(pipe));
}

// ---- feed gadgets --------------------------------------------------------------------

class Feeds : public Gadgets {
protected:
    // Sets the address and downloads; runs the Feeds program the gadget
    // asked for, as the desktop would, to its end.
    void Fetch(FeedGadget* feed, const std::string& address, bool run = true) {
        FeedSettings s = feed->Controller().Settings();
        s.address = address;
        feed->Controller().SetSettings(s);
        launcher->calls.clear();
        feed->Controller().Download();
        if (!run) return;
        const auto starts = Calls("start");
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].target, platform::ProgramFolder() + "feeds");
        EXPECT_EQ(platform::DesktopLauncher().RunAndWait(starts[0].target, starts[0].args), 0);
        feed->Controller().PollTick();
    }
    test::Server server;
};

TEST_F(Feeds, TheRealFeedsProgramAnswersTheGadget) {
    ASSERT_GT(server.Port(), 0) << "the loopback server did not start";
    TelvoBar& bar = Started();
    FeedGadget* feed = Add<FeedGadget>(bar, "RSS Feed");
    const std::string output = feed->Controller().OutputFile();
    EXPECT_EQ(output.rfind(root + "tmp/", 0), 0u);  // the private temporary folder

    // RSS: Feeds' page, in the gadget's colour.
    Fetch(feed, server.Url("/news.xml"));
    EXPECT_EQ(feed->Shown(), "page");
    EXPECT_NE(feed->Browser()->toPlainText().indexOf("Second story"), -1);
    EXPECT_NE(Read(output).find(ColorToHtml(FromQColor(bar.Style().background))), std::string::npos);
    EXPECT_FALSE(feed->Controller().Polling());
    // Links go to the browser on a click, and only web and mail addresses.
    feed->LinkClicked(QUrl("http://news.example/2"));
    feed->LinkClicked(QUrl("file:///etc/passwd"));
    feed->LinkClicked(QUrl("javascript:alert(1)"));
    ASSERT_EQ(Calls("open").size(), 1u);
    EXPECT_EQ(Calls("open")[0].target, "http://news.example/2");

    // The same in capitals.
    Fetch(feed, server.Url("/news.xml", "HTTP"));
    EXPECT_EQ(feed->Shown(), "page");

    // A calendar: its events on the calendar page.
    Fetch(feed, server.Url("/cal.ics"));
    ASSERT_EQ(feed->Shown(), "calendar");
    EXPECT_EQ(feed->Store().EventCount(), 2);
    EXPECT_EQ(feed->EventsList()->topLevelItemCount(), 2);
    EXPECT_EQ(feed->EventsList()->topLevelItem(0)->text(0), "Planning");
    EXPECT_EQ(feed->CalendarTabs()->currentIndex(), 6);
    feed->SetCalendarView(3);
    EXPECT_EQ(feed->Scheduler()->ActiveView(), scheduler::ViewKind::Month);

    // Nothing there: a page of ours with the address and "Open in browser".
    Fetch(feed, server.Url("/no-such-feed.xml"));
    EXPECT_EQ(feed->Shown(), "link");
    EXPECT_NE(feed->Browser()->toPlainText().indexOf(QString::fromStdString(server.Url("/no-such-feed.xml"))), -1);
    EXPECT_TRUE(feed->OpenButton()->isVisibleTo(feed));
    launcher->calls.clear();
    feed->OpenButton()->click();
    ASSERT_EQ(Calls("open").size(), 1u);
    EXPECT_EQ(Calls("open")[0].target, server.Url("/no-such-feed.xml"));

    // Far too large for a feed: Feeds' message, not the address loaded whole.
    Fetch(feed, server.Url("/announced-50mb.xml"));
    EXPECT_EQ(feed->Shown(), "page");
    EXPECT_NE(feed->Browser()->toPlainText().indexOf("This feed is larger than 20 MB and is not shown."), -1);

    // ftp: Feeds answers with its message page.
    Fetch(feed, "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/news.xml");
    EXPECT_EQ(feed->Shown(), "page");
    EXPECT_NE(feed->Browser()->toPlainText().indexOf("http protocol not specified"), -1);

    // No answer: 50 polls, then the gadget keeps what it showed.
    const QString before = feed->Browser()->toPlainText();
    Fetch(feed, server.Url("/news.xml"), false);
    EXPECT_FALSE(fs::exists(output));  // the old page went before Feeds started
    for (int i = 0; i < 50; ++i) feed->Controller().PollTick();
    EXPECT_TRUE(feed->Controller().Polling());
    feed->Controller().PollTick();
    EXPECT_FALSE(feed->Controller().Polling());
    EXPECT_EQ(feed->Browser()->toPlainText(), before);
    // The reload timer downloads, never opens the browser.
    launcher->calls.clear();
    feed->Controller().ReloadTick();
    EXPECT_TRUE(Calls("open").empty());
    EXPECT_EQ(Calls("start").size(), 1u);

    // Closing the gadget takes its outputs.
    Write(output, "x");
    Write(CalendarFileOf(output), "y");
    feed->ToolAction("Close Folder")->trigger();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(CalendarFileOf(output)));
}

TEST_F(Feeds, TheCalendarFeedShowsItsCalendarAndALocalAddressGoesToFeeds) {
    ASSERT_GT(server.Port(), 0);
    TelvoBar& bar = Started();
    FeedGadget* ics = Add<FeedGadget>(bar, "ICS Feed");
    Fetch(ics, server.Url("/cal.ics"));
    ASSERT_EQ(ics->Shown(), "calendar");  // the calendar, not the text "Use ics"
    EXPECT_EQ(ics->Store().EventCount(), 2);
    EXPECT_EQ(ics->ToolAction("Open in browser"), nullptr);
    Fetch(ics, std::string(TELVO_TEST_DATA_DIR) + "/cal.ics");
    EXPECT_EQ(ics->Shown(), "page");
    EXPECT_NE(ics->Browser()->toPlainText().indexOf("http protocol not specified"), -1);
    // The feed gadget reads a local calendar itself.
    FeedGadget* rss = Add<FeedGadget>(bar, "RSS Feed");
    Fetch(rss, std::string(TELVO_TEST_DATA_DIR) + "/cal.ics", false);
    EXPECT_TRUE(Calls("start").empty());
    rss->Controller().PollTick();
    EXPECT_EQ(rss->Shown(), "calendar");
    EXPECT_EQ(rss->Store().EventCount(), 2);
}

// A feed's calendar shows its day view in hours, not half hours.
TEST_F(Feeds, TheDayViewOfAFeedCalendarIsInHours) {
    TelvoBar& bar = Started();
    FeedGadget* rss = Add<FeedGadget>(bar, "RSS Feed");
    Fetch(rss, std::string(TELVO_TEST_DATA_DIR) + "/cal.ics", false);
    rss->Controller().PollTick();
    ASSERT_EQ(rss->Shown(), "calendar");
    rss->SetCalendarView(0);
    scheduler::SchedulerView* view = rss->Scheduler()->View();
    ASSERT_EQ(view->ActiveView(), scheduler::ViewKind::Day);
    EXPECT_EQ(view->CurrentLayout().slotMinutes, 60);
}

// A calendar of 1879 and of the eve of 1899-12-30: its events keep their
// times, the list shows them in time order with their own days and times,
// the calendar opens on the day of the earliest (not the day before) and
// keeps the day the user goes to.
TEST_F(Feeds, ACalendarBefore1900OpensOnItsDaysInTimeOrder) {
    const std::string file = root + "old.ics";
    Write(file,
          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
          "BEGIN:VEVENT\r\nUID:1\r\nDTSTART:18790317T103000\r\nDTEND:18790317T110000\r\nSUMMARY:Late\r\nEND:VEVENT\r\n"
          "BEGIN:VEVENT\r\nUID:2\r\nDTSTART:18790317T090000\r\nDTEND:18790317T100000\r\nSUMMARY:Early\r\nEND:VEVENT\r\n"
          "BEGIN:VEVENT\r\nUID:3\r\nDTSTART:18991229T230000\r\nDTEND:18991230T013000\r\nSUMMARY:Over day 0\r\n"
          "END:VEVENT\r\n"
          "BEGIN:VEVENT\r\nUID:4\r\nDTSTART:18790318T090000\r\nDTEND:18790318T093000\r\nSUMMARY:Next day\r\n"
          "END:VEVENT\r\nEND:VCALENDAR\r\n");
    calendar::TSchedulerStorage store;
    const auto earliest = ImportCalendarFile(store, file, EncodeDate(2030, 1, 1));
    ASSERT_TRUE(earliest.has_value());
    EXPECT_EQ(*earliest, EncodeDateTime(1879, 3, 17, 9, 0, 0));
    std::map<std::string, std::pair<TDateTime, TDateTime>> times;
    for (int i = 0; i < store.EventCount(); ++i)
        times[store.Events(i)->Caption()] = {store.Events(i)->Start(), store.Events(i)->Finish()};
    const std::map<std::string, std::pair<TDateTime, TDateTime>> want = {
        {"Early", {EncodeDateTime(1879, 3, 17, 9, 0, 0), EncodeDateTime(1879, 3, 17, 10, 0, 0)}},
        {"Late", {EncodeDateTime(1879, 3, 17, 10, 30, 0), EncodeDateTime(1879, 3, 17, 11, 0, 0)}},
        {"Next day", {EncodeDateTime(1879, 3, 18, 9, 0, 0), EncodeDateTime(1879, 3, 18, 9, 30, 0)}},
        {"Over day 0", {EncodeDateTime(1899, 12, 29, 23, 0, 0), EncodeDateTime(1899, 12, 30, 1, 30, 0)}}};
    EXPECT_EQ(times, want);

    TelvoBar& bar = Started();
    FeedGadget* feed = Add<FeedGadget>(bar, "RSS Feed");
    Fetch(feed, file, false);
    feed->Controller().PollTick();
    ASSERT_EQ(feed->Shown(), "calendar");
    QStringList order;
    for (int i = 0; i < feed->EventsList()->topLevelItemCount(); ++i)
        order << feed->EventsList()->topLevelItem(i)->text(0);
    EXPECT_EQ(order.join(", ").toStdString(), "Early, Late, Next day, Over day 0");
    // Each row's start and end on their own days and times.
    const auto text = [](int y, int m, int d, int h, int n) {
        return QLocale().toString(QDateTime(QDate(y, m, d), QTime(h, n)), LocaleDateTimeFormat()).toStdString();
    };
    const auto cell = [&](int row, int column) {
        return feed->EventsList()->topLevelItem(row)->text(column).toStdString();
    };
    ASSERT_EQ(feed->EventsList()->topLevelItemCount(), 4);
    EXPECT_EQ(cell(0, 1), text(1879, 3, 17, 9, 0));
    EXPECT_EQ(cell(0, 2), text(1879, 3, 17, 10, 0));
    EXPECT_EQ(cell(3, 1), text(1899, 12, 29, 23, 0));
    EXPECT_EQ(cell(3, 2), text(1899, 12, 30, 1, 30));
    scheduler::SchedulerView* view = feed->Scheduler()->View();
    feed->SetCalendarView(0);
    ASSERT_EQ(view->ActiveView(), scheduler::ViewKind::Day);
    EXPECT_EQ(view->SelectedDays(), std::vector<TDateTime>{EncodeDate(1879, 3, 17)});
    // The next day, then the time grid: the grid shows that day.
    feed->Scheduler()->SelectDays({EncodeDate(1879, 3, 18)});
    feed->SetCalendarView(4);
    EXPECT_EQ(view->SelectedDays(), std::vector<TDateTime>{EncodeDate(1879, 3, 18)});
}

TEST_F(Gadgets, AFeedPageLoadsNothingFromOutside) {
    PageBrowser browser;
    const std::string secret = root + "secret.png";
    QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(secret));
    EXPECT_FALSE(browser.loadResource(QTextDocument::ImageResource, QUrl::fromLocalFile(QString::fromStdString(secret)))
                     .isValid());
    EXPECT_FALSE(browser.loadResource(QTextDocument::ImageResource, QUrl("http://tracker.example/p.gif")).isValid());
    EXPECT_FALSE(browser.loadResource(QTextDocument::StyleSheetResource, QUrl("file:///etc/passwd")).isValid());
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(2, 2, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    EXPECT_TRUE(browser.loadResource(QTextDocument::ImageResource, QUrl("data:image/png;base64," + png.toBase64()))
                    .isValid());
}

TEST_F(Gadgets, TheFeedPropertiesTakeDropsAndRefuseAPasswordTheyCannotKeep) {
    FeedSettings s;
    s.address = "https://a.example";
    FeedPropertiesDialog rss(FeedKind::Rss, s);
    rss.TakeDrop("  https://b.example/my%20feed.xml \n");
    EXPECT_EQ(rss.Address()->text(), "https://b.example/my feed.xml");
    rss.Password()->setText(QString(26, 'p'));
    rss.Ok();
    EXPECT_EQ(rss.result(), QDialog::Rejected);
    rss.Password()->setText("short");
    rss.RefreshTime()->setValue(0);
    rss.Ok();
    EXPECT_EQ(rss.result(), QDialog::Accepted);
    EXPECT_EQ(rss.Settings().refreshTime, 0);
    EXPECT_EQ(rss.Settings().password, "short");
    FeedPropertiesDialog ics(FeedKind::Ics, s);
    EXPECT_EQ(ics.UserName(), nullptr);
    ics.TakeDrop(" https://b.example/a%20b.ics ");
    EXPECT_EQ(ics.Address()->text(), "https://b.example/a%20b.ics");
}

TEST(FeedCalendar, ImportsEventsAndOpensAtTheEarliest) {
    calendar::TSchedulerStorage store;
    const std::string file = std::string(TELVO_TEST_DATA_DIR) + "/cal.ics";
    const auto date = ImportCalendarFile(store, file, EncodeDate(2030, 1, 1));
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(std::floor(*date), EncodeDate(2024, 1, 5));
    ASSERT_EQ(store.EventCount(), 2);
    const int planning = store.Events(0)->Caption() == "Planning" ? 0 : 1;
    EXPECT_EQ(store.Events(planning)->Caption(), "Planning");
    EXPECT_EQ(store.Events(planning)->Message(), "Room 4");
    EXPECT_EQ(store.Events(1 - planning)->Caption(), "Holiday");
    // A date start and end: an all-day event of that day.
    EXPECT_TRUE(store.Events(1 - planning)->AllDayEvent());
    EXPECT_EQ(store.Events(1 - planning)->Start(), EncodeDate(2024, 1, 10));
    EXPECT_EQ(store.Events(1 - planning)->Finish(), EncodeDate(2024, 1, 11));
    EXPECT_FALSE(store.Events(planning)->AllDayEvent());
    // Every event later than now: it opens at now.
    EXPECT_EQ(*ImportCalendarFile(store, file, EncodeDate(2020, 1, 1)), EncodeDate(2020, 1, 1));
    EXPECT_EQ(store.EventCount(), 2);  // replaced, not added
    EXPECT_FALSE(ReadsAsCalendar(std::string(TELVO_TEST_DATA_DIR) + "/news.xml"));
    EXPECT_FALSE(ImportCalendarFile(store, std::string(TELVO_TEST_DATA_DIR) + "/news.xml", 0).has_value());
    EXPECT_EQ(store.EventCount(), 2);  // left as it was
}

}  // namespace gadgets_test
}  // namespace telvo::ui
