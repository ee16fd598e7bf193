#pragma once
// What the page tests share: the application, a private folder pair (user
// and program folder), an engine loaded from them, a main window stand-in
// that records what the pages ask of it, and scripted message boxes.

#include "notifier/engine.h"
#include "notifier/ui/pages.h"
#include "notifier/ui/sound.h"
#include "notifier/ui/uiutils.h"
#include "platform/hooks.h"

#include <QApplication>
#include <QToolBar>
#include <QWidget>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace telvo::notifier::ui::test {

QApplication* EnsureApp();

// A folder under the test run's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; } // ends with "/"
    std::string file(const std::string& name) const { return path_ + name; }
    void write(const std::string& name, const std::string& data) const;
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

// The message boxes a test expects: each box is recorded and answered
// with the next scripted answer (Ok, or No for a question, when none is
// left).
class ScriptedMessages {
public:
    ScriptedMessages();
    ~ScriptedMessages();
    std::vector<platform::MessageRequest> shown;
    std::deque<platform::MessageAnswer> answers;
    std::string Texts() const; // every text shown, "|" between
};

// The main window as the pages see it.
class FakeServices : public MainWindowServices {
public:
    FakeServices();
    ~FakeServices() override;
    Notifier& Engine() override { return engine; }
    SoundPlayer& Player() override { return player; }
    QColor SkinColor() const override;
    QString FontFamily() const override;
    QWidget* Window() override { return window.get(); }
    bool CheckRunning() const override { return checkRunning; }
    int MailTab() const override { return mailTab; }
    void SetMailTab(int num) override { mailTab = num; }
    void ShowIcon(int num) override { shownIcons.push_back(num); }
    void AccountsChanged() override { ++accountsChanged; }
    void ClearMailIndex() override { ++mailIndexCleared; }
    void OptionsSaved() override { ++optionsSaved; }
    std::vector<QAction*> Actions() override { return actions; }
    std::vector<QToolBar*> ToolBars(bool preview) override { return preview ? previewBars : bars; }

    // Loads the engine from the two folders (the user folder gets "TelvoPop.ini").
    void Load(const std::string& userFolder, const std::string& programFolder);

    MessageBoxView view;  // the window's boxes
    Notifier engine{&view};
    RecordingPlayer player;
    std::unique_ptr<QWidget> window;
    bool checkRunning = false;
    int mailTab = 1;
    std::vector<int> shownIcons;
    int accountsChanged = 0, mailIndexCleared = 0, optionsSaved = 0;
    std::vector<QAction*> actions;
    std::vector<QToolBar*> bars, previewBars;
};

// Runs events until done() holds or about 30 seconds have passed.
bool WaitFor(const std::function<bool()>& done);

// The plug-in libraries the build made for the tests.
std::string TestPluginFolder();

} // namespace telvo::notifier::ui::test
