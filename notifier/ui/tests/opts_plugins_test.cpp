// The plug-ins page with the test plug-ins: rescans, one name twice, an
// empty folder, the accounts' protocol objects after a rescan, "Unload"
// before a library is freed, and no rescan while a check runs.

#include "common/inifile.h"
#include "notifier/plugins.h"
#include "notifier/ui/optionspage.h"
#include "notifier/ui/pagesshared.h"
#include "notifier/ui/pluginspage.h"
#include "opts_support.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>

namespace telvo::notifier::ui {
namespace opts_plugins_test {

namespace fs = std::filesystem;
using test::FakeServices;
using test::TempDir;

// Tests the options window's plug-in page against test plug-in libraries copied into a private
// program folder. Each test copies libraries, writes a stored plug-in list into the user ini, and
// loads the engine through FakeServices in Start; only then does the page exist, and opening it
// with OpenPage(optPlugins) rescans the folder. The protocol library exports TestCalls, a log of
// its calls such as "init;unload;", which the tests read through their own dlopen handle. The
// destructor tears down in a fixed order: page, engine plug-ins, the test's handle, then any
// leftover message boxes.
class PluginsPageTest : public ::testing::Test {
protected:
    TempDir user, program;
    FakeServices services;
    test::ScriptedMessages messages;
    std::shared_ptr<PagesShared> shared = std::make_shared<PagesShared>();
    std::unique_ptr<OptionsPageWidget> page;
    void* protocolLib = nullptr; // keeps the library's state readable after the host frees it

    // The page goes first, while the plug-ins it shows still exist. The test's handle is closed
    // only after the engine has dropped its plug-ins, so the library is still open while the
    // engine is done with it.
    ~PluginsPageTest() override {
        page.reset();
        services.engine.Plugins.clear();
        if (protocolLib)
            dlclose(protocolLib);
        // Non-modal boxes such as the incompatible plug-in warning outlive the page as top-level
        // widgets. Deleting them keeps one test's boxes out of the next test's scan of
        // topLevelWidgets.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                delete w;
    }

    // Copies a built test library into program/plugins under a chosen name, so one library can
    // show up as several plug-ins. copy_file throws if that name already exists.
    void Copy(const char* library, const std::string& as) {
        fs::create_directories(program.file("plugins"));
        fs::copy_file(test::TestPluginFolder() + library, program.file("plugins/" + as));
    }
    // The stored plug-in list, then the engine loaded.
    void Start(const std::vector<PluginEntry>& stored) {
        // Keys are numbered from 1, so two entries give PluginName1 and PluginName2, each with its
        // DLL name, type and enabled flag. UpdateFile writes the file before the engine reads it.
        TMemIniFile ini(user.file("TelvoPop.ini"));
        ini.WriteInteger("Plug-ins", "Count", int(stored.size()));
        for (size_t i = 0; i < stored.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            ini.WriteString("Plug-ins", "PluginName" + n, stored[i].Name);
            ini.WriteString("Plug-ins", "PluginDLLName" + n, stored[i].DLLName);
            ini.WriteInteger("Plug-ins", "PluginType" + n, stored[i].Type);
            ini.WriteBool("Plug-ins", "PluginEnabled" + n, stored[i].Enabled);
        }
        ini.UpdateFile();
        // The engine loads first, so the page is built around plug-ins that are already loaded.
        services.Load(user.path(), program.path());
        page = std::make_unique<OptionsPageWidget>(services, shared, services.Window());
    }
    QTreeWidget* List() { return page->findChild<QTreeWidget*>("lvPlugins"); }
    // Each row is its name plus " [x]" when checked or " [ ]" otherwise, e.g. "Test notify [x]".
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (int i = 0; i < List()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = List()->topLevelItem(i);
            rows.push_back(item->text(0).toStdString() +
                           (item->checkState(0) == Qt::Checked ? " [x]" : " [ ]"));
        }
        return rows;
    }
    // Must follow Copy, since it opens the copied file. A null handle ends the test through
    // ASSERT_NE.
    void OpenProtocolLib() {
        protocolLib = dlopen(program.file("plugins/telvopop_test_protocol.so").c_str(),
                             RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(protocolLib, nullptr);
    }
    // Gives "" when the library has no TestCalls symbol.
    std::string ProtocolCalls() {
        auto calls = reinterpret_cast<const char* (*)()>(dlsym(protocolLib, "TestCalls"));
        return calls ? calls() : "";
    }
    bool ButtonsEnabled() { return page->SaveButton()->isEnabled(); }
};

// The notify library copied twice gives two rows with the same name. The library without a version
// is never listed, only warned about.
TEST_F(PluginsPageTest, OneNameTwiceIsListedTwiceAndSwitchedTogether) {
    Copy("telvopop_test_notify.so", "a_notify.so");
    Copy("telvopop_test_notify.so", "b_notify.so");
    Copy("telvopop_test_noversion.so", "c_old.so");
    Start({});
    page->OpenPage(optPlugins);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Test notify [ ]", "Test notify [ ]"}));
    // The incompatible library is named in a box that does not wait.
    bool warned = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w))
            warned |= box->text() == "Incompatible Plugin:  c_old.so" && !box->isModal() &&
                      box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(warned);
    // Two plug-ins where none were known: something to save.
    EXPECT_TRUE(ButtonsEnabled());

