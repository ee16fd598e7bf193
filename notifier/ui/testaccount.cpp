/*
 * Runs an account test on a scratch Notifier built from copied input. It logs in through the
 * account's protocol object, counts the messages, asks for the UIDL listing and quits. For ports
 * 110 and 143 it then opens a second connection to read the server's greeting line. Every network
 * wait goes through PollSliced, so a cancelled JobContext ends it within about 100 ms. Failures in
 * connecting, checking and quitting are caught and returned as text in TestAccountResult, and
 * loggedIn tells whether the steps after the login ran.
 */
#include "notifier/ui/testaccount.h"

#include "common/text.h"
#include "notifier/plugins.h"
#include "notifier/pop3.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace telvo::notifier::ui {

namespace {

using Clock = std::chrono::steady_clock;

// A null context means the wait cannot be cancelled.
bool Cancelled(platform::JobContext* ctx) {
    return ctx && ctx->cancelled();
}

// Waits for events in short slices so that a cancel ends the wait; 0 on
// time-out or cancel.
int PollSliced(int fd, short events, Clock::time_point deadline, platform::JobContext* ctx) {
    // Each pass checks for a cancel and the time left again, so a slice with no event, or an
    // EINTR, loops instead of returning.
    for (;;) {
        if (Cancelled(ctx))
            return 0;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return 0;
        pollfd pf{fd, events, 0};
        // The slice is the smaller of the time left and 100 ms. For example, 250 ms left gives
        // slices of 100, 100 and then about 50 ms, with a cancel noticed between them.
        const int r = ::poll(&pf, 1, int(std::min<long long>(left, 100)));
        if (r > 0)
            return r;
        // Any other poll failure returns -1, and both callers treat it like a time-out because
        // they test for a positive result.
        if (r < 0 && errno != EINTR)
            return -1;
    }
}

// Tries each address from getaddrinfo in order until one connects. One deadline covers all the
// attempts, so a slow first address leaves less time for the rest. Returns the connected
// descriptor, or -1.
int DialTcp(const std::string& host, int port, int timeoutMs, platform::JobContext* ctx) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0)
        return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int fd = -1;
    for (addrinfo* ai = res; ai && fd < 0; ai = ai->ai_next) {
        // Non-blocking, so connect returns at once with EINPROGRESS and the wait can go through
        // PollSliced, which honours a cancel.
        int s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                         ai->ai_protocol);
        if (s < 0)
            continue;
        int c = ::connect(s, ai->ai_addr, ai->ai_addrlen);
        // Writable only means the attempt has ended. SO_ERROR holds whether it succeeded.
        if (c < 0 && errno == EINPROGRESS && PollSliced(s, POLLOUT, deadline, ctx) > 0) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
            c = err ? -1 : 0;
        }
        // A socket that failed, timed out or was cancelled is closed here. Only a connected one
        // ends the loop.
        if (c == 0)
            fd = s;
        else
            ::close(s);
    }
    freeaddrinfo(res);
    return fd;
}

} // namespace

std::string GetWelcomeMessage(const std::string& host, int port, int timeoutMs,
                              const std::function<int(const std::string&, int, int)>& dial,
                              platform::JobContext* ctx) {
    // The injected dial gets no ctx. Whichever function made the descriptor, it is closed below.
    const int fd = dial ? dial(host, port, timeoutMs) : DialTcp(host, port, timeoutMs, ctx);
    if (fd < 0)
        return {};
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string text;
    // One reply: up to its line end (a greeting is one line), bounded in size.
    while (text.find('\n') == std::string::npos && text.size() < 4096) {
        // A time-out, cancel or poll error ends reading with whatever has arrived so far.
        if (PollSliced(fd, POLLIN, deadline, ctx) <= 0)
            break;
        char buf[512];
        // MSG_DONTWAIT keeps recv from blocking even when dial returned a blocking socket.
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
            // EAGAIN or an interrupted call goes back to polling. Zero (the peer closed) or
            // another error stops reading.
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            break;
        }
        text.append(buf, size_t(n));
    }
    ::close(fd);
    // No line end means no complete reply arrived, for example 4096 bytes without a newline, or a
    // close mid-line.
    if (text.find('\n') == std::string::npos)
        return {};
    // Only trailing line ends are stripped: "+OK ready\r\n" becomes "+OK ready".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

