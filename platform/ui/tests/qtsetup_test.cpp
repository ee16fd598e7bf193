/*
 * Checks the message boxes, skin and icons that setUpQtProgram installs into the Qt application.
 * Each message test first starts pressWhenShown, a polling timer that finds the modal QMessageBox,
 * records what it showed in a Seen and presses one of its buttons, and only then calls
 * platform::showMessage, whose answer and recorded box are compared with the case. SetUp gives the
 * application a fixed display name, so an empty caption is expected to read "Telvo Test". TearDown
 * drops the message hook and clears the skin controller, so one test's hook or skin does not reach
 * the next.
 */
#include "platform/ui/qtsetup.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

#include "platform/ui/skins.h"
#include "ui_test_app.h"

namespace telvo::ui {
namespace {

using platform::MessageAnswer;
using platform::MessageKind;
using platform::MessageRequest;

// What the box looked like when it came up.
struct Seen {
    // Stays false until the timer finds a modal box; tests assert it before trusting the other
    // fields, which otherwise keep these defaults.
    bool shown = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
};

// Waits for the modal box, notes it and presses one of its buttons.
void pressWhenShown(QMessageBox::StandardButton press, Seen& seen) {
    // The timer has no parent and deletes itself with deleteLater once it has found the box, so it
    // outlives this function. It polls every 5 ms while the box runs its own event loop, which is
    // why it must be started before showMessage is called.
    auto* timer = new QTimer;
    timer->setInterval(5);
    // seen is captured by reference, so the caller's Seen must stay alive until the box has been
    // found; each test keeps it on its stack across the showMessage call.
    QObject::connect(timer, &QTimer::timeout, [timer, press, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks that come before the box is up find no modal widget and simply wait for the next
        // tick.
        if (!box) return;
        timer->stop();
        timer->deleteLater();
        seen.shown = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.format = box->textFormat();
        // If the box lacks the asked-for button, as with NoButton, it is rejected instead, which
        // is how the Escape test stands in for the Escape key.
        if (QAbstractButton* b = box->button(press)) b->click();
        else box->reject();
    });
    timer->start();
}

class QtSetupTest : public ::testing::Test {
protected:
    // setUpQtProgram runs before every test, even when ensureApp hands back the same application,
    // and the display name set just before is what empty captions fall back to.
    void SetUp() override {
        QApplication* app = test::ensureApp();
        QApplication::setApplicationDisplayName("Telvo Test");
        setUpQtProgram(*app);
    }
    void TearDown() override {
        platform::setMessageHook(nullptr);
        skinController().clear();
    }
};

TEST_F(QtSetupTest, EachKindShowsItsButtonsAndGivesTheAnswerPressed) {
    using B = QMessageBox;
    struct Case {
        MessageKind kind;
        bool withCancel;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton press;
        MessageAnswer answer;
    } cases[] = {
        {MessageKind::Information, false, B::Information, B::Ok, B::Ok, MessageAnswer::Ok},
        {MessageKind::Warning, false, B::Warning, B::Ok, B::Ok, MessageAnswer::Ok},
        {MessageKind::Error, false, B::Critical, B::Ok, B::Ok, MessageAnswer::Ok},
        {MessageKind::Error, true, B::Critical, B::Ok | B::Cancel, B::Cancel, MessageAnswer::Cancel},
        {MessageKind::Confirmation, false, B::Question, B::Yes | B::No, B::Yes, MessageAnswer::Yes},
        {MessageKind::Confirmation, false, B::Question, B::Yes | B::No, B::No, MessageAnswer::No},
        {MessageKind::Confirmation, true, B::Question, B::Yes | B::No | B::Cancel, B::Cancel, MessageAnswer::Cancel},
        {MessageKind::Confirmation, true, B::Question, B::Yes | B::No | B::Cancel, B::Yes, MessageAnswer::Yes},
    };
    for (const Case& c : cases) {
        // The trace label is the kind's value times ten, plus one when Cancel is offered; for
        // example, a kind with value 2 offered with Cancel reads 21.
        SCOPED_TRACE(static_cast<int>(c.kind) * 10 + c.withCancel);
        Seen seen;
        pressWhenShown(c.press, seen);
        // Every row uses the same caption and text, so only the icon, the buttons and the answer
        // vary from row to row.
        const MessageAnswer answer = platform::showMessage(MessageRequest{c.kind, "Notes", "Delete 3 items?", c.withCancel});
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.title, "Notes");
        EXPECT_EQ(seen.text, "Delete 3 items?");
    }
}

TEST_F(QtSetupTest, EscapeGivesTheSafeAnswer) {
    struct Case {
        MessageKind kind;
        bool withCancel;
        MessageAnswer answer;
    } cases[] = {
        {MessageKind::Confirmation, false, MessageAnswer::No},
        {MessageKind::Confirmation, true, MessageAnswer::Cancel},
        {MessageKind::Information, false, MessageAnswer::Ok},
    };
    for (const Case& c : cases) {
        Seen seen;
        // NoButton is never on the box, so the box is rejected: the answer is expected to be No
        // when only Yes and No are offered, Cancel when Cancel is, and Ok for Information.
        pressWhenShown(QMessageBox::NoButton, seen);  // rejects the box
        EXPECT_EQ(platform::showMessage(MessageRequest{c.kind, "", "Go on?", c.withCancel}), c.answer);
    }
}

TEST_F(QtSetupTest, EmptyCaptionIsTheApplicationTitleAndTextIsPlain) {
    Seen seen;
    pressWhenShown(QMessageBox::Ok, seen);
    // The text carries an image tag and bold markup; getting it back unchanged, with PlainText
    // format, shows it is displayed as typed rather than rendered.
    platform::showMessage(MessageKind::Information, "<img src=\"http://example.invalid/x.png\"><b>Subject</b>");
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, "Telvo Test");
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.text, "<img src=\"http://example.invalid/x.png\"><b>Subject</b>");
}

