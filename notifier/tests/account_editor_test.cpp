#include <gtest/gtest.h>

#include "notifier/engine.h"
#include "notifier/utils.h"
#include "test_support.h"

namespace telvo::notifier {
namespace account_editor_test {

class AccountEditor : public ::testing::Test {
protected:
    test::RecordingView view;
    Notifier engine{&view};
    TAccountItemPtr acc;
    void SetUp() override {
        acc = engine.AddAccount();
        acc->Name = "Home";
        acc->Server = "pop.example.org";
        acc->Port = 995;
        acc->Protocol = "POP3";
        acc->Login = "eve";
        acc->Password = "s3cret";
        acc->Color = "clRed";
        acc->Enabled = true;
        acc->Interval = 7.5;
    }
};

TEST_F(AccountEditor, ShownFieldsSaveBackUnchanged) {
    TAccountFields f;
    ASSERT_TRUE(engine.ShowAccount(1, f));
    EXPECT_EQ(f.MailProgram, "[Use Default Program]");
    EXPECT_EQ(f.Sound, "[Use Default Sound]");
    EXPECT_EQ(f.Port, "995");
    EXPECT_EQ(f.Interval, "7.5");
    EXPECT_FALSE(engine.AccountChanged(0, f));
    EXPECT_FALSE(engine.AccountChanged(-1, f));
    EXPECT_FALSE(engine.ShowAccount(2, f));

    engine.FNewAccount = true;
    acc->Error = true;
    acc->Mail.reset();
    engine.SaveAccountNum(1, f);
    EXPECT_EQ(acc->MailProgram, "");  // the default texts are stored as empty
    EXPECT_EQ(acc->Sound, "");
    EXPECT_EQ(acc->Port, 995);
    EXPECT_EQ(acc->Interval, 7.5);
    EXPECT_FALSE(acc->Error);
    EXPECT_TRUE(acc->Mail);
    EXPECT_EQ(acc->Prot, engine.BuiltInPOP3());
    EXPECT_FALSE(engine.FNewAccount);
}

TEST_F(AccountEditor, EachFieldCountsAsAChange) {
    TAccountFields shown;
    engine.ShowAccount(1, shown);
    struct Case {
        const char* what;
        void (*edit)(TAccountFields&);
        bool changed;
    } cases[] = {
        {"name", [](TAccountFields& f) { f.Name = "Work"; }, true},
        {"port", [](TAccountFields& f) { f.Port = "110"; }, true},
        {"password", [](TAccountFields& f) { f.Password = "other"; }, true},
        {"colour", [](TAccountFields& f) { f.Color = "clBlue"; }, true},
        {"enabled", [](TAccountFields& f) { f.Enabled = false; }, true},
        {"interval", [](TAccountFields& f) { f.Interval = "8"; }, true},
        {"same interval written differently", [](TAccountFields& f) { f.Interval = "7.50"; }, false},
        {"program", [](TAccountFields& f) { f.MailProgram = "thunderbird"; }, true},
        {"program left empty", [](TAccountFields& f) { f.MailProgram = ""; }, false},
        {"sound left empty", [](TAccountFields& f) { f.Sound = ""; }, false},
    };
    for (auto& c : cases) {
        TAccountFields f = shown;
        c.edit(f);
        EXPECT_EQ(engine.AccountChanged(0, f), c.changed) << c.what;
    }
    // a port field that is no number compares as 110
    acc->Port = 110;
    TAccountFields f;
    engine.ShowAccount(1, f);
    f.Port = "abc";
    EXPECT_FALSE(engine.AccountChanged(0, f));
}

TEST_F(AccountEditor, BadNumbersAndNegativePorts) {
    TAccountFields f;
    engine.ShowAccount(1, f);
    f.Port = "pop";
    f.Interval = "often";
    engine.SaveAccountNum(1, f);
    EXPECT_EQ(acc->Port, -1);
    EXPECT_EQ(acc->Interval, 0);  // off rather than a guessed interval

    // a negative port: server and port are neither shown nor editable
    TAccountFields shown;
    engine.ShowAccount(1, shown);
    EXPECT_FALSE(shown.ServerEnabled);
    EXPECT_EQ(shown.Server, "");
    EXPECT_EQ(shown.Port, "");
    acc->Color = "not a colour";
    engine.ShowAccount(1, shown);
    EXPECT_EQ(StringToColorDef2(shown.Color, 0), 0x808080);
}

}  // namespace account_editor_test
}  // namespace telvo::notifier
