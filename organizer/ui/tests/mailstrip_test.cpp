// The mail strip's drops (resend, zip and mail, shown text), the zip
// dialogs, the side bar's services to the gadgets (actions, help, text
// drag, print preview) and the phone edit, offscreen, with the recording
// launcher.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "archive/formats/tests/toolrun.h"
#include "bar_env.h"
#include "organizer/datamodules.h"
#include "organizer/ui/actionservices.h"
#include "organizer/mail.h"
#include "organizer/ui/dialogs.h"
#include "organizer/ui/editanddial.h"
#include "organizer/ui/printpreview.h"
#include "organizer/ui/program.h"
#include "organizer/ui/zipdialog.h"
#include "platform/ui/grid.h"
#include "platform/ui/grid_memsource.h"
#include "platform/ui/navbar.h"

namespace telvo::ui {
namespace mailstrip_test {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class MailStrip : public test::BarProfile {
protected:
    void SetUp() override {
        BarProfile::SetUp();
        options.splash = false;
        options.bar.timers = false;
        program = std::make_unique<TelvoProgram>(options);
        ASSERT_TRUE(program->Start());
        launcher->calls.clear();
        messages.clear();
    }
    void TearDown() override {
        program.reset();
        BarProfile::TearDown();
    }
    TelvoBar& Bar() { return *program->Bar(); }
    void Set(const char* field, bool on) {
        auto& s = program->Data()->TableSettings;
        s.Edit();
        s.SetBoolean(field, on);
        s.Post();
    }
    void SetText(const char* field, const std::string& text) {
        auto& s = program->Data()->TableSettings;
        s.Edit();
        s.SetString(field, text);
        s.Post();
    }
    static QMimeData* Files(const Strings& paths) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
        data->setUrls(urls);
        return data;
    }
    // The zip dialog as a user finishes it: the choice, OK, and the wait
    // for the writing to end.
    void AnswerZipDialog(bool mail) {
        Bar().runZipDialog = [mail](ZipDialog& d) {
            d.SetZipAndEmail(mail);
            QSignalSpy done(&d, &ZipDialog::writingFinished);
            d.StartWriting();
            EXPECT_TRUE(done.wait(60000));
            return d.result();
        };
    }
    ProgramOptions options;
    std::unique_ptr<TelvoProgram> program;
};

// The resend signature goes only with a drop that carries a web link or
// HTML besides the message text; plain text and message files go without.
TEST_F(MailStrip, ResendDropsReachTheComposer) {
    // The signature text set here is what the expected bodies below end with; the setting stays on
    // for every case in the table.
    Set("AddResendSignature", true);
    SetText("ResendEmailSignature", "-- \nAnn");
    // One whole message as text: header lines, a blank line, then the body. The checks show To, Cc
    // and Subject split out into the request and only the text after the blank line kept as body.
    const std::string source = "To: bo@example.org\nCc: cy@example.org\nSubject: Again\n\nHello\n";
    QMimeData text, html, link;
    text.setText(QString::fromStdString(source));
    html.setText(QString::fromStdString(source));
    html.setHtml("<pre>" + QString::fromStdString(source) + "</pre>");
    link.setText(QString::fromStdString(source));
    link.setUrls({QUrl("https://mail.example.org/message/17")});
    // Each case pairs a trace name, the payload and the expected body. A signed body is the
    // message body, one empty line, then the signature text.
    const struct {
        const char* name;
        QMimeData* data;
        std::string body;
    } cases[] = {
        {"plain text", &text, "Hello\n"},
        {"with HTML", &html, "Hello\n\n-- \nAnn"},
        {"with a web link", &link, "Hello\n\n-- \nAnn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so index 0 is always this drop's request.
        launcher->calls.clear();
        Bar().DropOnStrip("PanelResend", *c.data);
        ASSERT_EQ(launcher->calls.size(), 1u);
        const platform::MailRequest& mail = launcher->calls[0].mail;
        EXPECT_EQ(mail.to, Strings{"bo@example.org"});
        EXPECT_EQ(mail.cc, Strings{"cy@example.org"});
        EXPECT_EQ(mail.subject, "Again");
        EXPECT_EQ(mail.body, c.body);
    }
    // Off, no drop signs.
    Set("AddResendSignature", false);
    // The same HTML payload that was signed above now yields the bare body, so the setting alone
    // decides.
    launcher->calls.clear();
    Bar().DropOnStrip("PanelResend", html);
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].mail.body, "Hello\n");
    // Turned back on so the message-file drop below is checked while signing is enabled.
    Set("AddResendSignature", true);
    launcher->calls.clear();

