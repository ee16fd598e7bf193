/*
 * Runs the notifier against a real dovecot POP3 server that each test starts for itself. One test
 * covers the engine's check, rule marking and deferred deletion over plain POP3; the other covers
 * the client's STLS certificate checks. A test is skipped through Require, showing the server's
 * own error, when dovecot could not start. TearDown clears the extra CA file, so a certificate
 * trusted in one test does not carry into the next.
 */
#include <gtest/gtest.h>

#include "common/text.h"
#include "dovecot_server.h"
#include "notifier/engine.h"
#include "notifier/pop3.h"
#include "test_support.h"

namespace telvo::notifier {
namespace dovecot_test {

using test::DovecotServer;

class Dovecot : public ::testing::Test {
protected:
    // SetExtraCaFile is called on the class, not on a client, so trust added by one test has to be
    // undone after every test.
    void TearDown() override { Pop3Client::SetExtraCaFile(""); }
    void Require(const DovecotServer& s) {
        // Reports the test as skipped rather than failed when dovecot can't run on this machine,
        // and gives the reason.
        if (!s.Running()) GTEST_SKIP() << s.Error();
    }
};

TEST_F(Dovecot, CheckMarkAndDeleteOnTheNextCheck) {
    DovecotServer server(false);
    Require(server);
    // Delivers three maildir files; only the second comes from bad.example, so the delete rule
    // should mark exactly one.
    for (int i = 1; i <= 3; ++i)
        server.Deliver("100000000" + std::to_string(i) + ".M1P1.test",
                       test::MakeMessage(i == 2 ? "spam@bad.example" : "friend@good.example",
                                         "Message " + std::to_string(i), "m" + std::to_string(i) + "@t"));
    test::RecordingView view;
    Notifier engine(&view);
    auto acc = engine.AddAccount();
    acc->Name = "Dovecot";
    acc->Server = "127.0.0.1";
    acc->Port = server.Port();
    acc->Login = DovecotServer::kUser;
    acc->Password = DovecotServer::kPassword;
    acc->Enabled = true;
    engine.SetProtocol(1);
    engine.Options.TimeOut = 10;
    auto rule = std::make_shared<TRuleItem>();
    rule->Enabled = true;
    rule->Delete = true;
    rule->Rows = {{raFromAddress, rcWildcard, "*@bad.example", false}};
    engine.Rules = {rule};

    // The first check counts all three messages and only marks the spam one, and deletion is
    // deferred, so the server still holds all three afterwards.
    EXPECT_EQ(engine.CheckMail(1, true, true), 3) << acc->Status;
    EXPECT_TRUE(StartsText("Quick Checked:", acc->Status)) << acc->Status;
    int marked = 0;
    for (auto& m : *acc->Mail) {
        EXPECT_FALSE(m->UID.empty());
        if (m->ToDelete) ++marked;
    }
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(server.MessageCount(), 3);  // deleted only at the next check

    // The second check removes the marked message, reports two, and its status tells of the
    // deletion.
    EXPECT_EQ(engine.CheckMail(1, true, true), 2) << acc->Status;
    EXPECT_EQ(server.MessageCount(), 2);
    EXPECT_NE(acc->Status.find(" => 1 message(s) deleted."), std::string::npos) << acc->Status;
    for (auto& m : *acc->Mail) EXPECT_NE(m->Fields().Subject, "Message 2");

    // a quick check of an unchanged box fetches nothing again
    server.Deliver("1000000009.M1P1.test", test::MakeMessage("x@y.z", "Late", "late@t"));
    // The count is three again with the late message, and only that one comes back New, so the two
    // known messages were not fetched as unseen.
    EXPECT_EQ(engine.CheckMail(1, true, true), 3);
    int fresh = 0;
    for (auto& m : *acc->Mail) fresh += m->New;
    EXPECT_EQ(fresh, 1);

    acc->Password = "wrong";
    // A refused log-in makes CheckMail return -1 with a status that starts with "Connect Error:".
    EXPECT_EQ(engine.CheckMail(1, true, true), -1);
    EXPECT_TRUE(StartsText("Connect Error:", acc->Status)) << acc->Status;
}

TEST_F(Dovecot, StlsWithTrustedAndUntrustedCertificate) {
    DovecotServer server(true);
    Require(server);
    server.Deliver("1000000001.M1P1.test", test::MakeMessage("a@b.c", "Secure", "s@t"));
    {
        Pop3Client pop;
        try {
            // The self-signed certificate is not trusted yet, so Connect has to throw; reaching
            // FAIL means it was accepted.
            pop.Connect("localhost", server.Port(), DovecotServer::kUser, DovecotServer::kPassword, 10000);
            FAIL() << "an unknown certificate was accepted";
        } catch (const Pop3Error& e) {
            EXPECT_NE(std::string(e.what()).find("certificate not trusted"), std::string::npos) << e.what();
        }
    }
    // Trusting the server's own certificate file lets the same connection succeed, and it runs
    // over TLS.
    Pop3Client::SetExtraCaFile(server.CertFile());
    Pop3Client pop;
    pop.Connect("localhost", server.Port(), DovecotServer::kUser, DovecotServer::kPassword, 10000);
    EXPECT_TRUE(pop.UsesTls());
    EXPECT_EQ(pop.Stat(), 1);
    std::string text;
    ASSERT_TRUE(pop.Retr(1, text));
    EXPECT_NE(text.find("Subject: Secure"), std::string::npos);
    pop.Disconnect();

    // the certificate names "localhost", not the address
    Pop3Client byAddress;
    // The host name is checked too: connecting by IP fails even though the certificate is now
    // trusted.
    EXPECT_THROW(byAddress.Connect("127.0.0.1", server.Port(), DovecotServer::kUser,
                                   DovecotServer::kPassword, 10000),
                 Pop3Error);
}

}  // namespace dovecot_test
}  // namespace telvo::notifier
