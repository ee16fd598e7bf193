#pragma once
// The main window under test: made offscreen over a private folder, with a
// recording sound player and the message boxes answered "Yes".

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "notifier/ui/maillist.h"
#include "notifier/ui/mainwindow.h"
#include "platform/hooks.h"
#include "platform/ui/tests/ui_test_app.h"
#include "test_support.h"

namespace telvo::notifier::ui::test {

// Runs the window thread's events until cond holds (at most 30 s).
inline bool RunEventsUntil(const std::function<bool()>& cond) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > 30000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// A gate a server thread waits at until the test opens it (bounded).
class Gate {
public:
    void Arrive() {
        std::unique_lock lock(m_);
        arrived_ = true;
        cv_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
    }
    bool Arrived() {
        std::lock_guard lock(m_);
        return arrived_;
    }
    void Open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool Opened() {
        std::lock_guard lock(m_);
        return open_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool arrived_ = false, open_ = false;
};

class PopWindow : public ::testing::Test {
protected:
    void SetUp() override {
        telvo::ui::test::ensureApp();
        platform::setMessageHook([this](const platform::MessageRequest& r) {
            messages.push_back(r.text);
            return platform::MessageAnswer::Yes;
        });
    }
    void TearDown() override {
        window.reset();
        platform::setMessageHook(nullptr);
    }

    PopMainWindow& Make(bool trayAvailable = false, SleepWatch* sleep = nullptr) {
        PopWindowSetup s;
        s.sleep = sleep;
        s.iniPath = dir.path();
        s.programFolder = dir.path();
        s.player = player;
        s.trayAvailable = [trayAvailable] { return trayAvailable; };
        s.load = false;
        window = std::make_unique<PopMainWindow>(std::move(s));
        window->engine().Load(dir.path(), dir.path());
        return *window;
    }
    TAccountItemPtr AddAccount(int port) {
        Notifier& e = window->engine();
        auto acc = e.AddAccount();
        acc->Name = "Work";
        acc->Server = "127.0.0.1";
        acc->Port = port;
        acc->Login = "me";
        acc->Password = "secret";
        acc->Enabled = true;
        e.SetProtocol(e.NumAccounts());
        e.Options.TimeOut = 30;
        return acc;
    }
    int Rows(MailGrid* grid) { return grid->gridModel()->visibleRowCount(); }

    notifier::test::TempDir dir;
    std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
    std::unique_ptr<PopMainWindow> window;
    std::vector<std::string> messages;
};

}  // namespace telvo::notifier::ui::test
