// Captures through the screenshot portal, against a fake portal on a
// private dbus-daemon: the picture it names is shown and removed; a refusal,
// a failure, a silence and a missing portal each end the capture.

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QUrl>

#include "snip/portalcapture.h"
#include "snip_env.h"

namespace telvo::snip {
namespace portal_test {

using test::SnipTest;

// org.freedesktop.portal.Screenshot as a desktop offers it, answering as the
// test says.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    // Picture writes a PNG and answers code 0 with its uri. Refuse answers code 1 and Fail answers
    // code 2, both with no results. Silent returns the request handle but never sends a Response,
    // so the capturer has to give up on its own.
    enum class Answer { Picture, Refuse, Fail, Silent };
    // bus is the connection the Response signal goes out on, and folder is where pictures are
    // written.
    FakePortal(QDBusConnection bus, QString folder) : bus_(std::move(bus)), folder_(std::move(folder)) {}

    // The test sets this before each capture; it holds for every later call until changed.
    Answer answer = Answer::Picture;
    QImage picture;
    // This is the path of the last picture written, so a test can check that the capturer removed
    // it after reading it.
    QString written;
    // These are the options of the last call, kept so a test can check the flags the capturer
    // sent, such as interactive.
    QVariantMap options;
    // This counts the calls; it also numbers the file names, so each picture goes to a new file.
    int calls = 0;

public slots:
    // QtDBus hands a slot whose last parameter is a QDBusMessage the incoming call itself, which
    // gives the caller's unique name. The request path is built from that name and the
    // handle_token option: a sender ":1.42" with token "t1" gives
    // /org/freedesktop/portal/desktop/request/1_42/t1, so it matches the path the client listens
    // on.
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& given, const QDBusMessage& message) {
        ++calls;
        options = given;
        // mid(1) drops the leading colon of the unique bus name before the dots are replaced.
        QString sender = message.service().mid(1);
        sender.replace('.', '_');
        const QString path = QString("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, given.value("handle_token").toString());
        if (answer == Answer::Silent) return QDBusObjectPath(path);
        uint code = answer == Answer::Refuse ? 1 : answer == Answer::Fail ? 2 : 0;
        QVariantMap results;
        if (answer == Answer::Picture) {
            // For example, the second call writes "Screenshot 2.png" into the folder.
            written = folder_ + QString("/Screenshot %1.png").arg(calls);
            picture.save(written, "PNG");
            // The result names the file by a file URL, not by a plain path.
            results["uri"] = QUrl::fromLocalFile(written).toString();
        }
        // The answer comes after the reply, as from a real portal.
        QTimer::singleShot(0, this, [this, path, code, results] {
            QDBusMessage response = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
            // The signal carries the response code first and the results map second.
            response << code << results;
            bus_.send(response);
        });
        return QDBusObjectPath(path);
    }

private:
    // This is the portal's own connection, so the Response comes from a peer other than the
    // client.
    QDBusConnection bus_;
    QString folder_;
};

class PortalTest : public SnipTest {
protected:
    // The -- address=unix:dir= option makes the daemon put its socket in the test's temporary
    // folder, and --print-address=1 writes the bus address as one line to standard output.
    void SetUp() override {
        SnipTest::SetUp();
        daemon_.setProgram("dbus-daemon");
        daemon_.setArguments({"--session", "--nofork", "--nopidfile", "--print-address=1",
                              "--address=unix:dir=" + dir.path()});
        daemon_.start();
        ASSERT_TRUE(daemon_.waitForStarted(30000));
        // This waits for a whole line, so the address is never read half-written.
        ASSERT_TRUE(QTest::qWaitFor([this] { return daemon_.canReadLine(); }, 30000));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        // connectToBus with a name already in use returns that connection, so each test takes
        // names of its own from this counter.
        static int n = 0;
        ++n;
        portalBus_ = QString("snip-portal-%1").arg(n);
        clientBus_ = QString("snip-client-%1").arg(n);
        // The portal and the client use separate connections, so the portal sees the client's
        // calls as coming from another peer.
        QDBusConnection portal = QDBusConnection::connectToBus(address_, portalBus_);
        ASSERT_TRUE(portal.isConnected()) << address_.toStdString();
        QDir().mkpath(dir.filePath("Pictures"));
        fake = std::make_unique<FakePortal>(portal, dir.filePath("Pictures"));
        fake->picture = QImage(320, 200, QImage::Format_RGB32);
        fake->picture.fill(QColor(10, 200, 30));
        client = QDBusConnection::connectToBus(address_, clientBus_);
        ASSERT_TRUE(client.isConnected());
    }
    // The fake goes first because it holds a copy of the portal connection. The daemon is stopped
    // only after both connections are dropped.
    void TearDown() override {
        fake.reset();
        QDBusConnection::disconnectFromBus(portalBus_);
        QDBusConnection::disconnectFromBus(clientBus_);
        daemon_.terminate();
        daemon_.waitForFinished(30000);
        SnipTest::TearDown();
    }
    // Until this runs, no one owns the portal's service name. The object is registered before the
    // name, so a call that comes once the name is taken finds it.
    void Offer() {
        QDBusConnection portal(portalBus_);
        ASSERT_TRUE(portal.registerObject(kPortalPath, fake.get(), QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(portal.registerService(kPortalService));
    }
    // answerMs is how long the capturer waits for the Response. The long default keeps a slow run
    // from timing out, and the silent case passes a short time so that it ends quickly.
    std::unique_ptr<SnipWindow> Window(int answerMs = 120000) {
        auto w = std::make_unique<SnipWindow>(std::make_unique<PortalCapturer>(client, answerMs),
                                              std::make_unique<test::InstantTimers>(&waits),
                                              std::make_unique<test::AnswerDialogs>(&saveAnswer));
        w->show();
        return w;
    }
    // Screen, until the window is back.
    void Screen(SnipWindow& w) {
        w.Screen();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.isVisible(); }, 30000));
    }

