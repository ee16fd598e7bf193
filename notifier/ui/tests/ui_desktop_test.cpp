// What the desktop hands TelvoPop's main window: files dropped on it go to a
// new message; logind's suspend and resume notices, sent on a private bus
// here, pause automatic checking and bring it back.

#include <gtest/gtest.h>

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QUrl>

#include "notifier/ui/maillist.h"
#include "notifier/ui/mainwindow.h"
#include "notifier/ui/sleepwatch.h"
#include "platform/launcher.h"
#include "window_fixture.h"

namespace telvo::notifier::ui {
namespace ui_desktop_test {

using test::PopWindow;
using test::RunEventsUntil;

// Drags mime onto target the way the window system does: an enter, then,
// when some widget took it, the drop. Whether the enter was taken.
bool DragAndDrop(QWidget* target, const QMimeData& mime) {
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return true;
}

// Local files dropped on the lists reach a new message as its attachments;
// a web address is no file, and alone it is refused.
TEST_F(PopWindow, DroppedFilesGoToANewMessage) {
    auto launcher = std::make_shared<platform::RecordingLauncher>();
    platform::SetLauncher(launcher);
    PopMainWindow& w = Make();
    w.show();
    dir.write("report.pdf", "%PDF");
    dir.write("two words.txt", "text");

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.file("report.pdf"))),
                   QUrl("https://example.org/page.html"),
                   QUrl::fromLocalFile(QString::fromStdString(dir.file("two words.txt")))});
    EXPECT_TRUE(DragAndDrop(w.goodGrid->viewport(), files));
    QMimeData web;
    web.setUrls({QUrl("https://example.org/page.html")});
    EXPECT_FALSE(DragAndDrop(w.goodGrid->viewport(), web));
    platform::SetLauncher(nullptr);

    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].kind, "mail");
    EXPECT_EQ(launcher->calls[0].mail.attachments,
              (std::vector<std::string>{dir.file("report.pdf"), dir.file("two words.txt")}));
    EXPECT_TRUE(launcher->calls[0].mail.to.empty());
    EXPECT_TRUE(launcher->calls[0].mail.subject.empty());
}

// Files dropped with no mail program to take them: the user is told as
// "Run E-Mail Client" tells it, whether no mail opener could start or the
// desktop's opener ended having found no program; a program that takes
// them is no news.
TEST_F(PopWindow, DroppedFilesWithNoMailProgramSaySoAsRunEMailClientDoes) {
    auto launcher = std::make_shared<platform::RecordingLauncher>();
    platform::SetLauncher(launcher);
    PopMainWindow& w = Make();
    w.Start();
    w.show();
    dir.write("report.pdf", "%PDF");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.file("report.pdf")))});

    launcher->result = false;
    w.Action("actStartProgram")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    const std::string runText = messages[0];
    EXPECT_EQ(runText, "No E-Mail Client specified");
    struct Case {
        const char* what;
        bool started, noProgram, told;
    };
    for (const Case& c : {Case{"no mail opener starts", false, false, true},
                          Case{"the opener finds no mail program", true, true, true},
                          Case{"a mail program takes them", true, false, false}}) {
        SCOPED_TRACE(c.what);
        messages.clear();
        launcher->calls.clear();
        launcher->result = c.started;
        launcher->noProgram = c.noProgram;
        EXPECT_TRUE(DragAndDrop(w.goodGrid->viewport(), files));
        ASSERT_EQ(launcher->calls.size(), 1u);
        EXPECT_EQ(launcher->calls[0].kind, "mail");
        if (c.told) {
            ASSERT_TRUE(RunEventsUntil([&] { return !messages.empty(); }));
            EXPECT_EQ(messages, std::vector<std::string>{runText});
        } else {
            // the queued notice of a failure would have come with these events
            QApplication::processEvents();
            EXPECT_TRUE(messages.empty());
        }
    }
    platform::SetLauncher(nullptr);
}

