// The preview in the main window: a stored body shows without a connection,
// a download fetches the whole message or its top lines as a job, mail
// pages load nothing, only some links open, printing goes on to further
// pages.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QTabBar>
#include <QTextBrowser>
#include <QTimer>
#include <QFile>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "notifier/ui/previewform.h"
#include "platform/launcher.h"
#include "platform/ui/statusbar.h"
#include "platform/ui/tray.h"
#include "scripted_server.h"
#include "window_fixture.h"

namespace telvo::notifier::ui {
namespace ui_preview_test {

using notifier::test::ScriptedServer;
using notifier::test::ServedBox;
using test::PopWindow;
using test::RunEventsUntil;

std::string Lines(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + "\r\n";
    return out;
}

class Preview : public PopWindow {
protected:
    // One message in account 1's list, the good list's first row focused.
    TMailItemPtr Show(const std::string& subject, const std::string& body, int port = 1) {
        PopMainWindow& w = window ? *window : Make();
        auto acc = AddAccount(port);
        auto m = acc->Mail->Add();
        m->MsgNum = 1;
        m->UID = "uid1";
        m->New = true;
        TMailFields& f = m->EditFields();
        f.From = "Anna <anna@example.org>";
        f.Address = "anna@example.org";
        f.Subject = subject;
        f.Header = "From: Anna <anna@example.org>\r\nTo: me@example.org\r\nSubject: " + subject +
                   "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\n";
        f.Body = body;
        w.Start();
        w.show();
        w.AccountsChanged();
        w.goodGrid->setFocusedSourceRow(0);
        return m;
    }
    QString Text() { return window->preview->memMail->toPlainText(); }
};

TEST_F(Preview, StoredBodyShowsWithoutConnecting) {
    // port 1: a connection attempt would fail with a message
    TMailItemPtr m = Show("Stored", "Hello from the store\r\n");
    window->Preview(window->goodGrid);
    EXPECT_FALSE(window->engine().CheckJobRunning());
    EXPECT_FALSE(window->PreviewRunning());
    EXPECT_TRUE(Text().contains("Hello from the store"));
    EXPECT_EQ(window->preview->edSubject->text(), "Stored");
    EXPECT_TRUE(m->Viewed);
    EXPECT_TRUE(messages.empty());
}

// Top lines: the server is asked for 20 lines, the text shows them and the
// message keeps no body (it is partial). The whole message: a "." line in
// the body does not end the text, and the body is kept.
TEST_F(Preview, DownloadsTopLinesOrTheWholeMessage) {
    const std::string header =
        "From: Anna <anna@example.org>\r\nTo: me@example.org\r\nSubject: Long\r\n"
        "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\n\r\n";
    const std::string body = Lines(1, 10) + ".\r\n" + Lines(11, 30);
    ServedBox box;
    box.messages = {header + body};
    box.answer = [&](const std::string& cmd) -> std::string {
        if (cmd == "TOP 1 20") return "+OK\r\n" + header + Lines(1, 10) + "..\r\n" + Lines(11, 19) + ".\r\n";
        if (cmd == "RETR 1") return "+OK\r\n" + header + Lines(1, 10) + "..\r\n" + Lines(11, 30) + ".\r\n";
        return {};
    };
    ScriptedServer server([&box](ScriptedServer::Conn& c) { box.Serve(c); }, 2);

    TMailItemPtr m = Show("Long", "", server.port());
    Notifier& e = window->engine();
    e.Options.TopLines = 20;
    window->Preview(window->goodGrid);
    EXPECT_TRUE(window->PreviewRunning());  // the download runs as a job
    ASSERT_TRUE(RunEventsUntil([&] { return !window->PreviewRunning() && !e.CheckJobRunning(); }));
    EXPECT_TRUE(Text().contains("line 19"));
    EXPECT_FALSE(Text().contains("line 20"));
    EXPECT_TRUE(window->previewState.partial);
    EXPECT_TRUE(m->Fields().Body.empty());
    EXPECT_EQ(window->goodGrid->focusedSourceRow(), 0);  // the row stays focused
    EXPECT_EQ(window->goodGrid->SelectedCount(), 1);

    e.Options.TopLines = 0;
    window->Preview(window->goodGrid);
    ASSERT_TRUE(RunEventsUntil([&] { return !window->PreviewRunning() && !e.CheckJobRunning(); }));
    const std::vector<std::string> received = server.Finish();
    EXPECT_NE(std::find(received.begin(), received.end(), "TOP 1 20"), received.end());
    EXPECT_NE(std::find(received.begin(), received.end(), "RETR 1"), received.end());
    EXPECT_TRUE(Text().contains("line 30"));
    EXPECT_FALSE(window->previewState.partial);
    EXPECT_NE(m->Fields().Body.find("line 30"), std::string::npos);
    EXPECT_TRUE(messages.empty());
}

// A preview asked for while another download ("Open") sits on the server
// waits its turn; Stop drops it, the preview ends and the next one runs.
TEST_F(Preview, StopEndsAPreviewWaitingItsTurn) {
    const std::string message =
        "From: Anna <anna@example.org>\r\nTo: me@example.org\r\nSubject: Late\r\n"
        "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\n\r\nAt last\r\n";
    ServedBox box;
    box.messages = {message};
    std::atomic<bool> held{false};
    ScriptedServer server(
        [&, session = 0](ScriptedServer::Conn& c) mutable {
            if (session++ > 0) return box.Serve(c);
            c.Login();
            c.ReadLine();  // the download's first command gets no answer
            held = true;
            c.ReadLine();  // until the client hangs up
        },
        2);
    Show("Late", "", server.port());
    Notifier& e = window->engine();
    ASSERT_TRUE(e.RunMessage(1, 1));
    ASSERT_TRUE(RunEventsUntil([&] { return held.load(); }));
    window->Preview(window->goodGrid);
    EXPECT_TRUE(window->PreviewRunning());
    e.StopAll();
    ASSERT_TRUE(RunEventsUntil([&] { return !window->PreviewRunning() && !e.CheckJobRunning(); }));
    EXPECT_FALSE(Text().contains("At last"));

    window->goodGrid->setFocusedSourceRow(0);
    window->Preview(window->goodGrid);
    EXPECT_TRUE(window->PreviewRunning());
    ASSERT_TRUE(RunEventsUntil([&] { return !window->PreviewRunning() && !e.CheckJobRunning(); }));
    server.Finish();
    EXPECT_TRUE(Text().contains("At last")) << Text().toStdString();
}

// "Delete" in the preview waits behind another account's check, its account
// shown as being checked; Stop drops that check: its answer comes, and
// neither the account's tab nor the status bar goes on showing a check.
TEST_F(Preview, StopEndsADeleteWaitingItsTurn) {
    std::atomic<bool> listing{false};
    ScriptedServer server([&](ScriptedServer::Conn& c) {
        c.Login();
        if (c.ReadLine() != "UIDL") return;
        listing = true;
        c.ReadLine();  // nothing comes; the client hangs up
    });
    Make();
    AddAccount(server.port());
    TMailItemPtr m = Show("Stored", "Hello from the store\r\n");  // account 2, never reached
    Notifier& e = window->engine();
    e.Accounts.Get(2)->Name = "Home";
    e.Options.DeleteNextCheck = false;
    window->AccountsChanged();
    window->goodGrid->setFocusedSourceRow(0);
    e.RequestCheck(1, false, false);
    ASSERT_TRUE(RunEventsUntil([&] { return listing.load() && window->Action("actStopChecking")->isEnabled(); }));

    window->Preview(window->goodGrid);
    ASSERT_TRUE(Text().contains("Hello from the store"));
    ASSERT_TRUE(window->preview->actDelete->isEnabled());
    window->preview->actDelete->trigger();
    EXPECT_TRUE(m->ToDelete);
    EXPECT_TRUE(window->statusBar->panelText(0).startsWith("Checking Home")) << window->statusBar->panelText(0).toStdString();

    window->Action("actStopChecking")->trigger();
    ASSERT_TRUE(RunEventsUntil([&] { return !e.CheckJobRunning() && !e.FBusy; }));
    bool later = false;
    QTimer::singleShot(0, [&] { later = true; });
    ASSERT_TRUE(RunEventsUntil([&] { return later; }));
    server.Finish();
    EXPECT_FALSE(window->statusBar->panelText(0).contains("Checking")) << window->statusBar->panelText(0).toStdString();
    EXPECT_FALSE(window->tray->toolTip().startsWith("Checking")) << window->tray->toolTip().toStdString();
    const QImage busy = window->images().PopIcon(popBusy).pixmap(16).toImage();
    EXPECT_NE(window->tabMail->tabIcon(1).pixmap(16).toImage(), busy);
    EXPECT_EQ(window->tabMail->tabText(1), "Home - 1");
    EXPECT_FALSE(window->Action("actStopChecking")->isEnabled());
    EXPECT_TRUE(m->ToDelete) << "deleted with the next check";
}

// Saving a top-lines preview as a message fetches the whole message first;
// when that fails the error shows and nothing is written. The saved file
// is a message other readers take (Python's email module).
TEST_F(Preview, SavingTopLinesFetchesTheWholeMessageFirst) {
    const std::string header =
        "From: Anna <anna@example.org>\r\nTo: me@example.org\r\nSubject: Saved copy\r\n"
        "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\n\r\n";
    std::atomic<bool> refuse{false};
    ServedBox box;
    box.messages = {header + Lines(1, 30)};
    box.answer = [&](const std::string& cmd) -> std::string {
        if (cmd == "RETR 1" && refuse) return "-ERR not now\r\n";
        if (cmd == "TOP 1 20") return "+OK\r\n" + header + Lines(1, 20) + ".\r\n";
        return {};
    };
    ScriptedServer server([&box](ScriptedServer::Conn& c) { box.Serve(c); }, 3);
    Show("Saved copy", "", server.port());
    Notifier& e = window->engine();
    e.Options.TopLines = 20;
    e.Options.IgnoreRetrieveErrors = false;
    window->Preview(window->goodGrid);
    ASSERT_TRUE(RunEventsUntil([&] { return !window->PreviewRunning() && !e.CheckJobRunning(); }));
    ASSERT_TRUE(window->previewState.partial);

    const std::string good = dir.file("good.eml");
    window->SavePreviewAs(QString::fromStdString(good));
    ASSERT_TRUE(RunEventsUntil([&] { return !e.CheckJobRunning(); }));
    QProcess python;
    python.start("python3", {"-c",
                             "import email,sys\n"
                             "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
                             "print(m['Subject']); print(m.get_payload().splitlines()[-1])",
                             QString::fromStdString(good)});
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), "Saved copy\nline 30");