// Messages break their lines with CR alone (or CR LF): the box shows each
// on its own line.
TEST_F(QtSetupTest, CarriageReturnsBreakTheLines) {
    Seen seen;
    pressWhenShown(QMessageBox::Ok, seen);
    // "\r\r" yields an empty third line, and "\r\n" yields a single break rather than two.
    platform::showMessage(MessageKind::Information, "first\rsecond\r\rfourth\r\nfifth");
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, "first\nsecond\n\nfourth\nfifth");
}

// A notice told aside returns at once: its box shows beside the windows,
// holds no loop, and keeps no program running once it is closed.
TEST_F(QtSetupTest, AnAsideNoticeShowsWithoutWaiting) {
    MessageRequest notice{MessageKind::Warning, "", "Could not open telvo.ini"};
    notice.aside = true;
    // An aside notice is answered Ok straight away; because showMessage returns no pointer to the
    // box, the test finds it among the top-level widgets by its text.
    EXPECT_EQ(platform::showMessage(notice), MessageAnswer::Ok);
    QPointer<QMessageBox> box;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->text() == "Could not open telvo.ini") box = b;
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->windowTitle(), "Telvo Test");
    // With WA_QuitOnClose off, closing the notice does not count toward quitting the application
    // when its last window closes.
    EXPECT_FALSE(box->testAttribute(Qt::WA_QuitOnClose));
    box->button(QMessageBox::Ok)->click();
    // The QPointer turns null once the box is destroyed, so this waits up to 30 seconds for the
    // box to delete itself after Ok.
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 30000));
}

TEST_F(QtSetupTest, AnotherThreadIsAnsweredByTheWindowThread) {
    Seen seen;
    pressWhenShown(QMessageBox::No, seen);
    // The starting value is Ok, so a No at the end can only have come from the box.
    std::atomic<MessageAnswer> answer = MessageAnswer::Ok;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        // The call comes from a worker thread, while the polling timer lives on the main thread
        // and can only see a modal box shown there.
        answer = platform::showMessage(MessageKind::Confirmation, "Overwrite?");
        done = true;
    });
    // The window thread keeps running events until the worker has its answer.
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(answer, MessageAnswer::No);
}