    std::unique_ptr<FakePortal> fake;
    // QDBusConnection has no default constructor, so this starts as a connection named by an empty
    // string, and SetUp replaces it.
    QDBusConnection client{QString()};

private:
    QProcess daemon_;
    QString address_, portalBus_, clientBus_;
};

TEST_F(PortalTest, ScreenShowsThePortalsPictureAndRemovesItsFile) {
    Offer();
    // The clipboard starts as text, so an image found there afterwards can only have come from the
    // capture.
    QGuiApplication::clipboard()->setText("before");
    auto w = Window();
    Screen(*w);
    EXPECT_TRUE(messages.empty());
    // The picture made the trip through a PNG file, so both sides are compared as RGB32.
    EXPECT_EQ(w->Picture().convertToFormat(QImage::Format_RGB32), fake->picture);
    EXPECT_EQ(w->CurrentPage(), SnipWindow::PicturePage);
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), fake->picture);
    EXPECT_FALSE(QFile::exists(fake->written));
    EXPECT_EQ(fake->options.value("interactive"), QVariant(false));
    // There is exactly one wait, the grab delay; no window delay is asked for.
    EXPECT_EQ(waits, std::vector<int>{50});
}

TEST_F(PortalTest, ARefusalKeepsThePictureAndOtherEndsSayWhy) {
    Offer();
    struct Case {
        const char* what;
        FakePortal::Answer answer;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"the user said no", FakePortal::Answer::Refuse, {}},
        {"the portal failed", FakePortal::Answer::Fail, {kPortalNoPicture}},
        {"the portal never answers", FakePortal::Answer::Silent, {kPortalNoPicture}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        fake->answer = c.answer;
        QGuiApplication::clipboard()->setText("before");
        // Each case gets a new window with a short answer time, so the silent case ends after 300
        // ms and not after the default.
        auto w = Window(300);
        const QImage earlier(5, 5, QImage::Format_RGB32);
        // An earlier picture is shown first, so the test can see that an ended capture leaves it
        // in place.
        w->ShowPicture(earlier);
        Screen(*w);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(w->Picture(), earlier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    }
}

TEST_F(PortalTest, RegionSelectsOnThePortalsPicture) {
    Offer();
    // Every column and row has its own colour, so a cut taken from the wrong place does not match.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) fake->picture.setPixel(x, y, qRgb(x % 256, y, 7));
    auto w = Window();
    w->Region();
    w->StartButton(SnipWindow::RegionPage)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Selecting() && w->isVisible(); }, 30000));
    QTest::mousePress(w->ImageView(), Qt::LeftButton, {}, QPoint(30, 40));
    QTest::mouseMove(w->ImageView(), QPoint(90, 100));
    QTest::mouseRelease(w->ImageView(), Qt::LeftButton, {}, QPoint(90, 100));
    // The drag from (30, 40) to (90, 100) must give the 60 by 60 part that starts at (30, 40).
    EXPECT_EQ(w->Picture().convertToFormat(QImage::Format_RGB32), fake->picture.copy(30, 40, 60, 60));
    EXPECT_TRUE(messages.empty());
}

// Without the portal the screen cannot be had; a single window never can.
TEST_F(PortalTest, NoPortalAndWindowCapturesSaySo) {
    // No Offer has run yet, so no service answers and the screen capture reports
    // kNoCaptureService.
    auto w = Window();
    Screen(*w);
    EXPECT_EQ(messages, std::vector<std::string>{kNoCaptureService});
    EXPECT_TRUE(w->Picture().isNull());

    Offer();
    for (CaptureKind kind : {CaptureKind::Window, CaptureKind::ClientArea}) {
        messages.clear();
        if (kind == CaptureKind::Window) {
            w->WindowCommand();
            w->StartButton(SnipWindow::WindowPage)->click();
        } else {
            w->ClientArea();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->isVisible(); }, 30000));
        EXPECT_EQ(messages, std::vector<std::string>{kNeedsX11ForWindow});
    }
    // Neither window capture reaches the portal, not even once the portal is offered.
    EXPECT_EQ(fake->calls, 0);

    // No session bus at all.
    std::optional<CaptureResult> got;
    // No connection has this name, so the capturer holds one that is not connected.
    PortalCapturer nowhere(QDBusConnection(QString("no such connection")));
    nowhere.Capture(CaptureKind::Screen, nullptr, [&](CaptureResult r) { got = r; });
    // got is checked at once with no wait, so the capturer must report on a dead connection before
    // Capture returns.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->error, kNoCaptureService);
}

}  // namespace portal_test
}  // namespace telvo::snip

#include "portal_test.moc"
