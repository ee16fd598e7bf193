// Toolbar customising: the program folder's layout is the default, the
// dialog's changes show on the bar at once and are written to the user
// folder only, and read back at the next start.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>
#include <filesystem>

#include "notifier/ui/customize.h"
#include "notifier/ui/pages.h"
#include "opts_support.h"

namespace telvo::notifier::ui {
namespace opts_customize_test {

namespace fs = std::filesystem;
using test::FakeServices;
using test::TempDir;

// A window's actions and bars as a fresh start makes them.
struct Bars {
    // Declared before the bars, so it is destroyed after them, while the bars still refer to these
    // actions.
    std::vector<std::unique_ptr<QAction>> owned;
    std::unique_ptr<QToolBar> mail, junk, preview;
    // In creation order, actCheckAll at 0 to actQuit at 5. Tests pass this list as the known
    // actions and pick commands by these positions.
    std::vector<QAction*> actions;

    Bars() {
        for (auto [name, text, category] :
             {std::tuple{"actCheckAll", "Check mail", "Mail"}, {"actStopChecking", "&Stop Checking Mail", "Mail"},
              {"actDelete", "&Delete", "Mail"}, {"actReply", "&Reply", "Mail"}, {"actMarkSpam", "&Mark as Spam", "Spam"},
              {"actQuit", "Quit", "Window"}}) {
            auto a = std::make_unique<QAction>(text);
            a->setObjectName(name);
            // The category is kept as a property on each action.
            a->setProperty("category", QString(category));
            actions.push_back(a.get());
            owned.push_back(std::move(a));
        }
        mail = std::make_unique<QToolBar>("Clean EMail");
        mail->setObjectName("tbGood");
        // Positions 2, 3 and 4 give actDelete, actReply and actMarkSpam, the bar before any layout
        // file is applied.
        for (int i : {2, 3, 4}) mail->addAction(actions[size_t(i)]);
        junk = std::make_unique<QToolBar>("Junk Email");
        junk->setObjectName("tbJunk");
        // actMarkSpam is on both bars.
        junk->addAction(actions[4]);
        preview = std::make_unique<QToolBar>("Preview");
        preview->setObjectName("tbPreview");
        // Print and Save belong to the preview bar and are not in actions.
        auto* print = preview->addAction("&Print");
        print->setObjectName("actPrint");
        auto* save = preview->addAction("&Save");
        save->setObjectName("actSave");
    }
    static std::vector<std::string> Names(const QToolBar* bar) { return LayoutOf(bar).Actions; }
};

TEST(CustomizeFile, ReadsWhatItWrites) {
    TempDir dir;
    // The layouts keep a separator "-", an empty action list and the Captions values 2 and 0.
    const std::vector<BarLayout> bars = {{"tbGood", {"actDelete", "-", "actReply"}, 2}, {"tbJunk", {}, 0}};
    WriteCustomizeFile(dir.file("TelvoPop.customize"), bars);
    const std::vector<BarLayout> back = ReadCustomizeFile(dir.file("TelvoPop.customize"));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].Bar, "tbGood");
    EXPECT_EQ(back[0].Actions, bars[0].Actions);
    EXPECT_EQ(back[0].Captions, 2);
    EXPECT_TRUE(back[1].Actions.empty());
    EXPECT_TRUE(ReadCustomizeFile(dir.file("missing.customize")).empty());
    // An unknown action is left out; one named twice shows once.
    test::EnsureApp();
    Bars b;
    // actGone is unknown and skipped, the second actReply is dropped, and Captions 0 gives
    // icon-only buttons.
    ApplyBarLayout(b.mail.get(), {"tbGood", {"actReply", "actGone", "actReply", "-", "actQuit"}, 0}, b.actions);
    EXPECT_EQ(Bars::Names(b.mail.get()), (std::vector<std::string>{"actReply", "-", "actQuit"}));
    EXPECT_EQ(b.mail->toolButtonStyle(), Qt::ToolButtonIconOnly);
}

