#pragma once
// "Test Account": logs in with what the account editor shows, counts the
// messages, asks for the identifier listing and reads the server's
// greeting, on a copy of the account that the live one never sees. Runs
// on a job's worker: everything it needs is copied in, its result is a
// value.

#include "notifier/engine.h"
#include "platform/job.h"

#include <functional>
#include <string>
#include <vector>

namespace telvo::notifier::ui {

struct TestAccountInput {
    TAccountFields fields;
    TOptionsRecord options; // the time-out, the protocol texts' language
    TTranslator lang;
    // The protocol table; row 0 (POP3) is replaced by an object of the test's own.
    std::vector<TProtocol> protocols;
    // Opens the connections (the POP3 session and the greeting's); empty:
    // TCP to the host and port. Tests point it at a scripted server.
    std::function<int(const std::string& host, int port, int timeoutMs)> dial;
};

struct TestAccountResult {
    bool loggedIn = false; // the report window shows, with what was gathered
    std::string report;
    std::string error;  // the failure to report, empty for none
};

// The whole test; ctx (optional) stops the network waits when cancelled.
TestAccountResult RunTestAccount(const TestAccountInput& input,
                                 platform::JobContext* ctx = nullptr);

// The first reply a server sends on connecting (its lines without the
// last line end), or empty when none came within timeoutMs.
std::string GetWelcomeMessage(const std::string& host, int port, int timeoutMs,
                              const std::function<int(const std::string&, int, int)>& dial,
                              platform::JobContext* ctx = nullptr);

} // namespace telvo::notifier::ui
