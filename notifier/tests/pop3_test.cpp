/*
 * Tests drive the POP3 client, the built-in POP3 plug-in and the Notifier engine against a
 * ScriptedServer on the loopback address. Each server runs one scripted session and records the
 * command lines it receives, which Finish() returns. The tests cover correct sessions, -ERR
 * refusals, time-outs, cut connections, STLS failures, an answer-size limit and random bytes. The
 * HostileServer fixture then runs whole mail checks against a ServedBox whose answers a test can
 * override one command at a time.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "common/text.h"
#include "notifier/engine.h"
#include "notifier/plugins.h"
#include "notifier/pop3.h"
#include "scripted_server.h"
#include "test_support.h"

namespace telvo::notifier {
namespace pop3_test {

using test::ScriptedServer;
using test::ServedBox;

TEST(Pop3, SessionCommandsAndMultiLineAnswers) {
    ScriptedServer server([](ScriptedServer::Conn& c) {
        // Login() plays the greeting and the log-in; the recorded commands below show the client
        // sends CAPA, USER and PASS before anything else.
        c.Login();
        c.ReadLine();  // STAT
        c.Send("+OK 2 320\r\n");
        c.ReadLine();  // UIDL
        // The multi-line UIDL answer is handed back without its "." terminator and without the
        // last line's CRLF, so the result is "1 dup\r\n2 dup"; the duplicate ids pass through as
        // they are.
        c.Send("+OK\r\n1 dup\r\n2 dup\r\n.\r\n");
        c.ReadLine();  // LIST 2
        c.Send("+OK 2 4096\r\n");
        c.ReadLine();  // TOP 1 0
        c.Send("+OK\r\nFrom: a@b\r\nSubject: s\r\n\r\n.\r\n");
        c.ReadLine();  // RETR 2
        // The dot-stuffed line "..leading dot" must come back with one dot removed.
        c.Send("+OK\r\nSubject: x\r\n\r\n..leading dot\r\nlast\r\n.\r\n");
        c.ReadLine();  // DELE 1
        c.Send("+OK\r\n");
        c.ReadLine();  // QUIT
        c.Send("+OK bye\r\n");
    });
    Pop3Client pop;
    pop.Connect("127.0.0.1", server.port(), "joe", "secret", 5000);
    EXPECT_TRUE(pop.Connected());
    EXPECT_FALSE(pop.UsesTls());
    // Stat returns the count, the first number of "+OK 2 320".
    EXPECT_EQ(pop.Stat(), 2);
    std::string uidl;
    ASSERT_TRUE(pop.Uidl(-1, uidl));
    EXPECT_EQ(uidl, "1 dup\r\n2 dup");
    EXPECT_EQ(pop.ListSize(2), 4096);
    std::string text;
    ASSERT_TRUE(pop.Top(1, 0, text));
    // Unlike the UIDL listing, TOP keeps the final CRLF, so the header's closing blank line stays
    // in the text.
    EXPECT_EQ(text, "From: a@b\r\nSubject: s\r\n\r\n");
    ASSERT_TRUE(pop.Retr(2, text));
    EXPECT_EQ(text, "Subject: x\r\n\r\n.leading dot\r\nlast\r\n");
    EXPECT_TRUE(pop.Dele(1));
    pop.Disconnect();
    EXPECT_FALSE(pop.Connected());
    auto got = server.Finish();
    // QUIT is sent by Disconnect().
    std::vector<std::string> want{"CAPA", "USER joe", "PASS secret", "STAT", "UIDL", "LIST 2",
                                  "TOP 1 0", "RETR 2", "DELE 1", "QUIT"};
    EXPECT_EQ(got, want);
}

TEST(Pop3, ErrorAnswers) {
    {
        // CAPA is refused here and the client still goes on with USER; the PASS refusal is what
        // makes Connect throw.
        ScriptedServer server([](ScriptedServer::Conn& c) {
            c.Send("+OK ready\r\n");
            c.ReadLine();
            c.Send("-ERR\r\n");
            c.ReadLine();
            c.Send("+OK\r\n");
            c.ReadLine();
            c.Send("-ERR [AUTH] Invalid login\r\n");
            c.ReadLine();
            c.Send("+OK\r\n");
        });
        Pop3Client pop;
        try {
            pop.Connect("127.0.0.1", server.port(), "joe", "bad", 5000);
            FAIL() << "login accepted";
        } catch (const Pop3Error& e) {
            // what() carries the server's text after "-ERR ".
            EXPECT_STREQ(e.what(), "[AUTH] Invalid login");
        }
        // A refused log-in leaves the client not connected.
        EXPECT_FALSE(pop.Connected());
    }
    {
        ScriptedServer server([](ScriptedServer::Conn& c) {
            c.Login();
            c.ReadLine();
            c.Send("-ERR mailbox locked\r\n");
            c.ReadLine();
            c.Send("-ERR no UIDL here\r\n");
            c.ReadLine();
            c.Send("-ERR cannot delete\r\n");
            c.ReadLine();
            c.Send("-ERR no such message\r\n");
            c.ReadLine();
            c.Send("+OK 1 5\r\n");
        });
        Pop3Client pop;
        pop.Connect("127.0.0.1", server.port(), "joe", "pw", 5000);
        // Of these calls only Stat throws on -ERR; Uidl, Dele and Retr report the refusal by
        // returning false.
        EXPECT_THROW(pop.Stat(), Pop3Error);
        std::string s;
        EXPECT_FALSE(pop.Uidl(-1, s));
        EXPECT_FALSE(pop.Dele(1));
        EXPECT_FALSE(pop.Retr(9, s));
        EXPECT_EQ(pop.Stat(), 1);  // the session goes on after refusals
    }
    {
        // A -ERR greeting fails Connect before any command is sent.
        ScriptedServer server([](ScriptedServer::Conn& c) { c.Send("-ERR go away\r\n"); });
        Pop3Client pop;
        EXPECT_THROW(pop.Connect("127.0.0.1", server.port(), "joe", "pw", 5000), Pop3Error);
    }
}

TEST(Pop3, ReadTimeOutAndCutConnection) {
    {
        ScriptedServer server([](ScriptedServer::Conn& c) {
            c.Login();
            c.ReadLine();  // STAT, never answered
            c.ReadLine();  // waits until the client gives up
        });
        Pop3Client pop;
        // A 300 ms time-out keeps the unanswered STAT short.
        pop.Connect("127.0.0.1", server.port(), "joe", "pw", 300);
        try {
            pop.Stat();
            FAIL() << "no time-out";
        } catch (const Pop3Error& e) {
            // The time-out also ends the connection, as the next check requires.
            EXPECT_STREQ(e.what(), "Read timed out");
        }
        EXPECT_FALSE(pop.Connected());
    }
    {
        ScriptedServer server([](ScriptedServer::Conn& c) {
            c.Login();
            c.ReadLine();
            // The body has no "." terminator and the script then ends, so Retr sees the connection
            // close mid-answer.
            c.Send("+OK\r\nSubject: half\r\n\r\nfirst line\r\n");  // and the line goes dead
        });
        Pop3Client pop;
        pop.Connect("127.0.0.1", server.port(), "joe", "pw", 5000);
        std::string text;
        EXPECT_THROW(pop.Retr(1, text), Pop3Error);
        EXPECT_FALSE(pop.Connected());
    }
    {
        // the listing is read into the caller's string: a cut one leaves
        // no half of it there
        ScriptedServer server([](ScriptedServer::Conn& c) {
            c.Login();
            c.ReadLine();
            c.Send("+OK\r\n1 first\r\n2 second\r\n");
        });
        Pop3Client pop;
        pop.Connect("127.0.0.1", server.port(), "joe", "pw", 5000);
        std::string lines = "from before";
        lines.reserve(4096);
        EXPECT_THROW(pop.Uidl(-1, lines), Pop3Error);
        // "from before" is gone as well, not only the partial listing.
        EXPECT_EQ(lines, "");
    }
}

// Each byte comes well within the time-out, the whole answer does not: the
// time-out bounds the answer, not each read.
TEST(Pop3, TricklingServerEndsAtTheTimeOut) {
    using namespace std::chrono_literals;
    const std::string slow = "+OK this answer trickles in far longer than the time-out\r\n";
    struct Case {
        const char* what;
        std::function<void(ScriptedServer::Conn&)> session;
        std::function<void(Pop3Client&)> client;
    };
    // The greeting case has no client step: Connect itself must time out, and the ASSERT below
    // fails if the log-in completes.
    const std::vector<Case> cases = {
        {"greeting", [&](ScriptedServer::Conn& c) { c.Drip(slow, 200ms); }, {}},
        {"TOP answer",
         [&](ScriptedServer::Conn& c) {
             c.Login();
             c.ReadLine();
             c.Send("+OK\r\n");
             // At 200 ms a byte, the 58 bytes of slow alone take more than 11 seconds, far past
             // the 1000 ms time-out.
             c.Drip("Subject: " + slow + "\r\nbody\r\n.\r\n", 200ms);
         },
         [](Pop3Client& pop) {
             std::string text;
             pop.Top(1, 0, text);
         }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        ScriptedServer server(tc.session);
        Pop3Client pop;
        try {
            pop.Connect("127.0.0.1", server.port(), "joe", "pw", 1000);
            ASSERT_TRUE(tc.client) << "log-in ended";
            tc.client(pop);
            FAIL() << "no time-out";
        } catch (const Pop3Error& e) {
            EXPECT_STREQ(e.what(), "Read timed out");
        }
        EXPECT_FALSE(pop.Connected());
    }
}

TEST(Pop3, RefusedConnectionIsAnError) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0, so bind lets the system pick a free port, which getsockname then reads
    // back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    // Closing a socket that never listened leaves a port on which a connect is refused.
    int port = ntohs(a.sin_port);
    ::close(s);  // nothing listens there now
    Pop3Client pop;
    EXPECT_THROW(pop.Connect("127.0.0.1", port, "u", "p", 2000), Pop3Error);
}

TEST(Pop3, StlsOfferedButHandshakeFailsIsAConnectError) {
    ScriptedServer server([](ScriptedServer::Conn& c) {
        c.Send("+OK ready\r\n");
        c.ReadLine();
        // The CAPA listing offers STLS, so the client must send STLS before USER or PASS.
        c.Send("+OK\r\nUSER\r\nSTLS\r\n.\r\n");
        c.ReadLine();
        c.Send("+OK begin TLS\r\n");
        // Plain text after "+OK begin TLS" makes the TLS handshake fail, which Connect reports
        // with a "Secure connection" error.
        c.Send("this is not TLS\r\n");
        c.ReadLine();
    });
    Pop3Client pop;
    try {
        pop.Connect("127.0.0.1", server.port(), "joe", "pw", 3000);
        FAIL() << "plain log-in after STLS was offered";
    } catch (const Pop3Error& e) {
        EXPECT_NE(std::string(e.what()).find("Secure connection"), std::string::npos) << e.what();
    }
    auto got = server.Finish();
    // No PASS line was ever sent in the clear.
    for (auto& line : got) EXPECT_EQ(line.find("PASS"), std::string::npos);
}

// A server that offers STLS and then refuses it: no plain log-in, and the
// connection does not stay open behind the error.
TEST(Pop3, StlsOfferedThenRefusedLeavesNothingConnected) {
    ScriptedServer server([](ScriptedServer::Conn& c) {
        c.Send("+OK ready\r\n");
        c.ReadLine();
        c.Send("+OK\r\nSTLS\r\n.\r\n");
        c.ReadLine();
        c.Send("-ERR not now\r\n");
        c.ReadLine();
    });
    Pop3Client pop;
    // Connect throws instead of falling back to a plain log-in.
    EXPECT_THROW(pop.Connect("127.0.0.1", server.port(), "joe", "pw", 3000), Pop3Error);
    EXPECT_FALSE(pop.Connected());
    auto got = server.Finish();
    for (auto& line : got) EXPECT_EQ(line.find("PASS"), std::string::npos);
}

// A big answer is taken whole up to the limit without its text ever
// getting room past the limit; the one that passes the limit fails the
// connection and leaves the caller's text empty, its room given back.
TEST(Pop3, BigAnswerStaysWithinTheLimit) {
    // 3 MiB, 3145728 bytes.
    const size_t limit = size_t(3) << 20;
    // Each line is exactly 100 bytes: the number and a space, 'u' padding to 98 bytes, then CRLF.
    auto listing = [](size_t lines) {
        std::string out;
        out.reserve(lines * 100);
        for (size_t i = 1; i <= lines; ++i) {
            std::string line = std::to_string(i) + " ";
            line.append(98 - line.size(), 'u');
            out += line + "\r\n";
        }
        return out;
    };
    // fit is 31457 lines, 3145700 bytes, within the limit; fit + 1 lines make 3145800 bytes, 72
    // over it.
    const size_t fit = limit / 100;  // 100-byte lines
    const std::string whole = listing(fit), over = listing(fit + 1);
    ScriptedServer server([&](ScriptedServer::Conn& c) {
        c.Login();
        c.ReadLine();  // UIDL
        c.Send("+OK\r\n" + whole + ".\r\n");
        c.ReadLine();  // UIDL
        c.Send("+OK\r\n" + over + ".\r\n");
    });
    Pop3Client pop;
    pop.SetMaxAnswer(limit);
    // The long time-out gives room to move about 6 MB over loopback.
    pop.Connect("127.0.0.1", server.port(), "joe", "pw", 30000);
    std::string lines;
    ASSERT_TRUE(pop.Uidl(-1, lines));
    // The listing comes back without its last CRLF, hence two bytes fewer than whole.
    EXPECT_EQ(lines.size(), whole.size() - 2);
    EXPECT_TRUE(lines == std::string_view(whole).substr(0, whole.size() - 2));
    EXPECT_LE(lines.capacity(), limit + 2);
    try {
        pop.Uidl(-1, lines);
        ADD_FAILURE() << "an answer over the limit was taken";
    } catch (const Pop3Error& e) {
        // The error names the limit in MB.
        EXPECT_NE(std::string(e.what()).find("limit of 3 MB"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(lines.empty());
    // After the failure the string is emptied and its room shrunk below 1 MiB.
    EXPECT_LT(lines.capacity(), size_t(1) << 20);
    EXPECT_FALSE(pop.Connected());
}

TEST(Pop3, GarbageFromTheServerIsAnErrorNeverACrash) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::string junk;
        unsigned x = seed;
        for (int i = 0; i < 4000; ++i) {
            // A linear congruential step, so each seed gives the same junk on every run.
            x = x * 1103515245u + 12345u;
            char c = char(x >> 16);
            // Every 97th byte is a newline, so the client sees many short lines.
            junk += (i % 97 == 0) ? '\n' : c;
        }
        ScriptedServer server([&](ScriptedServer::Conn& c) {
            c.Login();
            c.ReadLine();
            // Odd seeds send a valid status line first, so the junk lands in a RETR body; even
            // seeds put the junk in the status line.
            c.Send(seed % 2 ? "+OK\r\n" + junk : junk);  // then the connection ends
        });
        Pop3Client pop;
        pop.Connect("127.0.0.1", server.port(), "joe", "pw", 2000);
        std::string text;
        try {
            // Seeds 3 and 6 test Stat; the others test Retr.
            if (seed % 3 == 0)
                pop.Stat();
            else
                pop.Retr(1, text);
        } catch (const Pop3Error&) {
        }
        // Exceptions are expected and ignored; the test demands only that no crash happens and
        // that the text never grows past the bytes sent.
        EXPECT_LE(text.size(), junk.size());
    }
}

TEST(Pop3, BuiltInProtocolTopThenNextCommand) {
    ScriptedServer server([](ScriptedServer::Conn& c) {
        c.Login();
        c.ReadLine();  // TOP 1 5
        c.Send("+OK\r\nSubject: t\r\n\r\n1\r\n2\r\n3\r\n4\r\n5\r\n.\r\n");
        c.ReadLine();  // TOP 1 0
        c.Send("+OK\r\nSubject: t\r\n\r\n.\r\n");
        c.ReadLine();  // STAT
        c.Send("+OK 1 99\r\n");
        c.ReadLine();  // LIST
        c.Send("+OK\r\n1 99\r\n.\r\n");
        c.ReadLine();  // QUIT
        c.Send("+OK\r\n");
    });
    TPluginPOP3 pop;
    // The plug-in names its protocol with default port 110.
    EXPECT_EQ(pop.Protocols(), "POP3:110");
    int lastWork = 0;
    pop.SetOnWork([&](int n) { lastWork = n; });
    pop.Connect("127.0.0.1", server.port(), "ignored", "joe", "pw", 5000);
    EXPECT_EQ(pop.LastErrorMsg(), "");
    std::string text;
    ASSERT_TRUE(pop.RetrieveTop(1, 5, text));
    EXPECT_EQ(text, "Subject: t\r\n\r\n1\r\n2\r\n3\r\n4\r\n5\r\n");
    // The work callback's last report equals the bytes of text retrieved.
    EXPECT_EQ(lastWork, int(text.size()));
    ASSERT_TRUE(pop.RetrieveHeader(1, text));
    // RetrieveHeader sends TOP 1 0 and drops the header's closing blank line.
    EXPECT_EQ(text, "Subject: t\r\n");
    // CheckMessages sends STAT and then LIST, and returns the count.
    EXPECT_EQ(pop.CheckMessages(), 1);
    pop.DisconnectWithQuit();
    EXPECT_FALSE(pop.Connected());
}

}  // namespace pop3_test
}  // namespace telvo::notifier

namespace telvo::notifier {
namespace pop3_test {

// The fixture is one enabled account on the loopback address in a Notifier that reports to a
// RecordingView; the ServedBox holds three messages with subjects "Message 1" to "Message 3".
class HostileServer : public ::testing::Test {
protected:
    test::RecordingView view;
    Notifier engine{&view};
    TAccountItemPtr acc;
    ServedBox box;

    void SetUp() override {
        for (int i = 1; i <= 3; ++i)
            box.messages.push_back(test::MakeMessage("a@b.c", "Message " + std::to_string(i),
                                                     "m" + std::to_string(i) + "@t"));
        acc = engine.AddAccount();
        acc->Name = "Hostile";
        acc->Server = "127.0.0.1";
        acc->Enabled = true;
        engine.SetProtocol(1);
        engine.Options.TimeOut = 5;
        engine.Options.QuickCheck = false;
    }
    // Each call starts a new server for the box, points the account at its port and runs
    // CheckMail(1, true, false); it returns that result and hands back the received commands when
    // asked.
    int Check(std::vector<std::string>* commands = nullptr) {
        ScriptedServer server([this](ScriptedServer::Conn& c) { box.Serve(c); });
        acc->Port = server.port();
        int r = engine.CheckMail(1, true, false);
        auto got = server.Finish();
        if (commands) *commands = got;
        return r;
    }
};

// STAT claims far more than the server has: the walk ends with the listed.
TEST_F(HostileServer, ClaimedCountBeyondTheListedMessages) {
    // Only STAT gets an override; the other commands get an empty string, and the check's result
    // of 3 shows that those commands still got the box's normal answers.
    box.answer = [](const std::string& cmd) -> std::string {
        // 2147483647 is INT_MAX, far above the three messages the listing shows.
        return cmd == "STAT" ? "+OK 2147483647 999\r\n" : "";
    };
    for (bool safeDelete : {false, true}) {
        SCOPED_TRACE(safeDelete ? "safe delete" : "no safe delete");
        engine.Options.SafeDelete = safeDelete;
        EXPECT_EQ(Check(), 3) << acc->Status;
        EXPECT_FALSE(acc->Error) << acc->Status;
        ASSERT_EQ(acc->Mail->Count(), 3);
        EXPECT_EQ((*acc->Mail)[2]->Fields().Subject, "Message 3");
    }
}

// A size no counter holds is that message's size over the cap: it is
// fetched as a header, and the other messages go on.
TEST_F(HostileServer, ListSizePastTheCounters) {
    engine.Options.GetBody = true;
    engine.Options.GetBodySize = 50;
    engine.Options.GetBodyLines = 0;
    // The sizes are a 23-digit number, 2^64 and 2^32 + 100; each overflows a 32-bit counter, and
    // the first two also overflow a 64-bit one.
    for (std::string size : {"99999999999999999999999", "18446744073709551616", "4294967396"}) {
        SCOPED_TRACE(size);
        box.answer = [size](const std::string& cmd) -> std::string {
            return cmd == "LIST 2" ? "+OK 2 " + size + "\r\n" : "";
        };
        std::vector<std::string> commands;
        EXPECT_EQ(Check(&commands), 3) << acc->Status;
        EXPECT_FALSE(acc->Error) << acc->Status;
        auto sent = [&](const std::string& c) {
            return std::find(commands.begin(), commands.end(), c) != commands.end();
        };
        EXPECT_TRUE(sent("RETR 1"));
        // Message 2 gets only its header (TOP 2 0), while messages 1 and 3 are still fetched
        // whole.
        EXPECT_TRUE(sent("TOP 2 0"));
        EXPECT_FALSE(sent("RETR 2"));
        EXPECT_TRUE(sent("RETR 3"));
        ASSERT_EQ(acc->Mail->Count(), 3);
        EXPECT_GT((*acc->Mail)[1]->Size, 50);
        EXPECT_EQ((*acc->Mail)[1]->Fields().Subject, "Message 2");
    }
}

// An answer over the size cap ends the check with a message naming the
// cap, also when it came to a call whose failure the check passes over
// (the quick check's listing).
TEST_F(HostileServer, AnswerOverTheSizeCapNamesTheCap) {
    // The cast presumes that BuiltInPOP3() returns a TPluginPOP3; its client's cap is set to 64
    // KiB.
    static_cast<TPluginPOP3*>(engine.BuiltInPOP3())->POP.SetMaxAnswer(64 * 1024);
    std::string huge = "+OK\r\n";
    // At about 36 bytes a line, the 5000 lines come to roughly 170 KB, well over the cap.
    for (int i = 1; i <= 5000; ++i)
        huge += std::to_string(i) + " a-long-unique-identifier-" + std::to_string(i) + "\r\n";
    huge += ".\r\n";
    struct Case {
        const char* what;
        bool quick;
        std::string command;
    };
    // With the quick check on, the huge answer goes to UIDL; with it off, it goes to RETR 2.
    for (const Case& tc : {Case{"UIDL listing", true, "UIDL"}, Case{"message", false, "RETR 2"}}) {
        SCOPED_TRACE(tc.what);
        engine.Options.QuickCheck = tc.quick;
        engine.Options.GetBody = true;
        box.answer = [&](const std::string& cmd) {
            return cmd == tc.command ? huge : std::string();
        };
        EXPECT_EQ(Check(), -1);
        EXPECT_TRUE(acc->Error);
        EXPECT_TRUE(StartsText("Connect Error:", acc->Status)) << acc->Status;
        EXPECT_NE(acc->Status.find("limit of 64 KB"), std::string::npos) << acc->Status;
        // The status keeps the cap error rather than a later "Not connected".
        EXPECT_EQ(acc->Status.find("Not connected"), std::string::npos) << acc->Status;
    }
}

// A plug-in claims more than its listing: the engine's walk is bounded too.
TEST_F(HostileServer, PluginClaimedCountBoundedByItsListing) {
    struct Claiming : test::FakeProtocol {
        // 0x7FFFFFFF is INT_MAX, while the fake's box holds two messages.
        int CheckMessages() override { return 0x7FFFFFFF; }
    } fake;
    fake.box = {{"u1", box.messages[0]}, {"u2", box.messages[1]}};
    // The account uses the fake protocol in place of the built-in POP3 client.
    acc->Prot = &fake;
    engine.Options.SafeDelete = true;
    EXPECT_EQ(engine.CheckMail(1, true, false), 2) << acc->Status;
    EXPECT_FALSE(acc->Error) << acc->Status;
}

}  // namespace pop3_test
}  // namespace telvo::notifier
