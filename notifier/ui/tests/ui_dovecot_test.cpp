// The window against a real dovecot: a check fills the good and junk lists
// (a rule marks the invoice as spam), a double click previews the HTML
// mail, "Delete" removes a message from the server at once.

#include <gtest/gtest.h>

#include <QAction>
#include <QTextBrowser>

#include "dovecot_server.h"
#include "notifier/ui/previewform.h"
#include "platform/ui/tray.h"
#include "window_fixture.h"

namespace telvo::notifier::ui {
namespace ui_dovecot_test {

using notifier::test::DovecotServer;
using test::PopWindow;
using test::RunEventsUntil;

TEST_F(PopWindow, DovecotCheckPreviewAndDelete) {
    DovecotServer server(false);
    // The test needs a real server process; when it could not be started the test is skipped with
    // the server's own error, not failed.
    if (!server.Running()) GTEST_SKIP() << server.Error();
    // Each message's Message-ID is built from the first four characters of its subject ("Plai",
    // "Your", "Html"), so the three IDs differ and the list can tell the messages apart.
    auto message = [](const std::string& subject, const std::string& type, const std::string& body) {
        return "From: Anna <anna@example.org>\r\nTo: tester@example.org\r\nSubject: " + subject +
               "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + subject.substr(0, 4) +
               "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: " + type + "\r\n\r\n" + body;
    };
    server.Deliver("1", message("Plain note", "text/plain; charset=utf-8", "Just text.\r\n"));
    server.Deliver("2", message("Your invoice", "text/plain", "Pay now.\r\n"));
    server.Deliver("3", message("Html news", "text/html; charset=utf-8",
                                "<html><body><h1>News</h1><p>Read <b>this</b>.</p></body></html>\r\n"));

    PopMainWindow& w = Make();
    Notifier& e = w.engine();
    auto acc = AddAccount(server.Port());
    acc->Login = DovecotServer::kUser;
    acc->Password = DovecotServer::kPassword;
    // With DeleteNextCheck off, "Delete" goes to the server at once instead of waiting for the
    // next check; the count of 2 asserted at the end depends on this.
    e.Options.DeleteNextCheck = false;
    auto rule = e.AddRule("Invoices");
    rule->Enabled = true;
    rule->Spam = true;
    // Only "Your invoice" contains "invoice", so one message goes to the junk list and two stay in
    // the good list.
    rule->Rows = {{raSubject, rcContains, "invoice", false}};
    w.Start();
    w.show();

    w.Action("actCheckAll")->trigger();
    ASSERT_TRUE(RunEventsUntil([&] { return !e.CheckJobRunning() && !e.FBusy; }));
    ASSERT_EQ(w.goodGrid->gridModel()->visibleRowCount(), 2) << acc->Status;
    ASSERT_EQ(w.junkGrid->gridModel()->visibleRowCount(), 1);
    // The count is 2 and not 3 because the message marked as spam is not counted as new mail.
    EXPECT_TRUE(w.tray->toolTip().startsWith("2 messages in Work")) << w.tray->toolTip().toStdString();

    // The index is a source row, which setFocusedSourceRow and rowDoubleClicked both take; if no
    // row matches, it stays -1 and the assertion below stops the test.
    int html = -1;
    for (int row = 0; row < int(w.source->Rows().size()); ++row)
        if (w.source->RowAt(row)->item->Fields().Subject == "Html news") html = row;
    ASSERT_GE(html, 0);
    w.goodGrid->setFocusedSourceRow(html);
    // Emitting the signal stands in for a mouse double click; the preview fetches the message in a
    // job, so the wait covers both the preview and that job.
    emit w.goodGrid->rowDoubleClicked(html);
    ASSERT_TRUE(RunEventsUntil([&] { return !w.PreviewRunning() && !e.CheckJobRunning(); }));
    EXPECT_TRUE(w.preview->browser->toPlainText().contains("News")) << w.preview->browser->toPlainText().toStdString();

    // "Delete" acts on the focused row of the current view, which is still the HTML message
    // focused above.
    w.SetCurrentView(w.goodGrid);
    w.Action("actDelete")->trigger();
    ASSERT_TRUE(RunEventsUntil([&] { return !e.CheckJobRunning() && !e.FBusy; }));
    EXPECT_EQ(server.MessageCount(), 2);
    for (const auto& r : w.source->Rows()) EXPECT_NE(r.item->Fields().Subject, "Html news");
    EXPECT_TRUE(messages.empty()) << messages.front();
}

}  // namespace ui_dovecot_test
}  // namespace telvo::notifier::ui