    // A message file from the file manager; any other file is refused.
    Write(root + "Sent.eml", "To: dee@example.org\r\nSubject: Kept\r\n\r\nbody\r\n");
    // Two files: the message file is accepted, the other is refused with one message, so exactly
    // one launch and one message are left.
    Write(root + "photo.jpg", "jpeg");
    std::unique_ptr<QMimeData> eml(Files({root + "Sent.eml"})), jpg(Files({root + "photo.jpg"}));
    Bar().DropOnStrip("PanelResend", *eml);
    Bar().DropOnStrip("PanelResend", *jpg);
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].mail.to, Strings{"dee@example.org"});
    // Even with the setting on, no signature text reaches the body of a dropped message file.
    EXPECT_EQ(launcher->calls[0].mail.body.find("Ann"), std::string::npos);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("can be resent"), std::string::npos);
}

// Only the resend and zip buttons take drops; the new-mail button does not.
TEST_F(MailStrip, DropEventsOnThePanelsAreTaken) {
    auto* resend = Bar().findChild<QToolButton*>("PanelResend");
    auto* zip = Bar().findChild<QToolButton*>("PanelZip");
    auto* news = Bar().findChild<QToolButton*>("btnNewEmail");
    ASSERT_TRUE(resend && zip && news);
    EXPECT_TRUE(resend->acceptDrops());
    EXPECT_TRUE(zip->acceptDrops());
    EXPECT_FALSE(news->acceptDrops());

    QMimeData text;
    text.setText("Subject: hi\n\nthere");
    // The same text drag is refused by the zip button but accepted by the resend button.
    QDragEnterEvent enterZip(QPoint(2, 2), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zip, &enterZip);
    EXPECT_FALSE(enterZip.isAccepted());  // text is no file to zip
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(resend, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // The drop is sent straight to the button, as the platform would after an accepted enter.
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(resend, &drop);
    // Handled once the drag has ended.
    EXPECT_TRUE(launcher->calls.empty());
    // QTRY keeps processing events for up to ten seconds until the deferred handling has launched
    // the composer.
    QTRY_COMPARE_WITH_TIMEOUT(launcher->calls.size(), size_t(1), 10000);
    EXPECT_EQ(launcher->calls[0].mail.subject, "hi");
}

// Text dropped on this button is shown as one message with CRLF turned into LF, and nothing is
// launched.
TEST_F(MailStrip, ShownTextDrop) {
    QMimeData text;
    text.setText("first line\r\nsecond line");
    Bar().DropOnStrip("btnOpenOE", text);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "first line\nsecond line");
    EXPECT_TRUE(launcher->calls.empty());
}

TEST_F(MailStrip, TwoZipAndMailDropsSendTwoMessagesWithTheSignatureOnce) {
    Set("AddZipSignature", true);
    SetText("EMailZipSignature", "Zipped by Telvo");
    // The folder itself is dropped, and the archive is named after it.
    Write(root + "Photos/a.jpg", "a");
    Write(root + "Photos/b.jpg", "b");
    AnswerZipDialog(true);
    confirm = platform::MessageAnswer::Yes;  // the second run replaces nothing: the first was mailed
    // A fresh payload for each drop, freed at the end of each pass.
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<QMimeData> data(Files({root + "Photos"}));
        Bar().DropOnStrip("PanelZip", *data);
    }
    ASSERT_EQ(launcher->calls.size(), 2u);
    for (const auto& call : launcher->calls) {
        EXPECT_EQ(call.kind, "mail");
        // The body is the signature text alone, once in each message, not doubled by the second
        // run.
        EXPECT_EQ(call.mail.body, "Zipped by Telvo");
        ASSERT_EQ(call.mail.attachments.size(), 1u);
        EXPECT_EQ(fs::path(call.mail.attachments[0]).filename(), "Photos.zip");
        // unzip -tqq tests the archive quietly; exit status 0 means it reads back without error.
        EXPECT_EQ(arc::test::RunToFile({"unzip", "-tqq", call.mail.attachments[0]}, root + "unzip.out"), 0);
    }
    // Mailed archives leave the dropped folder.
    EXPECT_FALSE(fs::exists(root + "Photos/Photos.zip"));
    // No messages means neither run reported a problem or asked anything shown through messages.
    EXPECT_TRUE(messages.empty());
}