TEST_F(QtSetupTest, WithoutAQApplicationMessagesGoToStderr) {
    // Deleting the application object leaves no QCoreApplication, the case in which the text is
    // expected on stderr and a Confirmation is answered No. ensureApp at the end builds a fresh
    // application for the tests that follow.
    delete QCoreApplication::instance();
    ::testing::internal::CaptureStderr();
    const MessageAnswer answer = platform::showMessage(MessageKind::Confirmation, "Empty the trash?");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, MessageAnswer::No);
    EXPECT_NE(err.find("Empty the trash?"), std::string::npos);
    test::ensureApp();
}

TEST_F(QtSetupTest, UserSkinOnEveryWindowButThoseMarkedUnskinned) {
    // The expected Window color is read from the controller rather than written in the test, so
    // the test holds for whatever the loaded skin defines.
    ASSERT_TRUE(skinController().loadSkin(test::shippedSkinFile(), kSkins[23].name));
    const QColor skinWindow = *skinController().elementColor("Window");
    QWidget skinned, unskinned;
    // The property, set before show, gives this widget the controller's unskinned palette; the
    // last check makes sure the two palettes differ, so the test can tell them apart.
    unskinned.setProperty(kUnskinnedProperty, true);
    skinned.show();
    unskinned.show();
    EXPECT_EQ(skinned.palette().color(QPalette::Window), skinWindow);
    EXPECT_EQ(unskinned.palette().color(QPalette::Window), skinController().unskinnedPalette().color(QPalette::Window));
    EXPECT_NE(unskinned.palette().color(QPalette::Window), skinWindow);
}

TEST_F(QtSetupTest, StandardIconsLookAsTheStylesOwnAtEverySize) {
    // A widget with its own style gets that style's icons, not the application's.
    QStyle* fusion = QStyleFactory::create("Fusion");
    ASSERT_NE(fusion, nullptr);
    // nullptr stands for the application style, so each icon is compared once against
    // QApplication::style() and once against a separate Fusion instance.
    for (const QStyle* style : {static_cast<const QStyle*>(nullptr), static_cast<const QStyle*>(fusion)}) {
        const QStyle* reference = style ? style : QApplication::style();
        for (QStyle::StandardPixmap which : {QStyle::SP_DirIcon, QStyle::SP_BrowserReload, QStyle::SP_ArrowRight}) {
            const QIcon ours = standardIcon(which, style), theirs = reference->standardIcon(which);
            EXPECT_EQ(ours.isNull(), theirs.isNull());
            for (int size : {16, 24, 32}) {
                EXPECT_EQ(ours.actualSize(QSize(size, size)), theirs.actualSize(QSize(size, size)));
                // The pixmaps are compared as images at each size and in the Disabled mode, so the
                // actual pixels are checked and not just the reported sizes.
                EXPECT_EQ(ours.pixmap(size).toImage(), theirs.pixmap(size).toImage()) << which << " at " << size;
                EXPECT_EQ(ours.pixmap(size, QIcon::Disabled).toImage(), theirs.pixmap(size, QIcon::Disabled).toImage());
            }
        }
    }
    // Whether there is an icon is answered without loading it: it must agree.
    for (int which = 0; which <= int(QStyle::SP_RestoreDefaultsButton); ++which)
        EXPECT_EQ(standardIcon(QStyle::StandardPixmap(which)).isNull(),
                  QApplication::style()->standardIcon(QStyle::StandardPixmap(which)).isNull())
            << which;
    // QStyleFactory::create gives the test ownership of the style, so it is deleted here once all
    // the icons made from it have been compared.
    delete fusion;
}

}  // namespace
}  // namespace telvo::ui
