// "Test Account" against a real dovecot, at a real X server (Xvfb, no
// window manager, where nothing but the program keeps its windows in
// order): whatever brings the main window forward as a test ends (a second
// start, the organizer's show message), the report or the error box is the
// window on top, and takes the keys.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

#include "dovecot_server.h"
#include "notifier/ui/accountspage.h"
#include "notifier/ui/mainwindow.h"
#include "notifier/ui/sound.h"
#include "notifier/ui/translate.h"
#include "platform/hooks.h"
#include "platform/ui/tests/xserver_env.h"
#include "test_support.h"

namespace telvo::notifier::ui {
namespace {

// The top-level windows, bottom first, as the server stacks them. Asked on
// Qt's own connection, so what Qt asked for before is done.
std::vector<uint32_t> Stacking() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree);
    std::vector<uint32_t> order(children, children + xcb_query_tree_children_length(tree));
    free(tree);
    return order;
}

bool Above(const QWidget* upper, const QWidget* lower) {
    const std::vector<uint32_t> order = Stacking();
    const auto a = std::find(order.begin(), order.end(), uint32_t(upper->winId()));
    const auto b = std::find(order.begin(), order.end(), uint32_t(lower->winId()));
    return a != order.end() && b != order.end() && a > b;
}

class TestAccountX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!telvo::testing::HaveXServer()) GTEST_SKIP() << "no Xvfb";
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "notifier_ui_x11_tests";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    void TearDown() override {
        platform::setMessageHook(nullptr);
        window.reset();
    }
    notifier::test::TempDir dir;
    std::unique_ptr<PopMainWindow> window;
};

// Each test ends with its report (the password is right) or its error box
// (it is not); the window is brought forward the moment that window is up,
// or while the test still runs. The report or box stays above it, takes the
// keys, and Enter closes it.
TEST_F(TestAccountX11, TheReportOrErrorStaysOnTopWhenTheWindowIsBroughtForward) {
    notifier::test::DovecotServer server(false);
    if (!server.Running()) GTEST_SKIP() << server.Error();

    PopWindowSetup setup;
    setup.iniPath = dir.path();
    setup.programFolder = dir.path();
    setup.player = std::make_shared<RecordingPlayer>();
    setup.trayAvailable = [] { return false; };
    setup.load = false;
    window = std::make_unique<PopMainWindow>(std::move(setup));
    PopMainWindow& w = *window;
    Notifier& e = w.engine();
    e.Load(dir.path(), dir.path());
    auto acc = e.AddAccount();
    acc->Name = "Work";
    acc->Server = "127.0.0.1";
    acc->Port = server.Port();
    acc->Login = notifier::test::DovecotServer::kUser;
    acc->Password = notifier::test::DovecotServer::kPassword;
    acc->Enabled = true;
    e.SetProtocol(1);
    e.Options.TimeOut = 30;
    InstallTranslatedMessageHook(e);  // the program's own boxes
    w.Start();
    w.setGeometry(0, 0, 1000, 700);  // covers the place boxes and reports come up at
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.SelectPage(PopMainWindow::pgAccounts);
    w.AccountsChanged();
    w.accountsPage->Activated();
    auto* page = dynamic_cast<AccountsPageWidget*>(w.accountsPage.get());
    ASSERT_NE(page, nullptr);
    auto* password = page->findChild<QLineEdit*>("edPassword");
    ASSERT_NE(password, nullptr);

    for (int round = 0; round < 2; ++round) {
        for (bool right : {true, false}) {
            for (bool whileRunning : {false, true}) {
                SCOPED_TRACE(std::string(right ? "report" : "error box") +
                             (whileRunning ? ", forward while it runs" : ", forward as it ends") + ", round " +
                             std::to_string(round));
                password->setText(right ? notifier::test::DovecotServer::kPassword : "wrong");
                bool finished = false, forward = false, onTop = false, closed = false;
                QString shown;
                auto done = QObject::connect(page, &AccountsPageWidget::testFinished, [&] { finished = true; });
                // Watches from every event loop the test runs in: the error
                // box holds its own until it is closed.
                QElapsedTimer clock;
                clock.start();
                QTimer watch;
                QObject::connect(&watch, &QTimer::timeout, [&] {
                    QWidget* modal = QApplication::activeModalWidget();
                    if (!modal || closed) return;
                    if (!forward) {
                        forward = true;
                        e.HandleWindowMessage(1034, 0, 0);  // the show message: what a second start does
                        return;
                    }
                    onTop = Above(modal, &w) && QApplication::activeWindow() == modal;
                    if (!onTop && clock.elapsed() < 30000) return;
                    shown = modal->windowTitle();
                    closed = true;
                    QTest::keyClick(modal, Qt::Key_Return);
                    if (modal->isVisible()) modal->close();
                });
                watch.start(10);
                w.Action("actTestAccount")->trigger();
                if (whileRunning) {
                    forward = true;
                    e.HandleWindowMessage(1034, 0, 0);
                }
                const bool ended = QTest::qWaitFor([&] { return finished; }, 60000);
                watch.stop();
                QObject::disconnect(done);
                ASSERT_TRUE(ended);
                EXPECT_TRUE(closed) << "no report and no box";
                EXPECT_TRUE(onTop) << shown.toStdString() << " under the window";
                EXPECT_EQ(shown, right ? "Connection Info" : "Error");
                EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            }
        }
    }
}

}  // namespace
}  // namespace telvo::notifier::ui
