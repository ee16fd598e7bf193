// A real telvopop on a private X server against a real dovecot: the window
// paints, a check started by the command line reads the mailbox, a rule
// deletes the invoice from the server (read back with Python's poplib), a
// double click shows the HTML mail in the preview pane, "&Delete" from the
// list's menu removes it from the server, and the program ends on the quit
// message. The test works the window as a user does, through the X server.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <set>

#include "dovecot_server.h"
#include "notifier/settings.h"
#include "platform/channel.h"
#include "platform/folders.h"
#include "platform/tests/process_watch.h"
#include "test_support.h"
#include "platform/tests/xvfb.h"

// last: its macros (Status, None) clash with our names
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace telvo::notifier {
namespace x11_program_test {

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

// The mapped top-level windows of pid, biggest first: its framed windows,
// or its pop-ups (menus, tool tips: placed by the program itself).
std::vector<Window> WindowsOf(Display* d, pid_t pid, bool popups = false) {
    std::vector<std::pair<int, Window>> found;
    Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
    if (pidAtom == None) return {};
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return {};
    for (unsigned i = 0; i < count; ++i) {
        Atom actual;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        bool ours = XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &actual, &format,
                                       &items, &after, &data) == Success &&
                    data && items == 1 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid;
        if (data) XFree(data);
        XWindowAttributes a;
        if (!ours || !XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable ||
            bool(a.override_redirect) != popups)
            continue;
        found.emplace_back(a.width * a.height, children[i]);
    }
    if (children) XFree(children);
    std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<Window> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
}

// What a window shows, read from the X server, with its place on the screen.
struct Shot {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<unsigned long> pixels;
    unsigned long At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

Shot Grab(Display* d, Window w) {
    Shot shot;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return shot;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &shot.left, &shot.top, &child);
    XImage* image = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = a.width;
    shot.height = a.height;
    shot.pixels.reserve(size_t(a.width) * size_t(a.height));
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) shot.pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return shot;
}

int Colours(const Shot& shot) {
    std::set<unsigned long> colours;
    for (int y = 0; y < shot.height; y += 2)
        for (int x = 0; x < shot.width; x += 2) colours.insert(shot.At(x, y));
    return int(colours.size());
}

// Where a window shows one colour on at least minWidth pixels of a line:
// each run of such lines as a band, in screen coordinates, top to bottom.
struct Point {
    int x = 0, y = 0;
};
struct Band {
    int x = 0, top = 0, bottom = 0;  // x: the middle of the coloured pixels
};
std::vector<Band> Bands(const Shot& shot, unsigned long rgb, int minWidth) {
    std::vector<Band> bands;
    int first = -1;
    long xs = 0, count = 0;
    auto close = [&](int y) {
        if (first >= 0) bands.push_back({shot.left + int(xs / count), shot.top + first, shot.top + y - 1});
        first = -1;
        xs = count = 0;
    };
    for (int y = 0; y < shot.height; ++y) {
        int n = 0;
        long sum = 0;
        for (int x = 0; x < shot.width; ++x)
            if (shot.At(x, y) == rgb) {
                ++n;
                sum += x;
            }
        if (n < minWidth) {
            close(y);
            continue;
        }
        if (first < 0) first = y;
        xs += sum;
        count += n;
    }
    close(shot.height);
    return bands;
}

void Click(Display* d, Point at, unsigned button, int times) {
    XTestFakeMotionEvent(d, -1, at.x, at.y, 0);
    for (int i = 0; i < times; ++i) {
        XTestFakeButtonEvent(d, button, True, 0);
        XTestFakeButtonEvent(d, button, False, 0);
    }
    XFlush(d);
}

void Type(Display* d, KeySym key) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, 0);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), False, 0);
    XFlush(d);
}

