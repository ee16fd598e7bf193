// A real telvopop on a private X server against a real dovecot: the window
// paints, a check started by the command line reads the mailbox, a rule
// deletes the invoice from the server (read back with Python's poplib) and
// the program ends on the quit message.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>

#include "dovecot_server.h"
#include "notifier/settings.h"
#include "platform/channel.h"
#include "platform/folders.h"
#include "platform/tests/process_watch.h"
#include "test_support.h"
#include "xvfb.h"

// last: its macros (Status, None) clash with our names
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace telvo::notifier {
namespace {

using namespace std::chrono_literals;
using test::DovecotServer;

std::string Message(const std::string& subject, const std::string& type, const std::string& body) {
    return "From: Anna <anna@example.org>\r\nTo: tester@example.org\r\nSubject: " + subject +
           "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + subject.substr(0, 4) +
           "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: " + type + "\r\n\r\n" + body;
}

// The subjects left on the server, one a line, as Python's poplib reads them.
std::string ServerSubjects(int port) {
    const std::string cmd =
        "/usr/bin/python3 -c \"import poplib,sys\n"
        "p=poplib.POP3('127.0.0.1'," + std::to_string(port) + ",timeout=30)\n"
        "p.user('" + DovecotServer::kUser + "');p.pass_('" + DovecotServer::kPassword + "')\n"
        "n=p.stat()[0]\n"
        "for i in range(1,n+1):\n"
        " for l in p.top(i,0)[1]:\n"
        "  l=l.decode()\n"
        "  if l.startswith('Subject: '): print(l[9:])\n"
        "p.quit()\" 2>&1";
    std::string out;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

// The number of colours in the biggest mapped top-level window of pid.
int WindowColours(Display* d, pid_t pid) {
    Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
    if (pidAtom == None) return 0;
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
    Window best = 0;
    int bestArea = 0, w = 0, h = 0;
    for (unsigned i = 0; i < count; ++i) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        bool ours = XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                       &items, &after, &data) == Success &&
                    data && items == 1 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid;
        if (data) XFree(data);
        XWindowAttributes a;
        if (!ours || !XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
        if (a.width * a.height > bestArea) {
            best = children[i];
            bestArea = a.width * a.height;
            w = a.width;
            h = a.height;
        }
    }
    if (children) XFree(children);
    if (!best) return 0;
    XImage* image = XGetImage(d, best, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image) return 0;
    std::set<unsigned long> colours;
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) colours.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    return int(colours.size());
}

TEST(X11Program, PaintsChecksDovecotDeletesByRuleAndEndsOnQuit) {
    test::Xvfb x("1024x768x24");
    if (x.name().empty()) GTEST_SKIP() << "Xvfb did not start";
    DovecotServer server(false);
    if (!server.Running()) GTEST_SKIP() << server.Error();
    server.Deliver("1", Message("Plain note", "text/plain; charset=utf-8", "Just text.\r\n"));
    server.Deliver("2", Message("Your invoice", "text/plain", "Pay now.\r\n"));
    server.Deliver("3", Message("Html news", "text/html; charset=utf-8",
                                "<html><body><h1>News</h1><p>Read <b>this</b>.</p></body></html>\r\n"));

    test::TempDir dir;
    ::chmod(dir.path().c_str(), 0700);
    const std::string program = dir.path() + "program/";
    platform::ForceDirectories(program);
    std::filesystem::create_directory_symlink(TELVO_NOTIFIER_PLUGINS, program + "plugins");
    platform::ForceDirectories(dir.path() + "data/Telvo");
    dir.write("data/Telvo/TelvoPop.ini",
              "[Options]\r\nInterval=0\r\nNumAccounts=1\r\nDeleteNextCheck=0\r\n"
              "[Plug-ins]\r\nCount=1\r\n"
              "PluginName1=N\r\nPluginDLLName1=telvopop_test_notify.so\r\nPluginType1=0\r\nPluginEnabled1=1\r\n"
              "[Account1]\r\nName=Work\r\nServer=127.0.0.1\r\nPort=" + std::to_string(server.Port()) +
              "\r\nLogin=" + DovecotServer::kUser + "\r\nPassword=" +
              Encrypt(DovecotServer::kPassword, kDefaultCryptKey) + "\r\n");
    dir.write("data/Telvo/Rules.ini",
              "[Options]\r\nNumRules=1\r\n"
              "[Rule1]\r\nName=Invoices\r\nEnabled=1\r\nDelete=1\r\nRowCount=1\r\n"
              "Area=Subject\r\nFunc=Contains\r\nText=invoice\r\n");
    const std::string log = dir.path() + "notify.log";

    // the child's environment: the private X server and folders
    std::vector<std::string> env = {"DISPLAY=" + x.name(), "QT_QPA_PLATFORM=xcb",
                                    "XDG_RUNTIME_DIR=" + dir.path(), "XDG_DATA_HOME=" + dir.path() + "data",
                                    "HOME=" + dir.path(), "TELVO_PROGRAM_DIR=" + program,
                                    "TELVOPOP_NOTIFY_LOG=" + log};
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        std::string key = v.substr(0, v.find('=') + 1);
        bool replaced = false;
        for (const auto& mine : env) replaced = replaced || mine.compare(0, key.size(), key) == 0;
        if (!replaced) env.push_back(v);
    }
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string exe = TELVOPOP_PROGRAM, action = "-action:CHECK";
    char* argv[] = {exe.data(), action.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    // the test talks to the program's window channel in the same folder
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = oldRuntime ? oldRuntime : "";
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    struct Restore {
        std::string value;
        bool had;
        pid_t pid;
        ~Restore() {
            if (had) setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
            else unsetenv("XDG_RUNTIME_DIR");
            if (::kill(pid, 0) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } restore{savedRuntime, oldRuntime != nullptr, pid};

    // the check reports through the notification plug-in once it ends
    std::string text;
    EXPECT_TRUE(telvo::testing::WaitUntil(
        [&] {
            text = dir.read("notify.log");
            return text.find("notify ") != std::string::npos;
        },
        60s))
        << text;
    EXPECT_NE(text.find("|Plain note|"), std::string::npos) << text;
    EXPECT_NE(text.find("|Html news|"), std::string::npos) << text;
    EXPECT_NE(text.find("account 1 Work"), std::string::npos) << text;

    const std::string left = ServerSubjects(server.Port());
    EXPECT_EQ(left, "Plain note\nHtml news\n");
    EXPECT_EQ(server.MessageCount(), 2);

    // the window is on the X server, drawn (a blank window has one colour)
    Display* d = XOpenDisplay(x.name().c_str());
    ASSERT_TRUE(d);
    int colours = 0;
    EXPECT_TRUE(telvo::testing::WaitUntil(
        [&] {
            colours = WindowColours(d, pid);
            return colours >= 16;
        },
        30s))
        << colours << " colours";
    XCloseDisplay(d);

    EXPECT_EQ(platform::SendWindowMessage("TfrmPopMain", 1036, 0, 0), 1);
    EXPECT_EQ(telvo::testing::WaitExitStatus(pid, 30s), 0);
}

}  // namespace
}  // namespace telvo::notifier