    refuse = true;
    const std::string bad = dir.file("bad.eml");
    window->SavePreviewAs(QString::fromStdString(bad));
    ASSERT_TRUE(RunEventsUntil([&] { return !e.CheckJobRunning(); }));
    server.Finish();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(bad)));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Unable to Retrieve message."), std::string::npos) << messages[0];

    // as text: the header lines, a rule and the text shown
    const std::string text = dir.file("copy.txt");
    window->SavePreviewAs(QString::fromStdString(text));
    const std::string saved = dir.read("copy.txt");
    EXPECT_EQ(saved.rfind("From: Anna <anna@example.org>\r\nTo: me@example.org\r\nSubject: Saved copy\r\n" +
                              std::string(70, '-') + "\r\n",
                          0),
              0u)
        << saved;
    EXPECT_NE(saved.find("line 20"), std::string::npos);
}

// A loopback port that counts the connections made to it.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }
    int Accepted() {
        int n = 0;
        for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0; ++n) ::close(c);
        return n;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(Preview, MailPagesLoadNothing) {
    telvo::ui::test::ensureApp();
    Listener http;
    const QString base = QString("http://127.0.0.1:%1/").arg(http.port());
    const QString page = "<html><head><link rel=\"stylesheet\" href=\"" + base + "style.css\">"
                         "<style>@import url(" + base + "more.css); body { background: url(" + base +
                         "bg.png) }</style></head><body><img src=\"" + base + "pixel.png\">"
                         "<iframe src=\"" + base + "frame.html\"></iframe><img src=\"file:///etc/hostname\">"
                         "<script>document.write('x')</script>Hello</body></html>";
    MailBrowser browser;
    browser.resize(400, 300);
    browser.setHtml(page);
    browser.show();
    QApplication::processEvents();
    browser.grab();  // painted, images included
    EXPECT_GT(browser.ResourceRequests(), 0);  // asked and refused
    EXPECT_TRUE(browser.loadResource(QTextDocument::ImageResource, QUrl("file:///etc/hostname")).isNull());
    EXPECT_EQ(http.Accepted(), 0);
    EXPECT_TRUE(browser.toPlainText().contains("Hello"));
}

