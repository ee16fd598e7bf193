/*
 * Builds a window with sample data and saves pictures of it as PNG files, with no user files and
 * no network. Message makes one sample message and FillSampleData fills three accounts with them.
 * RenderPopScreenshots runs the sequence: start the window, fill it, then for each skin grab every
 * page and every layout, then grab the preview, the tray icon strip from TrayStrip, and the
 * dialogs. Each picture goes through one save lambda, which counts what was written and what
 * failed.
 */
#include "notifier/ui/screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>

#include "common/datetime.h"
#include "notifier/traymodel.h"
#include "notifier/utils.h"
#include "notifier/ui/dialogs.h"
#include "notifier/ui/maillist.h"
#include "notifier/ui/mainwindow.h"
#include "notifier/ui/previewform.h"
#include "platform/folders.h"
#include "platform/ui/tray.h"

namespace telvo::notifier::ui {

namespace {

// Builds one message from its parameters. The time of day comes from the day number: day 4 gives
// 13:20, since 9 + 4 % 8 = 13 and 5 * 4 % 60 = 20. The header is assembled to match the From, To
// and Subject fields.
TMailItemPtr Message(int msgNum, const std::string& from, const std::string& address, const std::string& subject,
                     int day, int size, const std::string& body = {}) {
    auto m = std::make_shared<TMailItem>();
    m->MsgNum = msgNum;
    TMailFields& f = m->EditFields();
    f.From = from;
    f.Address = address;
    f.Subject = subject;
    f.MailTo = "me@example.org";
    f.Date = EncodeDateTime(2026, 3, day, 9 + day % 8, 5 * day % 60, 0);
    f.DateStr = DateTimeToStr(f.Date);
    f.Status = "Unknown";
    f.Header = "From: " + from + " <" + address + ">\r\nTo: me@example.org\r\nSubject: " + subject +
               "\r\nDate: Mon, " + std::to_string(day) + " Mar 2026 10:00:00 +0000\r\nX-Mailer: Sample Mailer 2.1\r\n";
    f.Body = body;
    m->Size = size;
    m->UID = "uid-" + std::to_string(msgNum);
    // MsgID joins the number and the address, so it is unique only if that pair is.
    m->MsgID = std::to_string(msgNum) + "<" + address + ">";
    return m;
}

}  // namespace

void FillSampleData(PopMainWindow& window) {
    Notifier& e = window.engine();
    const char* const names[] = {"Work", "Home", "Lists"};
    const char* const colors[] = {"clRed", "clBlue", "clGreen"};
    // Three enabled accounts share one server, and each gets its own colour so they can be told
    // apart in the pictures.
    for (int a = 0; a < 3; ++a) {
        auto acc = e.AddAccount();
        acc->Name = names[a];
        acc->Server = "pop.example.org";
        acc->Port = 110;
        acc->Protocol = "POP3";
        acc->Color = colors[a];
        acc->Enabled = true;
        acc->Status = "Checked: 10:42";
    }
    auto& work = *e.Accounts.Get(1)->Mail;
    work.Add(Message(1, "Anna Berg", "anna@corp.example", "Quarterly figures", 2, 14,
                     "Hello,\r\n\r\nthe figures are attached; see https://corp.example/q1 for the summary.\r\n\r\nAnna\r\n"));
    work.Add(Message(2, "Build server", "ci@corp.example", "Nightly build passed", 3, 3));
    work.Add(Message(3, "Cheap Pills", "offer@spam.example", "You won a prize!!!", 3, 22));
    work.Add(Message(4, "Boss", "boss@corp.example", "Urgent: meeting moved to 3 pm", 4, 2));
    // Flags are set through the mail list after Add, so the grid shows them as icons and colours.
    work[0]->HasAttachment = true;
    work[0]->New = true;
    work[2]->Spam = true;
    work[3]->Important = true;
    work[3]->New = true;
    auto& home = *e.Accounts.Get(2)->Mail;
    home.Add(Message(1, "Mum", "mum@home.example", "Sunday lunch", 5, 4,
                     "<html><body><h2>Sunday lunch</h2><p>Come at <b>one</b>, we have "
                     "<a href=\"https://recipes.example/roast\">roast</a>.</p>"
                     "<img src=\"https://tracker.example/pixel.png\"></body></html>"));
    home.Add(Message(2, "Bank", "no-reply@bank.example", "Your statement", 6, 48));
    home.Add(Message(3, "Lottery", "win@lotto.example", "Claim your reward", 6, 9));
    home[0]->New = true;
    home[1]->Protect = true;
    home[2]->Spam = true;
    home[2]->ToDelete = true;
    auto& lists = *e.Accounts.Get(3)->Mail;
    lists.Add(Message(1, "dev-list", "dev@lists.example", "[dev] Release planning", 7, 6));
    lists[0]->Priority = mpHigh;
    // Recounts each account after all messages are added, so the counts include them.
    for (auto& a : e.Accounts.Items) RefreshAccountCounts(*a, true);
    // Set after the recount; the balloon text in RenderPopScreenshots also shows 41 KB for Work.
    e.Accounts.Get(1)->Size = 41;
    // Without these two calls the window and tray would not show the new accounts.
    window.AccountsChanged();
    window.UpdateTray();
}

namespace {

QImage TrayStrip(const PopMainWindow& window) {
    const ImageLists& images = window.images();
    std::vector<QImage> icons = images.pop();
    // Number icons alternate by parity: 1, 5 and 9 are blue, 10 and 42 are red.
    for (int n : {1, 5, 9, 10, 42}) icons.push_back(DrawTheIcon(n, n % 2 ? 0x0000FF : 0xFF0000, images.pop()[popOpen]));
    icons.push_back(DrawTheIcon(3, MixColors(0x0000FF, 0xFF0000), images.pop()[popOpen]));
    TAccountItem acc;
    acc.Color = "clTeal";
    for (const QImage& frame : CheckingIcon(ciAnimatedStar, acc, images.pop()).images) icons.push_back(frame);
    const int scale = 3;
    // Each icon is drawn at 48 pixels with 8-pixel gaps and margins. With 10 icons the strip is 10
    // * 56 + 8 = 568 pixels wide and 64 high.
    QImage strip(int(icons.size()) * (16 * scale + 8) + 8, 16 * scale + 16, QImage::Format_ARGB32);
    strip.fill(QColor(236, 236, 240));
    QPainter p(&strip);
    int x = 8;
    for (const QImage& icon : icons) {
        p.drawImage(QRect(x, 8, 16 * scale, 16 * scale), icon);
        x += 16 * scale + 8;
    }
    return strip;
}

}  // namespace

int RenderPopScreenshots(const QString& folder) {
    // Returns 1 at once if the folder cannot be made, before any window is built.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    // Settings go to a temporary folder, so the user's own files are never read or written. The
    // folder is removed when the function returns.
    QTemporaryDir user;
    int failures = 0, written = 0;
    auto save = [&](const QPixmap& shot, const QString& name) {
        const QString file = QDir(folder).filePath(name + ".png");
        // A null grab or a failed write counts as one failure; rendering goes on with the next
        // picture.
        if (shot.isNull() || !shot.save(file)) {
            std::fprintf(stderr, "could not render %s\n", qPrintable(file));
            ++failures;
        } else {
            ++written;
        }
    };
    PopWindowSetup setup;
    setup.iniPath = user.path().toStdString() + "/";
    setup.programFolder = platform::ProgramFolder();
    setup.player = std::make_shared<RecordingPlayer>();
    // With no tray reported, the balloon is shown later in its own box, which can be grabbed.
    setup.trayAvailable = [] { return false; };
    setup.load = false;
    PopMainWindow window(std::move(setup));
    window.engine().IniPath = user.path().toStdString() + "/";
    window.engine().ProgramFolder = platform::ProgramFolder();
    window.engine().Options.Minimized = true;
    window.Start();
    FillSampleData(window);
    // drawn off the screen, so its size is not the screen's
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    window.setGeometry(0, 0, 1440, 900);  // the first size on a 1600x1000 screen
    // Start ran with Minimized set. The flag is cleared only after the window is shown, so the
    // grabs see it as not minimized.
    window.engine().FMinimized = false;
    window.ShowStatusBar(0);

    // These names are used by index, so their order must match the indices SelectPage takes.
    const char* const pageNames[] = {"mail", "accounts", "options", "rules", "about"};
    for (int skin : {10, 21}) {
        window.skinCombo->setCurrentIndex(skin);
        window.PaintColor(skin);
        window.SetColors();
        const QString suffix = QString("-skin%1").arg(skin);
        for (int page = 0; page < 5; ++page) {
            window.SelectPage(page);
            // Lets the page switch lay out and paint before grab, so the picture shows the new
            // page.
            QApplication::processEvents();
            save(window.grab(), QString("telvopop-page-%1").arg(pageNames[page]) + suffix);
        }
        window.SelectPage(PopMainWindow::pgMail);
        for (const PageLayout& l : PageLayouts()) {
            window.ApplyLayout(l.name);
            QApplication::processEvents();
            // "Horizontal" becomes "telvopop-layout-horizontal-skin10", for example.
            QString name = QString::fromStdString(l.name).toLower().replace(' ', '-');
            save(window.grab(), "telvopop-layout-" + name + suffix);
        }
        // Restores this layout so the next skin's page pictures start from it.
        window.ApplyLayout("Horizontal");
    }
    // Skin 10 is restored for all later pictures.
    window.PaintColor(10);
    window.SetColors();

    // the preview: a text message and an HTML one
    for (auto [row, name] : {std::pair{0, "text"}, std::pair{4, "html"}}) {
        window.goodGrid->setFocusedSourceRow(row);
        window.Preview(window.goodGrid);
        QApplication::processEvents();
        save(window.panelPreview->grab(), QString("telvopop-preview-") + name);
    }
    save(QPixmap::fromImage(TrayStrip(window)), "telvopop-tray-icons");

    std::vector<QIcon> list;
    // The list-view icons are passed to both the legend and the info form.
    for (size_t i = 0; i < window.images().listView.size(); ++i) list.push_back(window.images().ListIcon(int(i)));
    {
        TfrmPassword d(window.FontFamily());
        d.resize(320, 130);
        d.show();
        QApplication::processEvents();
        save(d.grab(), "telvopop-password");
    }
    {
        TfrmNoAccounts d(window.ssCol());
        d.show();
        QApplication::processEvents();
        save(d.grab(), "telvopop-no-accounts");
    }
    {
        TfrmLegend d(list, window.FontFamily());
        d.show();
        QApplication::processEvents();
        save(d.grab(), "telvopop-legend");
    }
    {
        // A delay of zero keeps the info form from waiting before it fills.
        window.engine().Options.AdvInfoDelay = 0;
        std::vector<QIcon> accounts(3, window.images().PopIcon(popNew));
        TfrmInfo info(window.engine(), list, accounts,
                      {window.Action("actStartProgram"), window.Action("actShowMessages"), window.Action("actMarkViewed")},
                      window.ssCol(), window.FontFamily());
        // info lives on the stack, so Qt must not delete it on close as well.
        info.setAttribute(Qt::WA_DeleteOnClose, false);
        info.Fill(false, "KB");
        info.show();
        // Opacity is set after show so the grab is not taken mid-fade.
        info.setWindowOpacity(1);
        QApplication::processEvents();
        save(info.grab(), "telvopop-info");
        // Page 1 is saved as the summary picture.
        info.pgInfo->setCurrentIndex(1);
        QApplication::processEvents();
        save(info.grab(), "telvopop-info-summary");
    }
    {
        // the balloon's box where the desktop has no tray
        window.Balloon("Mail Info", "Work\t4 msgs.\t (2 new) \t41 KB\r\nHome\t3 msgs.\t (1 new) \t61 KB\r\n",
                       platform::MessageKind::Information, 30);
        QApplication::processEvents();
        // FInfoForm may be empty if no box was made; then no picture is saved and nothing counts
        // as a failure.
        if (window.FInfoForm) save(window.FInfoForm->grab(), "telvopop-balloon-box");
        // Deleting a null pointer does nothing. Otherwise it removes the box so it does not
        // outlive the run.
        delete window.FInfoForm.data();
    }
    window.hide();
    std::printf("%d TelvoPop pictures to %s\n", written, qPrintable(folder));
    // Returns 0 only when there were no failures, even if nothing was written.
    return failures ? 1 : 0;
}

}  // namespace telvo::notifier::ui
