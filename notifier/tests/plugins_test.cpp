/*
 * Tests the plug-in host against the test libraries in the folder named by TELVO_NOTIFIER_PLUGINS.
 * The tests check which entries load and how protocol names map to a protocol object. They also
 * check how calls and returned texts cross the library boundary, and how a Notifier checks mail
 * through a protocol plug-in and tells the notification plug-in. Hook looks up an export of a
 * loaded plug-in and casts it, so tests can drive the libraries' own test hooks. The PluginEngine
 * fixture links the library folder in as the program's plugins folder and writes an ini with two
 * plug-ins and two accounts before loading the engine.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/text.h"
#include "notifier/engine.h"
#include "notifier/plugins.h"
#include "test_support.h"

namespace telvo::notifier {
namespace plugins_test {

// With the trailing slash, library names can be appended directly.
const std::string kDir = std::string(TELVO_NOTIFIER_PLUGINS) + "/";

template <class F>
F Hook(const TPlugin& p, const char* name) {
    // The caller must give the export's real signature, because the cast is not checked.
    return reinterpret_cast<F>(p.Symbol(name));
}

TEST(PluginHost, LoadingRules) {
    std::vector<std::string> warnings;
    // Each entry gives a name, a library file, a type and an enabled flag. The entries cover a
    // case-different file name, a version-0 library, type 2, a disabled entry, a missing file and
    // a path leading out of the folder.
    std::vector<PluginEntry> entries{
        {"Notify", "telvopop_test_notify.so", 0, true},
        {"Prot", "TELVOPOP_TEST_PROTOCOL.SO", 1, true},  // found without regard to case
        {"Old", "telvopop_test_noversion.so", 0, true},
        {"Action", "telvopop_test_notify.so", 2, true},
        {"Off", "telvopop_test_protocol.so", 1, false},
        {"Gone", "missing.so", 0, true},
        {"Escape", "../notifier_plugins/telvopop_test_notify.so", 0, true},
    };
    // Every entry yields a list member, loaded or not, so list indexes match entry indexes.
    PluginList list = LoadPlugins(entries, kDir, [&](const std::string& w) { warnings.push_back(w); });
    ASSERT_EQ(list.size(), entries.size());
    EXPECT_NE(dynamic_cast<TPluginNotify*>(list[0].get()), nullptr);
    EXPECT_NE(list[0]->hPlugin, nullptr);
    EXPECT_NE(dynamic_cast<TPluginProtocol*>(list[1].get()), nullptr);
    EXPECT_NE(list[1]->hPlugin, nullptr);
    // The version-0 library is not kept loaded, and it is the only one warned about.
    EXPECT_EQ(list[2]->hPlugin, nullptr);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Incompatible Plugin:  telvopop_test_noversion.so");
    // type 2: a plain plug-in, initialized, no notification calls
    EXPECT_EQ(dynamic_cast<TPluginNotify*>(list[3].get()), nullptr);
    EXPECT_EQ(list[3]->PluginType, piRuleAction);
    EXPECT_NE(list[3]->hPlugin, nullptr);
    // Disabled, missing and out-of-folder entries stay unloaded, and none of them is warned about.
    EXPECT_EQ(list[4]->hPlugin, nullptr);
    EXPECT_EQ(list[5]->hPlugin, nullptr);
    EXPECT_EQ(list[6]->hPlugin, nullptr);
    // Init already ran while the library was loading.
    EXPECT_NE(std::string(Hook<const char* (*)()>(*list[1], "TestCalls")()).find("init;"),
              std::string::npos);

    TPluginPOP3 builtIn;
    // The built-in POP3 row comes first, then one row for each protocol name the plug-in lists.
    // Both of the plug-in's rows share one protocol object.
    auto rows = RefreshProtocols(&builtIn, list);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Name, "POP3");
    EXPECT_EQ(rows[0].Prot, &builtIn);
    EXPECT_EQ(rows[1].Name, "TESTPROT");
    EXPECT_EQ(rows[1].Port, 4110);
    EXPECT_EQ(rows[2].Name, "NOPORT");
    EXPECT_EQ(rows[2].Port, -1);
    EXPECT_EQ(rows[1].Prot, rows[2].Prot);
    EXPECT_EQ(FindProtocol(rows, "NOPORT"), rows[1].Prot);
    // Lookups compare names exactly, and any unknown name falls back to the built-in protocol.
    EXPECT_EQ(FindProtocol(rows, "testprot"), &builtIn);  // exact case only
    EXPECT_EQ(FindProtocol(rows, "IMAP"), &builtIn);

    // a freed library leaves a wrapper whose calls do nothing
    auto* prot = dynamic_cast<TPluginProtocol*>(list[1].get());
    // After FreeLibrary, calls through the wrapper return defaults, and Connect throws Pop3Error.
    list[1]->FreeLibrary();
    EXPECT_FALSE(prot->Connected());
    EXPECT_EQ(prot->CheckMessages(), -1);
    EXPECT_THROW(prot->Connect("h", 1, "p", "u", "pw", 1), Pop3Error);
}

TEST(PluginHost, ProtocolCallsTextsAndDisconnectFallback) {
    PluginList list = LoadPlugins({{"Prot", "telvopop_test_protocol.so", 1, true}}, kDir, nullptr);
    auto* prot = dynamic_cast<TPluginProtocol*>(list[0].get());
    ASSERT_TRUE(prot && prot->hPlugin);
    Hook<void (*)(const char*)>(*prot, "TestAddMessage")(
        test::MakeMessage("a@b.c", "one", "1@x").c_str());
    auto freed = Hook<int32_t (*)()>(*prot, "TestFreed");
    int work = 0;
    // The callback throws, yet Connect completes, so the host keeps the exception from crossing
    // into the library. work still receives 42.
    prot->SetOnWork([&](int n) {
        work = n;
        throw std::runtime_error("must not reach the library");
    });
    prot->Connect("srv", 4110, "TESTPROT", "joe", "pw", 3000);
    EXPECT_EQ(work, 42);
    EXPECT_EQ(prot->LastErrorMsg(), "");
    EXPECT_TRUE(prot->Connected());
    int before = freed();
    std::string text;
    // UIDL and RetrieveHeader each return one text, so FreePChar runs twice.
    ASSERT_TRUE(prot->UIDL(text, -1));
    EXPECT_NE(text.find("1 uid-1"), std::string::npos);
    ASSERT_TRUE(prot->RetrieveHeader(1, text));
    EXPECT_NE(text.find("Subject: one"), std::string::npos);
    // Text after the blank line is not part of the header.
    EXPECT_EQ(text.find("Hello"), std::string::npos);
    EXPECT_EQ(freed(), before + 2);  // every returned text went back through FreePChar
    EXPECT_FALSE(prot->RetrieveRaw(99, text));
    prot->DisconnectWithQuit();  // no such export: Disconnect
    EXPECT_FALSE(prot->Connected());
    std::string calls = Hook<const char* (*)()>(*prot, "TestCalls")();
    EXPECT_NE(calls.find("connect srv 4110 TESTPROT joe 3000;"), std::string::npos);
    EXPECT_NE(calls.find("disconnect;"), std::string::npos);
}

TEST(PluginHost, ScanFindsValidLibrariesAndWarnsAboutOldOnes) {
    std::vector<std::string> warnings;
    PluginList list = ScanPlugins(kDir, [&](const std::string& w) { warnings.push_back(w); });
    // Only the two valid libraries are listed. The version-0 library is warned about and left out.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->Name, "Test notify");
    EXPECT_EQ(list[0]->PluginType, piNotify);
    EXPECT_FALSE(list[0]->Enabled);  // found, initialized, not yet enabled
    EXPECT_EQ(list[1]->Name, "Test protocol");
    EXPECT_EQ(list[1]->DLLName, "telvopop_test_protocol.so");
    EXPECT_NE(dynamic_cast<TPluginProtocol*>(list[1].get()), nullptr);
    EXPECT_FALSE(list[1]->HasOptions());
    EXPECT_EQ(warnings, std::vector<std::string>{"Incompatible Plugin:  telvopop_test_noversion.so"});
    EXPECT_TRUE(ScanPlugins(kDir + "missing/", nullptr).empty());
}

// The engine with the test plug-ins in its program folder.
class PluginEngine : public ::testing::Test {
protected:
    test::TempDir user, program;
    test::RecordingView view;
    std::unique_ptr<Notifier> engine;

    void SetUp() override {
        // The engine looks for plug-ins under its program folder, so the built libraries are
        // linked in there.
        std::filesystem::create_directory_symlink(TELVO_NOTIFIER_PLUGINS, program.path() + "plugins");
        user.write("TelvoPop.ini",
                   "[Options]\r\nNumAccounts=2\r\nSafeDelete=0\r\n"
                   "[Plug-ins]\r\nCount=2\r\n"
                   "PluginName1=Prot\r\nPluginDLLName1=telvopop_test_protocol.so\r\nPluginType1=1\r\nPluginEnabled1=1\r\n"
                   "PluginName2=Note\r\nPluginDLLName2=telvopop_test_notify.so\r\nPluginType2=0\r\nPluginEnabled2=1\r\n"
                   "[Account1]\r\nName=Plug\r\nServer=srv\r\nPort=4110\r\nProtocol=TESTPROT\r\nLogin=joe\r\nColor=clRed\r\n"
                   "[Account2]\r\nName=Refused\r\nServer=srv\r\nProtocol=TESTPROT\r\nLogin=joe\r\n");
        engine = std::make_unique<Notifier>(&view);
        engine->Load(user.path(), program.path());
        ASSERT_EQ(engine->Plugins.size(), 2u);
        // Account 2 gets the password that the test library refuses.
        engine->Accounts.Get(2)->Password = "bad";
    }
    // Plugins[1] is the notification library, second in the ini.
    std::string NotifyCalls() { return Hook<const char* (*)()>(*engine->Plugins[1], "TestCalls")(); }
};

TEST_F(PluginEngine, CheckThroughProtocolPluginTellsNotificationPlugin) {
    auto& prot = *engine->Plugins[0];
    Hook<void (*)(const char*)>(prot, "TestAddMessage")(
        test::MakeMessage("Ann <ann@x.org>", "Plug-in mail", "p1@x").c_str());
    Hook<void (*)()>(*engine->Plugins[1], "TestClear")();
    // Account 1 names TESTPROT, so it must not be served by the built-in POP3.
    ASSERT_NE(engine->Accounts.Get(1)->Prot, engine->BuiltInPOP3());
    int n = engine->CheckMail(1, true, true);
    EXPECT_GE(n, 1);
    auto acc = engine->Accounts.Get(1);
    EXPECT_FALSE(acc->Error) << acc->Status;
    EXPECT_TRUE(StartsText("Quick Checked:", acc->Status)) << acc->Status;
    std::string calls = NotifyCalls();
    // The sender's display name is passed, not the address.
    EXPECT_NE(calls.find("message Ann|me@example.org|Plug-in mail|"), std::string::npos) << calls;
    EXPECT_NE(calls.find("body 1;"), std::string::npos);

    // Per-account counts go out only when CallNotifyPlugins runs, carrying the account's number,
    // name and color.
    engine->CallNotifyPlugins();
    calls = NotifyCalls();
    EXPECT_NE(calls.find("account 1 Plug clRed"), std::string::npos) << calls;
    EXPECT_NE(calls.find("notify "), std::string::npos);
}

TEST_F(PluginEngine, PluginErrorAfterConnectEndsTheCheck) {
    // The refused login makes CheckMail return -1 and puts the account in error with the library's
    // message. FBusy is cleared afterwards.
    int n = engine->CheckMail(2, true, true);
    EXPECT_EQ(n, -1);
    auto acc = engine->Accounts.Get(2);
    EXPECT_TRUE(acc->Error);
    EXPECT_TRUE(StartsText("Connect Error: Plug-in Error: Login refused", acc->Status)) << acc->Status;
    EXPECT_FALSE(engine->FBusy);
}

}  // namespace plugins_test
}  // namespace telvo::notifier