TEST(X11Program, PaintsChecksDovecotPreviewsDeletesAndEndsOnQuit) {
    telvo::testing::Xvfb x("1024x768x24");
    if (x.display().empty()) GTEST_SKIP() << "Xvfb did not start";
    DovecotServer server(false);
    if (!server.Running()) GTEST_SKIP() << server.Error();
    server.Deliver("1", Message("Plain note", "text/plain; charset=utf-8", "Just text.\r\n"));
    server.Deliver("2", Message("Your invoice", "text/plain", "Pay now.\r\n"));
    // the HTML page shows a block in a colour nothing else on the screen has
    const unsigned long kPageColour = 0xA51BE0, kAccountColour = 0x11CC44;
    server.Deliver("3", Message("Html news", "text/html; charset=utf-8",
                                "<html><body><h1>News</h1><p>Read <b>this</b>.</p>"
                                "<table bgcolor=\"#a51be0\" width=\"200\" cellpadding=\"20\"><tr><td>Look</td></tr>"
                                "</table></body></html>\r\n"));

    test::TempDir dir;
    ::chmod(dir.path().c_str(), 0700);
    const std::string program = dir.path() + "program/";
    platform::ForceDirectories(program);
    std::filesystem::create_directory_symlink(TELVO_NOTIFIER_PLUGINS, program + "plugins");
    platform::ForceDirectories(dir.path() + "data/Telvo");
    dir.write("data/Telvo/TelvoPop.ini",
              "[Options]\r\nInterval=0\r\nNumAccounts=1\r\nDeleteNextCheck=0\r\n"
              "[Position]\r\nLeft=0\r\nTop=0\r\nWidth=1000\r\nHeight=700\r\n"
              "[Plug-ins]\r\nCount=1\r\n"
              "PluginName1=N\r\nPluginDLLName1=telvopop_test_notify.so\r\nPluginType1=0\r\nPluginEnabled1=1\r\n"
              "[Account1]\r\nName=Work\r\nServer=127.0.0.1\r\nPort=" + std::to_string(server.Port()) +
              "\r\nLogin=" + DovecotServer::kUser + "\r\nPassword=" +
              Encrypt(DovecotServer::kPassword, kDefaultCryptKey) +
              "\r\nColor=$0044CC11\r\n");  // the list's account column: blue 44, green CC, red 11
    dir.write("data/Telvo/Rules.ini",
              "[Options]\r\nNumRules=1\r\n"
              "[Rule1]\r\nName=Invoices\r\nEnabled=1\r\nDelete=1\r\nRowCount=1\r\n"
              "Area=Subject\r\nFunc=Contains\r\nText=invoice\r\n");
    const std::string log = dir.path() + "notify.log";

    // the child's environment: the private X server and folders
    std::vector<std::string> env = {"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb",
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
    Display* d = XOpenDisplay(x.display().c_str());
    ASSERT_TRUE(d);
    struct CloseDisplay {
        Display* d;
        ~CloseDisplay() { XCloseDisplay(d); }
    } closeDisplay{d};
    Window main = 0;
    auto mainWindow = [&] {
        auto windows = WindowsOf(d, pid);
        main = windows.empty() ? 0 : windows.front();
        return main;
    };
    int colours = 0;
    EXPECT_TRUE(telvo::testing::WaitUntil(
        [&] {
            colours = mainWindow() ? Colours(Grab(d, main)) : 0;
            return colours >= 16;
        },
        30s))
        << colours << " colours";

    // the good list's two rows in the server's order: their account names
    // are written in the account's colour, one band of such pixels a row,
    // taken once two looks in a row find them in the same place
    auto listRows = [&] {
        std::vector<Band> rows;
        if (mainWindow())
            for (const Band& b : Bands(Grab(d, main), kAccountColour, 1))
                if (b.bottom - b.top >= 3) rows.push_back(b);
        return rows;
    };
    std::vector<Band> rows;
    ASSERT_TRUE(telvo::testing::WaitUntil(
        [&] {
            auto before = std::move(rows);
            rows = listRows();
            return rows.size() == 2 && before.size() == 2 && rows[1].top == before[1].top &&
                   rows[1].x == before[1].x;
        },
        30s))
        << rows.size() << " rows in the list";
    const Point second{rows[1].x, (rows[1].top + rows[1].bottom) / 2};

    // a double click on the second row (the HTML mail): its page shows in
    // the preview pane
    EXPECT_TRUE(Bands(Grab(d, main), kPageColour, 1).empty());
    Click(d, second, 1, 2);
    EXPECT_TRUE(telvo::testing::WaitUntil(
        [&] { return mainWindow() && !Bands(Grab(d, main), kPageColour, 100).empty(); }, 60s))
        << "the HTML page is not in the preview";

    // the list's menu on that row, "&Delete" by its key: deleted from the
    // server at once
    Click(d, second, 3, 1);
    // the menu opens where the pointer is (a tool tip would open beside it)
    ASSERT_TRUE(telvo::testing::WaitUntil(
        [&] {
            for (Window w : WindowsOf(d, pid, true)) {
                Window child;
                int left = 0, top = 0;
                XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &left, &top, &child);
                if (std::abs(left - second.x) <= 2 && std::abs(top - second.y) <= 2) return true;
            }
            return false;
        },
        30s))
        << "no menu";
    Type(d, XK_d);
    std::string after;
    EXPECT_TRUE(telvo::testing::WaitUntil(
        [&] {
            after = ServerSubjects(server.Port());
            return after == "Plain note\n";
        },
        60s))
        << after;
    EXPECT_EQ(server.MessageCount(), 1);

    EXPECT_EQ(platform::SendWindowMessage("TfrmPopMain", 1036, 0, 0), 1);
    EXPECT_EQ(telvo::testing::WaitExitStatus(pid, 30s), 0);
}

}  // namespace x11_program_test
}  // namespace telvo::notifier