// With mailing off, dropping a file puts the archive in that file's folder, named after the
// folder, and nothing is launched.
TEST_F(MailStrip, ZipOnlyKeepsTheArchiveAndMailsNothing) {
    Write(root + "Docs/a.txt", "a");
    AnswerZipDialog(false);
    std::unique_ptr<QMimeData> data(Files({root + "Docs/a.txt"}));
    Bar().DropOnStrip("PanelZip", *data);
    EXPECT_TRUE(launcher->calls.empty());
    EXPECT_TRUE(fs::exists(root + "Docs/Docs.zip"));
}

// Built directly, not through the hook. An archive already exists under the default name so that
// writing asks whether to overwrite it.
TEST_F(MailStrip, ZipDialogStaysOpenUntilTheArchiveIsWritten) {
    Write(root + "Docs/a.txt", "a");
    Write(root + "Docs/Docs.zip", "old archive");
    ZipDialog d({root + "Docs/a.txt"}, &Bar());
    EXPECT_EQ(d.windowTitle(), "Zip and Email Options");
    // The default name comes from the dropped file's folder, and mailing is on by default.
    EXPECT_EQ(d.NameBox()->text(), "Docs.zip");
    EXPECT_TRUE(d.ZipAndEmail());
    EXPECT_EQ(d.PasswordButton()->text(), "&Password");

    // Another name must end in ".zip".
    EXPECT_FALSE(d.ChooseArchive(QString::fromStdString(root + "Docs/other.txt")));
    EXPECT_EQ(messages.back(), "The filename must have a .zip extension.");
    // After the refused choice the archive path keeps its default.
    EXPECT_EQ(d.ArchivePath(), root + "Docs/Docs.zip");

    // No to the overwrite question: open, the old archive as it was.
    confirm = platform::MessageAnswer::No;
    // Shown so that the check after the refused overwrite can see it is still open.
    d.show();
    QSignalSpy done(&d, &ZipDialog::writingFinished);
    d.StartWriting();
    ASSERT_TRUE(done.wait(60000));
    // The signal's first argument carries the outcome as an int; a No to the overwrite question
    // gives Refused.
    EXPECT_EQ(static_cast<zipmail::Outcome>(done.takeFirst().at(0).toInt()), zipmail::Outcome::Refused);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(Read(root + "Docs/Docs.zip"), "old archive");

    confirm = platform::MessageAnswer::Yes;
    d.SetPassPhrase("secret", 2);
    // Once a pass phrase is set, the button's caption changes to show it.
    EXPECT_EQ(d.PasswordButton()->text(), "PROTECTED");
    // The same spy is reused; takeFirst emptied it, so wait sees only this second run.
    d.StartWriting();
    ASSERT_TRUE(done.wait(60000));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // 7z tests the archive with the pass phrase; exit status 0 and its success line show it was
    // written encrypted with that phrase.
    EXPECT_EQ(arc::test::RunToFile({"7z", "t", "-psecret", root + "Docs/Docs.zip"}, root + "7z.out"), 0);
    EXPECT_NE(Read(root + "7z.out").find("Everything is Ok"), std::string::npos);
}

TEST_F(MailStrip, PassPhraseDialog) {
    ZipPasswordDialog d;
    EXPECT_EQ(d.windowTitle(), "Encrypt added files...");
    // Defaults: method 3 is chosen and masking is off.
    EXPECT_TRUE(d.MethodButton(3)->isChecked());
    EXPECT_FALSE(d.MaskBox()->isChecked());
    // Unmasked: the confirmation follows the first edit and is read-only.
    d.PhraseEdit()->setText("abc");
    EXPECT_EQ(d.ConfirmEdit()->text(), "abc");
    EXPECT_TRUE(d.ConfirmEdit()->isReadOnly());
    // With masking on, the phrase is hidden and the confirmation must be typed by hand.
    d.MaskBox()->setChecked(true);
    EXPECT_EQ(d.PhraseEdit()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(d.ConfirmEdit()->isReadOnly());
    d.ConfirmEdit()->setText("abd");
    d.show();
    // A mismatch shows the message and keeps the dialog open.
    d.Confirm();
    EXPECT_EQ(messages.back(), "Please verify pass phrase");
    EXPECT_TRUE(d.isVisible());
    d.ConfirmEdit()->setText("abc");
    // The method chosen before confirming is what MethodChoice returns.
    d.MethodButton(1)->setChecked(true);
    d.Confirm();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.MethodChoice(), 1);

    // An empty pass phrase closes with Cancel: no encryption.
    ZipPasswordDialog empty;
    empty.show();
    empty.Confirm();
    EXPECT_EQ(empty.result(), QDialog::Rejected);
}