TEST(Customize, RoundTripWithAReadOnlyProgramFolder) {
    TempDir user, program;
    const std::string defaults = "[Bar.tbGood]\r\nActions=actCheckAll,-,actDelete\r\nCaptions=2\r\n";
    program.write("TelvoPop.customize", defaults);
    const auto stamp = fs::last_write_time(program.file("TelvoPop.customize"));
    // Owner read and execute only: files can be read, but none can be created or changed.
    fs::permissions(program.path(), fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(program.file("TelvoPop.customize"), fs::perms::owner_read);

    FakeServices services;
    test::ScriptedMessages messages;
    services.Load(user.path(), program.path());
    auto factory = MakePageFactory();
    auto bars = std::make_unique<Bars>();
    services.actions = bars->actions;
    services.bars = {bars->mail.get(), bars->junk.get()};
    services.previewBars = {bars->preview.get()};
    // Pages are made before the window translates anything.
    auto rules = factory->MakeRulesPage(services, services.Window());

    // The program folder's layout is the default.
    factory->LoadCustomizeFiles(services);
    EXPECT_EQ(Bars::Names(bars->mail.get()), (std::vector<std::string>{"actCheckAll", "-", "actDelete"}));
    // Captions=2 in the defaults gives text under the icons.
    EXPECT_EQ(bars->mail->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // tbJunk has no section in the file, so it keeps the layout it was built with.
    EXPECT_EQ(Bars::Names(bars->junk.get()), std::vector<std::string>{"actMarkSpam"});

    factory->ShowCustomizeDlg(services, false);
    auto* dialog = services.Window()->findChild<CustomizeDialog*>("frmCustomize");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // Starting from actCheckAll, -, actDelete: the separator at row 1 is removed and Quit (command
    // row 5) is added. Row 2 then moves up two places, which gives actQuit, actCheckAll,
    // actDelete.
    dialog->SelectBar(0);
    dialog->BarList()->setCurrentRow(1);
    dialog->RemoveSelected();  // the separator
    dialog->CommandList()->setCurrentRow(5);  // "Quit"
    dialog->BarList()->setCurrentRow(1);
    dialog->AddSelected();
    dialog->BarList()->setCurrentRow(2);
    dialog->MoveSelected(-2);
    dialog->SetCaptions(0);
    // The bar changed at once.
    EXPECT_EQ(Bars::Names(bars->mail.get()), (std::vector<std::string>{"actQuit", "actCheckAll", "actDelete"}));
    EXPECT_EQ(bars->mail->toolButtonStyle(), Qt::ToolButtonIconOnly);
    // Closing saves the layout without any message, even though the program folder is read-only.
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    EXPECT_TRUE(messages.shown.empty());

    // Written to the user folder only.
    EXPECT_EQ(program.read("TelvoPop.customize"), defaults);
    EXPECT_EQ(fs::last_write_time(program.file("TelvoPop.customize")), stamp);
    // The program folder still holds only its one file, so nothing extra was left there.
    EXPECT_EQ(std::distance(fs::directory_iterator(program.path()), fs::directory_iterator()), 1);
    ASSERT_TRUE(fs::exists(user.file("TelvoPop.customize")));
    // The preview bars were not changed, so no preview file exists yet.
    EXPECT_FALSE(fs::exists(user.file("Preview.customize")));

    // The next start reads the user's layout.
    bars = std::make_unique<Bars>();
    services.actions = bars->actions;
    services.bars = {bars->mail.get(), bars->junk.get()};
    services.previewBars = {bars->preview.get()};
    factory->LoadCustomizeFiles(services);
    EXPECT_EQ(Bars::Names(bars->mail.get()), (std::vector<std::string>{"actQuit", "actCheckAll", "actDelete"}));
    EXPECT_EQ(bars->mail->toolButtonStyle(), Qt::ToolButtonIconOnly);

    // The preview's bars have their own file.
    factory->ShowCustomizeDlg(services, true);
    CustomizeDialog* previewDialog = nullptr;
    // The preview dialog is a second frmCustomize, told apart from the first by pointer.
    for (auto* d : services.Window()->findChildren<CustomizeDialog*>("frmCustomize"))
        if (d != dialog) previewDialog = d;
    ASSERT_NE(previewDialog, nullptr);
    previewDialog->BarList()->setCurrentRow(1);
    previewDialog->MoveSelected(-1);
    // Closing through the window also writes the preview file, with Save now ahead of Print.
    previewDialog->close();
    EXPECT_EQ(ReadCustomizeFile(user.file("Preview.customize")).at(0).Actions,
              (std::vector<std::string>{"actSave", "actPrint"}));
    // The bars are destroyed with the test's locals, so the services drop their pointers first.
    // deleteLater leaves deleting the dialogs to the event loop.
    services.bars.clear();
    services.previewBars.clear();
    dialog->deleteLater();
    previewDialog->deleteLater();
}

}  // namespace opts_customize_test
}  // namespace telvo::notifier::ui