TestAccountResult RunTestAccount(const TestAccountInput& input, platform::JobContext* ctx) {
    // A scratch engine holds the copy; its own POP3 object never meets a
    // running check's.
    Notifier scratch;
    // The scratch engine gets copies of the options, texts and protocol table, so the live
    // engine's accounts and settings are not touched.
    scratch.Options = input.options;
    scratch.Lang = input.lang;
    scratch.Protocols = input.protocols;
    // Without a row there would be no row 0 for the built-in POP3 object, so a POP3 row on port
    // 110 is added.
    if (scratch.Protocols.empty())
        scratch.Protocols.push_back({"POP3", 110, nullptr});
    scratch.Protocols[0].Prot = scratch.BuiltInPOP3();
    // The injected dial also reaches the POP3 session, so tests can script both connections.
    if (auto* pop = dynamic_cast<TPluginPOP3*>(scratch.BuiltInPOP3()); pop && input.dial)
        pop->POP.Dial = input.dial;
    // The one new account is number 1, filled from the editor's fields.
    scratch.AddAccount();
    scratch.SaveAccountNum(1, input.fields);
    const TAccountItemPtr acc = scratch.Accounts.Get(1);
    auto T = [&](const char* s) { return scratch.Lang.Translate(s, scratch.Options.Language); };

    // Only the built-in POP3 object is hooked. A cancel interrupts its I/O, but a plug-in protocol
    // gets no such call.
    platform::CancelHook hook;
    if (ctx)
        if (auto* pop = dynamic_cast<TPluginPOP3*>(scratch.BuiltInPOP3()))
            hook = ctx->onCancel([pop] { pop->POP.Interrupt(); });

    TestAccountResult result;
    TPluginProtocol* prot = acc->Prot;
    // A failed login returns at once with loggedIn false and an empty report. A protocol that
    // returns with a non-empty LastErrorMsg counts as failed, the same as one that throws.
    try {
        if (!prot)
            throw Pop3Error(T("No protocol defined for account"));
        // TimeOut is multiplied into milliseconds, so 30 becomes 30000.
        prot->Connect(acc->Server, acc->Port, acc->Protocol, acc->Login, acc->Password,
                      scratch.Options.TimeOut * 1000);
        if (const std::string err = prot->LastErrorMsg(); !err.empty())
            throw Pop3Error(T("Plug-in Error:") + " " + err);
    } catch (const std::exception& e) {
        result.error = e.what();
        return result;
    }
    result.loggedIn = true;
    std::string report;
    try {
        const int count = prot->CheckMessages();
        // With a count of 2 this gives "Login OK\r\nMessage Count: 2\r\n\r\n".
        report =
            T("Login OK") + "\r\n" + T("Message Count:") + " " + std::to_string(count) + "\r\n\r\n";
        std::string uids;
        std::string word;
        bool listed = false;
        // A UIDL failure reads as "NOT Supported", not as an error. A cancel is rethrown so the
        // outer catch records it.
        try {
            listed = prot->UIDL(uids, -1);
        } catch (const std::exception&) {
            // A server that fails the listing is one without it, unless the test was stopped.
            if (Cancelled(ctx))
                throw;
        }
        if (listed) {
            word = T("Supported");
            // A successful but blank listing while messages exist gives "Supported (Empty)".
            if (count > 0 && Trim(uids).empty())
                word += " (" + T("Empty") + ")";
        } else {
            word = T("NOT Supported");
        }
        report += T("Quick Checking and Safe Delete (UIDL):") + " " + word;
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    try {
        // QUIT is sent even after a failed check. Its error is kept only when no earlier one was.
        prot->DisconnectWithQuit();
    } catch (const std::exception& e) {
        if (result.error.empty())
            result.error = e.what();
    }
    // The greeting is read even after an error. If none came, the report starts with a bare
    // "\r\n".
    if (acc->Port == 110 || acc->Port == 143) {
        const std::string greeting = GetWelcomeMessage(
            acc->Server, acc->Port, scratch.Options.TimeOut * 1000, input.dial, ctx);
        report = greeting + "\r\n" + report;
    }
    result.report = report;
    return result;
}

} // namespace telvo::notifier::ui
