#pragma once
// What the snip tests share: a private folder, recorded messages, waits that
// run at once and a save dialog that answers as told.

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <string>
#include <vector>

#include "platform/hooks.h"
#include "snip/snipwindow.h"

namespace telvo::snip::test {

// Runs each wait on the next turn of the event loop; the waits asked for
// are kept, and before runs first (the user's doing during the wait).
class InstantTimers : public SnipTimers {
public:
    explicit InstantTimers(std::vector<int>* asked, std::function<void()>* before = nullptr)
        : asked_(asked), before_(before) {}
    void After(int ms, QObject* context, std::function<void()> run) override {
        asked_->push_back(ms);
        QTimer::singleShot(0, context, [this, run = std::move(run)] {
            if (before_ && *before_) (*before_)();
            run();
        });
    }

private:
    std::vector<int>* asked_;
    std::function<void()>* before_;
};

// Answers as told; the folders the dialog was to open in are kept.
class AnswerDialogs : public SnipDialogs {
public:
    explicit AnswerDialogs(std::optional<QString>* answer, QStringList* folders = nullptr)
        : answer_(answer), folders_(folders) {}
    std::optional<QString> AskSaveName(QWidget*, const QString& folder) override {
        if (folders_) folders_->push_back(folder);
        return *answer_;
    }

private:
    std::optional<QString>* answer_;
    QStringList* folders_;
};

class SnipTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "snip_tests";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        ASSERT_TRUE(dir.isValid());
        platform::setMessageHook([this](const platform::MessageRequest& r) {
            messages.push_back(r.text);
            return platform::MessageAnswer::Ok;
        });
    }
    void TearDown() override { platform::setMessageHook(nullptr); }
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }

    // A program's output, the event loop running meanwhile (the clipboard
    // is served from here).
    static QByteArray Run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
        QProcess process;
        process.start(program, args);
        EXPECT_TRUE(process.waitForStarted(30000)) << program.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000))
            << program.toStdString();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30000);
        }
        if (exitCode) *exitCode = process.exitCode();
        return process.readAllStandardOutput();
    }

    QTemporaryDir dir;
    std::vector<std::string> messages;
    std::vector<int> waits;
    std::function<void()> duringWait;
    std::optional<QString> saveAnswer;
    QStringList saveFolders;
};

}  // namespace telvo::snip::test