// A private dbus-daemon standing in for the system bus, a connection that
// owns logind's name, and one of another program.
class SleepBus : public PopWindow {
protected:
    void SetUp() override {
        PopWindow::SetUp();
        daemon_.setProgram("dbus-daemon");
        daemon_.setArguments({"--session", "--nofork", "--nopidfile", "--print-address=1",
                              QString::fromStdString("--address=unix:dir=" + dir.path())});
        daemon_.start();
        ASSERT_TRUE(daemon_.waitForStarted(30000));
        while (!daemon_.canReadLine()) ASSERT_TRUE(daemon_.waitForReadyRead(30000));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        static int n = 0;
        ++n;
        for (const char* name : {"logind", "other", "pop"}) names_ << QString("pop-sleep-%1-%2").arg(name).arg(n);
        logind = QDBusConnection::connectToBus(address_, names_[0]);
        other = QDBusConnection::connectToBus(address_, names_[1]);
        pop = QDBusConnection::connectToBus(address_, names_[2]);
        ASSERT_TRUE(logind.isConnected() && other.isConnected() && pop.isConnected()) << address_.toStdString();
        ASSERT_TRUE(logind.registerService(kLogindService));
    }
    void TearDown() override {
        PopWindow::TearDown();
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.terminate();
        daemon_.waitForFinished(30000);
    }
    static void Send(QDBusConnection& bus, bool start) {
        QDBusMessage signal = QDBusMessage::createSignal(kLogindPath, kLogindManager, "PrepareForSleep");
        signal << start;
        ASSERT_TRUE(bus.send(signal));
    }

    QDBusConnection logind{QString()}, other{QString()}, pop{QString()};

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// A suspend switches automatic checking off and the resume switches it on
// again; when it was off before the suspend, the resume leaves it off.
TEST_F(SleepBus, SuspendPausesAutomaticCheckingUntilTheResume) {
    SleepWatch sleep(pop);
    ASSERT_TRUE(sleep.Listening());
    PopMainWindow& w = Make(false, &sleep);
    Notifier& e = w.engine();
    QAction* autoCheck = w.Action("actAutoCheck");
    ASSERT_TRUE(e.AutoCheck);

    Send(logind, true);
    ASSERT_TRUE(RunEventsUntil([&] { return !e.AutoCheck; }));
    EXPECT_FALSE(autoCheck->isChecked());
    Send(logind, false);
    ASSERT_TRUE(RunEventsUntil([&] { return e.AutoCheck; }));
    EXPECT_TRUE(autoCheck->isChecked());

    autoCheck->setChecked(false);
    QSignalSpy notices(&sleep, &SleepWatch::PrepareForSleep);
    Send(logind, true);
    Send(logind, false);
    ASSERT_TRUE(RunEventsUntil([&] { return notices.count() == 2; }));
    EXPECT_FALSE(e.AutoCheck);
    EXPECT_FALSE(autoCheck->isChecked());
}

// Only logind's notices count: another program on the bus sending the same
// signal is not heard.
TEST_F(SleepBus, OnlyTheOwnerOfLogindsNameIsHeard) {
    SleepWatch sleep(pop);
    QSignalSpy notices(&sleep, &SleepWatch::PrepareForSleep);
    Send(other, true);
    // The bus has routed the first signal once it answers this call from
    // the same connection, so logind's comes after it.
    ASSERT_TRUE(other.interface()->isServiceRegistered(kLogindService).value());
    Send(logind, false);
    ASSERT_TRUE(RunEventsUntil([&] { return !notices.isEmpty(); }));
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices[0][0], QVariant(false));
}

// Without a bus nothing is heard and nothing fails.
TEST(SleepWatchTest, WithoutABusNothingIsHeard) {
    telvo::ui::test::ensureApp();
    const QString name = "pop-sleep-nobus";
    QDBusConnection none = QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), name);
    {
        SleepWatch sleep(none);
        EXPECT_FALSE(sleep.Listening());
    }
    QDBusConnection::disconnectFromBus(name);
}

}  // namespace ui_desktop_test
}  // namespace telvo::notifier::ui