TEST_F(MailStrip, ActionsGoThroughTheBar) {
    // The scheme is matched without regard to case. The number after the colon loses its leading
    // space, goes to the launcher as a dial request and also appears in the bar's dial edit.
    Bar().RunActionUrl("DIAL: 0123 456");
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].kind, "dial");
    EXPECT_EQ(launcher->calls[0].target, "0123 456");
    EXPECT_EQ(Bar().DialEdit()->text(), "0123 456");
    Bar().RunActionUrl("dial:");
    EXPECT_EQ(messages.back(), "No phone number");
    // A link that only contains "dial:" later on is opened as a link, so only a leading scheme
    // makes a dial.
    Bar().RunActionUrl("https://x.org/dial:1");
    ASSERT_EQ(launcher->calls.size(), 2u);
    EXPECT_EQ(launcher->calls[1].kind, "open");
    EXPECT_EQ(launcher->calls[1].target, "https://x.org/dial:1");
    // The hidden e-mail templates page exists and shows nothing.
    ASSERT_NE(Bar().EmailTemplatesPage(), nullptr);
    EXPECT_FALSE(Bar().EmailTemplatesPage()->isVisible());
}

TEST_F(MailStrip, ActionWindowsRunThroughTheBar) {
    // The action services send run through the same path as RunActionUrl, so a dial also fills the
    // bar's dial edit.
    const scheduler::ActionServices services = BarActionServices(Bar());
    services.run("dial: 555 0100");
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].kind, "dial");
    EXPECT_EQ(Bar().DialEdit()->text(), "555 0100");
    const std::string a = services.newUniqueId(), b = services.newUniqueId();
    // Each id is 18 characters long, and two calls in a row give different ids.
    EXPECT_EQ(a.size(), 18u);
    EXPECT_NE(a, b);
}

TEST_F(MailStrip, UnforcedHelpOpensOnlyWhileHelpIsOpen) {
    // The start opened "Getting started" (the setting is on by default).
    EXPECT_TRUE(Bar().HelpWindowOpen());
    // While help is open, an unforced request launches the topic.
    Bar().ShowHelp("Tasks", false);
    ASSERT_EQ(launcher->calls.size(), 1u);
    Bar().CloseHelpWindow();
    EXPECT_FALSE(Bar().HelpWindowOpen());
    // With help closed, an unforced request launches nothing; a forced one launches and marks help
    // open again.
    Bar().ShowHelp("Tasks", false);
    EXPECT_EQ(launcher->calls.size(), 1u);
    Bar().ShowHelp("Tasks", true);
    EXPECT_EQ(launcher->calls.size(), 2u);
    EXPECT_TRUE(Bar().HelpWindowOpen());
}