    // Checking only the second row checks the first as well and enables both engine plug-ins: rows
    // with one name are switched together.
    List()->topLevelItem(1)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Test notify [x]", "Test notify [x]"}));
    ASSERT_EQ(services.engine.Plugins.size(), 2u);
    EXPECT_TRUE(services.engine.Plugins[0]->Enabled);
    EXPECT_TRUE(services.engine.Plugins[1]->Enabled);

    // Opening the page again keeps them enabled.
    page->OpenPage(optPlugins);
    // The rescan keeps both rows checked, and Save then writes Count 2 with the second entry
    // enabled.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Test notify [x]", "Test notify [x]"}));
    page->Save();
    TMemIniFile ini(services.engine.IniName);
    EXPECT_EQ(ini.ReadInteger("Plug-ins", "Count", 0), 2);
    EXPECT_TRUE(ini.ReadBool("Plug-ins", "PluginEnabled2", false));
}

// Nothing is copied, so the plugins folder is empty and the stored gone.so is dropped. An engine
// list that differs from the stored one enables Save.
TEST_F(PluginsPageTest, AnEmptyFolderListsNothingAndCountsAsAChange) {
    Start({{"Test notify", "gone.so", 0, true}});
    page->OpenPage(optPlugins);
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(services.engine.Plugins.empty());
    EXPECT_TRUE(ButtonsEnabled());
}

TEST_F(PluginsPageTest, ARescanRenewsTheAccountsProtocolsAndUnloadsBeforeFreeing) {
    Copy("telvopop_test_protocol.so", "telvopop_test_protocol.so");
    OpenProtocolLib();
    Start({{"Test protocol", "telvopop_test_protocol.so", 1, true}});
    TAccountItemPtr acc = services.engine.AddAccount();
    acc->Name = "Plugged";
    acc->Protocol = "TESTPROT";
    acc->Server = "server";
    acc->Port = 4110;
    acc->Enabled = true;
    // Gives the account its plug-in protocol object; the log shows the library's init ran once.
    services.engine.SetProtocol(1);
    TPluginProtocol* before = acc->Prot;
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(ProtocolCalls(), "init;");

    // The rescan unloads and frees the old plug-in object, initialises a new one, and points both
    // the account's Prot and protocol entry 1 at it.
    page->OpenPage(optPlugins);
    EXPECT_EQ(Rows(), std::vector<std::string>{"Test protocol [x]"});
    // The old library had its Unload before it went; the new one its Init.
    EXPECT_EQ(ProtocolCalls(), "init;unload;init;");
    ASSERT_EQ(services.engine.Plugins.size(), 1u);
    EXPECT_EQ(acc->Prot, services.engine.Plugins[0].get());
    EXPECT_EQ(services.engine.Protocols.at(1).Prot, acc->Prot);

    // A check after the rescan runs on the new object.
    reinterpret_cast<void (*)(const char*)>(dlsym(protocolLib, "TestAddMessage"))(
        "From: a@example.org\r\nSubject: after rescan\r\nMessage-ID: <1@x>\r\n\r\nbody\r\n");
    // TestAddMessage queues a message inside the library. One message with that subject after
    // CheckMail shows the new object served the check.
    EXPECT_GE(services.engine.CheckMail(1, false, false), 0);
    ASSERT_EQ(acc->Mail->Count(), 1);
    EXPECT_EQ((*acc->Mail)[0]->Fields().Subject, "after rescan");

    // Switched off: Unload now, and none again when the page frees it.
    List()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    // Unchecking moves the account back to the built-in POP3 protocol at once, before the page is
    // left.
    EXPECT_EQ(acc->Prot, services.engine.BuiltInPOP3()); // its protocol is gone: row 0
    // Leaving the page frees the plug-in's library, so hPlugin is null.
    page->OpenPage(optInterval);
    EXPECT_EQ(services.engine.Plugins[0]->hPlugin, nullptr);
    const std::string calls = ProtocolCalls();
    // The log ends with disconnect then unload. No doubled "unload;" means freeing the library
    // called Unload only once.
    EXPECT_EQ(calls.substr(calls.size() - std::string("disconnect;unload;").size()),
              "disconnect;unload;");
    EXPECT_EQ(calls.find("unload;unload;"), std::string::npos);
}

// While a check runs, opening the page keeps the loaded object and library untouched. It shows a
// busy label and makes the row uncheckable. The first open after the check has ended rescans,
// giving unload then init.
TEST_F(PluginsPageTest, NoRescanWhileACheckRuns) {
    Copy("telvopop_test_protocol.so", "telvopop_test_protocol.so");
    OpenProtocolLib();
    Start({{"Test protocol", "telvopop_test_protocol.so", 1, true}});
    TPlugin* loaded = services.engine.Plugins.at(0).get();
    services.checkRunning = true;
    page->OpenPage(optPlugins);
    EXPECT_EQ(Rows(), std::vector<std::string>{"Test protocol [x]"});
    EXPECT_EQ(services.engine.Plugins.at(0).get(), loaded);
    EXPECT_EQ(ProtocolCalls(), "init;");
    EXPECT_FALSE(page->findChild<QLabel*>("lblPluginsBusy")->isHidden());
    EXPECT_FALSE(List()->topLevelItem(0)->flags().testFlag(Qt::ItemIsUserCheckable));
    page->OpenPage(optInterval);
    EXPECT_NE(loaded->hPlugin, nullptr);
    EXPECT_EQ(ProtocolCalls(), "init;");

    services.checkRunning = false;
    page->OpenPage(optPlugins);
    EXPECT_EQ(ProtocolCalls(), "init;unload;init;");
}

}  // namespace opts_plugins_test
} // namespace telvo::notifier::ui
