#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <set>

#include "notifier/engine.h"
#include "scripted_server.h"
#include "test_support.h"

namespace telvo::notifier {
namespace quick_check_test {

// A quick check of a 100,000-message box with duplicate identifiers over a
// real POP3 session: the known messages keep their places, the gone ones
// go and only the unmatched numbers are fetched. The expected sets come
// from a plain per-identifier queue walk of the listing.
TEST(QuickCheck, LargeBoxWithDuplicatesGivesTheExpectedSets) {
    const int kBox = 100000;
    test::ServedBox box;
    std::string text = test::MakeMessage("a@b.c", "Listed", "x@t");
    box.messages.assign(kBox, text);
    for (int i = 0; i < kBox; ++i)
        // thirty copies of one identifier in every thousand
        box.uids.push_back(i % 1000 < 30 ? "dup" + std::to_string(i / 1000)
                                         : "m" + std::to_string(i));

    // What the engine knew: most of the box, some gone messages, and some
    // identifiers with fewer or more copies than the server lists.
    std::vector<std::string> known;
    for (int i = 0; i < kBox; ++i) {
        if (i % 997 == 5) continue;                           // arrived since
        if (i % 1000 < 30 && i % 1000 >= 28 && (i / 1000) % 2) continue;  // fewer copies
        known.push_back(box.uids[size_t(i)]);
    }
    for (int j = 0; j < 300; ++j) known.push_back("gone" + std::to_string(j));
    for (int j = 0; j < 50; ++j) known.push_back("dup" + std::to_string(j * 2));  // more copies
    std::mt19937 rng(11);
    std::shuffle(known.begin(), known.end(), rng);

    test::RecordingView view;
    Notifier engine(&view);
    auto acc = engine.AddAccount();
    acc->Name = "Big";
    acc->Server = "127.0.0.1";
    acc->Enabled = true;
    engine.SetProtocol(1);
    engine.Options.TimeOut = 30;
    for (size_t k = 0; k < known.size(); ++k) {
        auto m = acc->Mail->Add();
        m->MsgNum = int(k) + 1;
        m->UID = known[k];
        m->EditFields().Subject = "known" + std::to_string(k);
    }

    // Reference: each identifier's known items, taken in list order.
    std::map<std::string, std::deque<size_t>> queues;
    for (size_t k = 0; k < known.size(); ++k) queues[known[k]].push_back(k);
    std::map<size_t, int> expectedOld;  // known item -> its new number
    std::set<int> expectedNew;
    for (int n = 1; n <= kBox; ++n) {
        auto& q = queues[box.uids[size_t(n - 1)]];
        if (q.empty()) {
            expectedNew.insert(n);
        } else {
            expectedOld[q.front()] = n;
            q.pop_front();
        }
    }
    ASSERT_GT(expectedNew.size(), 100u);
    ASSERT_LT(expectedOld.size(), known.size());

    test::ScriptedServer server([&](test::ScriptedServer::Conn& c) { box.Serve(c); });
    acc->Port = server.port();
    EXPECT_EQ(engine.CheckMail(1, true, false), kBox) << acc->Status;
    EXPECT_FALSE(acc->Error) << acc->Status;

    std::map<size_t, int> gotOld;
    std::set<int> gotNew;
    for (auto& m : *acc->Mail) {
        if (m->Fields().Subject.rfind("known", 0) == 0)
            gotOld[size_t(std::stoul(m->Fields().Subject.substr(5)))] = m->MsgNum;
        else
            gotNew.insert(m->MsgNum);
    }
    EXPECT_TRUE(gotOld == expectedOld) << gotOld.size() << " of " << expectedOld.size() << " kept";
    EXPECT_TRUE(gotNew == expectedNew) << gotNew.size() << " of " << expectedNew.size() << " fetched";
    // the fetched ones carry the listed identifier
    for (auto& m : *acc->Mail) {
        if (m->Fields().Subject == "Listed") {
            EXPECT_EQ(m->UID, box.uids[size_t(m->MsgNum - 1)]);
        }
    }
}

}  // namespace quick_check_test
}  // namespace telvo::notifier