TEST_F(MailStrip, CloseFolderTakesTheGadgetsOwnGroup) {
    // Three gadgets on a new page; the last one added ends up as the active group, index 2.
    const int page = Bar().AddPage("Work");
    Bar().Pages()->setActiveGroup(page);
    for (const char* kind : {"Notes", "Keys", "Templates"}) ASSERT_TRUE(Bar().AddGadget(kind));
    auto* work = qobject_cast<NavStack*>(Bar().Pages()->groupControl(page));
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->activeGroup(), 2);

    // A floating gadget's group is hidden and never the active one: its
    // close takes its own group, not the active Templates.
    Bar().FloatGadgetAt(page, 0, {30, 40, 250, 200});
    // QPointers let the test see the host and its content being deleted.
    QPointer<TelvoHost> host = Bar().GadgetHost(page, 0);
    ASSERT_NE(host, nullptr);
    QPointer<QWidget> notes = host->Content();
    ASSERT_TRUE(Bar().DeleteGadgetGroup(notes));
    // The deletion is deferred; delivering the posted DeferredDelete events carries it out, so
    // both pointers become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(host.isNull());
    EXPECT_TRUE(notes.isNull());
    ASSERT_EQ(work->groupCount(), 2);
    EXPECT_EQ(work->groupCaption(0), "Keys");
    EXPECT_EQ(work->groupCaption(1), "Templates");
    // A null content widget matches no group and is refused.
    EXPECT_FALSE(Bar().DeleteGadgetGroup(nullptr));

    // A docked gadget's "Close Folder": the active group.
    work->setActiveGroup(0);
    // Removes Keys, group 0, leaving Templates alone.
    Bar().DeleteActiveGroup(work);
    ASSERT_EQ(work->groupCount(), 1);
    EXPECT_EQ(work->groupCaption(0), "Templates");
    // The remaining gadget answers to its new place.
    Bar().FloatGadgetAt(page, 0, {30, 40, 250, 200});
    ASSERT_NE(Bar().GadgetHost(page, 0), nullptr);
    Bar().DockGadget(Bar().GadgetHost(page, 0));
    EXPECT_TRUE(work->groupVisible(0));

    // Home's fixed panels are no gadgets.
    const int homeGroups = Bar().HomeBar()->groupCount();
    Bar().HomeBar()->setActiveGroup(0);
    // Closing the active group on the home bar removes nothing.
    Bar().DeleteActiveGroup(Bar().HomeBar());
    EXPECT_EQ(Bar().HomeBar()->groupCount(), homeGroups);

    // The layout now holds two pages, and the second lists only the remaining gadget.
    const Layout layout = Bar().CurrentLayout();
    ASSERT_EQ(layout.pages.size(), 2u);
    ASSERT_EQ(layout.pages[1].gadgets.size(), 1u);
    EXPECT_EQ(layout.pages[1].gadgets[0].caption, "Templates");
}

TEST_F(MailStrip, OpenWithStartsTheChosenProgram) {
    const std::string tool = root + "bin/tool";
    Write(tool, "#!/bin/sh\n");
    // owner_all makes the script executable so the launcher can be asked to start it.
    fs::permissions(tool, fs::perms::owner_all);
    // The file dialog answered as a user does: a program, or cancelled.
    auto choose = [](const QString& path) {
        // The answer is posted with a zero timer, so it runs once the file dialog's own event loop
        // is going. It then acts on whichever visible QFileDialog it finds among the top-level
        // widgets.
        QTimer::singleShot(0, [path] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                    if (path.isEmpty()) {
                        d->reject();
                    } else {
                        d->selectFile(path);
                        QMetaObject::invokeMethod(d, "accept");
                    }
                }
        });
    };
    // Cancelled: nothing is launched.
    choose({});
    Bar().OpenWithDialog();
    EXPECT_TRUE(launcher->calls.empty());
    // The chosen program is started with no arguments and no message is shown.
    choose(QString::fromStdString(tool));
    Bar().OpenWithDialog();
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].kind, "start");
    EXPECT_EQ(launcher->calls[0].target, tool);
    EXPECT_TRUE(launcher->calls[0].args.empty());
    EXPECT_TRUE(messages.empty());
    // With the launcher reporting failure, the bar shows one message naming the path.
    launcher->result = false;
    choose(QString::fromStdString(tool));
    Bar().OpenWithDialog();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], tool + " could not be started.");
}

TEST_F(MailStrip, TextDragTakesOneTextFile) {
    Write(root + "Notes/a.txt", "note text");
    Write(root + "Notes/b.rtf", "{\\rtf}");
    int drags = 0;
    QString dragged;
    // Replaces the blocking drag run; it counts drags and records the text they carry.
    Bar().runTextDrag = [&](QDrag& drag) {
        ++drags;
        dragged = drag.mimeData()->text();
    };
    // The button is held down so the test can check that the drag releases it.
    auto* button = new QToolButton(&Bar());
    button->setDown(true);
    // Three refusals in this order: no file, two files, and a single file that is not a .txt file.
    // None of them starts a drag.
    Bar().StartTextFileDrag({}, button);
    Bar().StartTextFileDrag({root + "Notes/a.txt", root + "Notes/b.rtf"}, button);
    Bar().StartTextFileDrag({root + "Notes/b.rtf"}, button);
    EXPECT_EQ(messages, (Strings{"No file selected.", "Please select only 1 text file", "Please select a text file"}));
    EXPECT_EQ(drags, 0);
    // A single text file is dragged with its contents as text, and the same text is put on the
    // clipboard.
    Bar().StartTextFileDrag({root + "Notes/a.txt"}, button);
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(dragged, "note text");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "note text");
    EXPECT_FALSE(button->isDown());
}