TEST_F(Preview, OnlyWebAndMailLinksOpen) {
    const std::pair<const char*, bool> links[] = {
        {"http://example.org/a", true},     {"https://example.org/a?b=c", true},
        {"mailto:anna@example.org", true},  {"HTTPS://EXAMPLE.ORG/", true},
        {"file:///etc/passwd", false},      {"javascript:alert(1)", false},
        {"ftp://example.org/x", false},     {"data:text/html,<b>x</b>", false},
        {"/usr/bin/xterm", false},          {"smb://host/share", false},
    };
    auto launcher = std::make_shared<platform::RecordingLauncher>();
    platform::SetLauncher(launcher);
    Show("Links", "see http://example.org/a\r\n");
    for (auto [link, opens] : links) {
        SCOPED_TRACE(link);
        EXPECT_EQ(MayOpenLink(QUrl(link)), opens);
        const size_t before = launcher->calls.size();
        emit window->preview->linkActivated(QUrl(link));
        EXPECT_EQ(launcher->calls.size(), before + (opens ? 1 : 0));
    }
    platform::SetLauncher(nullptr);
    // the text page makes web and mail addresses links, nothing else
    const QString linked = LinkedPlainText("see http://a.example/x and mailto:b@c.example, not file:///etc <b>");
    EXPECT_TRUE(linked.contains("href=\"http://a.example/x\""));
    EXPECT_TRUE(linked.contains("href=\"mailto:b@c.example\""));
    EXPECT_FALSE(linked.contains("href=\"file:"));
    EXPECT_TRUE(linked.contains("&lt;b&gt;"));
}

TEST_F(Preview, PrintingGoesOnToFurtherPages) {
    Show("Printed report", Lines(1, 150));
    window->Preview(window->goodGrid);
    const std::string pdf = dir.file("preview.pdf");
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        window->PrintPreview(printer);
    }
    QProcess text;
    text.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(out.contains("Printed report"));
    EXPECT_TRUE(out.contains("line 1\n") || out.contains("line 1 "));
    EXPECT_TRUE(out.contains("line 150"));
    EXPECT_GE(out.count('\f'), 2) << "one page only";
    for (int i = 1; i <= 150; ++i) EXPECT_TRUE(out.contains(QString("line %1").arg(i))) << i;
}

}  // namespace ui_preview_test
}  // namespace telvo::notifier::ui