TEST_F(MailStrip, GridsPrintThroughThePreview) {
    // An in-memory source with one text field, shown as one column in the grid.
    MemorySource source({{"SUBJECT", FieldKind::Text}});
    Grid grid(source);
    grid.setColumns({{"SUBJECT", "Subject", ColumnKind::Text, 300}});
    int previews = 0;
    // Stands in for the modal preview: it emits paintRequested with a PDF printer, so the printed
    // page can be read back as text.
    Bar().runPrintPreview = [&](QPrintPreviewDialog& dialog) {
        ++previews;
        // What the preview shows, printed to a PDF instead.
        QPrinter pdf(QPrinter::HighResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setOutputFileName(QString::fromStdString(root + "preview.pdf"));
        emit dialog.paintRequested(&pdf);
    };
    // With no rows there is no preview, only a message.
    EXPECT_FALSE(Bar().PrintPreview(grid, "Tasks"));
    EXPECT_EQ(messages, Strings{"There are no records to preview."});
    EXPECT_EQ(previews, 0);

    source.appendRow({QString("Water the plants")});
    source.appendRow({QString("Call the plumber")});
    EXPECT_TRUE(Bar().PrintPreview(grid, "Tasks"));
    EXPECT_EQ(previews, 1);
    // pdftotext extracts the PDF's text, which must hold both rows and the title passed in.
    ASSERT_EQ(arc::test::RunToFile({"pdftotext", root + "preview.pdf", root + "preview.txt"}, root + "pdf.out"), 0);
    const std::string text = Read(root + "preview.txt");
    EXPECT_NE(text.find("Water the plants"), std::string::npos) << text;
    EXPECT_NE(text.find("Call the plumber"), std::string::npos) << text;
    EXPECT_NE(text.find("Tasks"), std::string::npos) << text;
    // The title is the program name and a colon, then the long date, then ", at " with doubled
    // spaces and a 12-hour time with a leading zero, so 14:05 becomes 02:05 PM.
    EXPECT_EQ(PrintTitle(QDateTime(QDate(2009, 3, 5), QTime(14, 5))), "Telvo : Thursday, March 5, 2009,  at  02:05 PM");
}

TEST_F(MailStrip, PhoneEditLayoutShortCutAndNumbers) {
    EditAndDial dial;
    // The requested height of 10 is overridden to 24. The edit takes 91 pixels and the square
    // button sits at the right edge, 121 - 24 = 97, after a 6-pixel gap.
    dial.resize(121, 10);
    dial.show();
    QApplication::processEvents();
    EXPECT_EQ(dial.height(), 24);
    EXPECT_EQ(dial.Edit()->geometry(), QRect(0, 0, 91, 24));
    EXPECT_EQ(dial.Button()->geometry(), QRect(97, 0, 24, 24));
    // 300 digits, longer than the 255 the dial keeps.
    dial.setText(QString(300, '5'));
    QTest::keyClick(dial.Edit(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(launcher->calls.empty());  // no short-cut set: no key dials
    // With the shortcut set, the same key dials, and BeforeDial is called with the called party by
    // reference.
    dial.SetButtonShortCut(QKeySequence("Ctrl+D"));
    std::string party = "unset";
    dial.BeforeDial = [&](std::string& calledParty) { party = calledParty; };
    QTest::keyClick(dial.Edit(), Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(launcher->calls.size(), 1u);
    // The number dialled is cut to its first 255 characters.
    EXPECT_EQ(launcher->calls[0].target, std::string(255, '5'));
    // The called party handed to the hook is empty here.
    EXPECT_EQ(party, "");
    dial.setText("");
    // With an empty edit, clicking the button only shows the message.
    QTest::mouseClick(dial.Button(), Qt::LeftButton);
    EXPECT_EQ(messages.back(), "No phone number");
}

}  // namespace mailstrip_test
}  // namespace telvo::ui
