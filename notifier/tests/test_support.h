#pragma once
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "notifier/engine.h"
#include "notifier/plugins.h"
#include "platform/hooks.h"

namespace telvo::notifier::test {

// A fresh folder under the test's temporary directory, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }  // with trailing "/"
    std::string file(const std::string& name) const { return path_ + name; }
    void write(const std::string& name, const std::string& data) const;
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

// While it lives, pipes under the paths hold no thread that opens one for
// long: past a generous time each open is let through (the other end opened
// and closed again: a reader meets the end of the data, a writer a broken
// pipe), so that a test ends and fails instead of hanging.
class PipeGuard {
public:
    explicit PipeGuard(std::vector<std::string> paths);
    ~PipeGuard();
    // An open had to be let through: something waited on a pipe.
    bool Fired() const { return fired_; }

private:
    std::vector<std::string> paths_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// Runs op on this thread; false when it waited on the pipe at path.
bool EndsWithoutWaitingOn(const std::string& path, const std::function<void()>& op);

std::string MakeMessage(const std::string& from, const std::string& subject,
                        const std::string& msgId, const std::string& extraHeaders = "",
                        const std::string& body = "Hello\r\n");

// An in-process mailbox behind the protocol interface. Deletions count
// only when the session ends with its quit.
class FakeProtocol : public TPluginProtocol {
public:
    struct Msg {
        std::string uid;
        std::string text;
    };
    std::vector<Msg> box;
    bool connected = false;
    bool uidlSupported = true;
    bool refuseDele = false;
    std::string lastError;
    int connects = 0;
    std::vector<std::string> deletedUids;
    std::vector<int> pendingDeletes;
    std::vector<std::string> log;
    std::function<void(int)> onRetrieve;  // called as a message is fetched

    std::string Protocols() override { return "FAKE:1"; }
    void Connect(const std::string&, int, const std::string&, const std::string&,
                 const std::string&, int) override;
    void Disconnect() override;
    void DisconnectWithQuit() override;
    bool Connected() override { return connected; }
    int CheckMessages() override { return int(box.size()); }
    bool RetrieveHeader(int n, std::string& text) override;
    bool RetrieveRaw(int n, std::string& text) override;
    bool RetrieveTop(int n, int lines, std::string& text) override;
    int RetrieveMsgSize(int n) override;
    bool UIDL(std::string& text, int n) override;
    bool Delete(int n) override;
    std::string LastErrorMsg() override { return lastError; }
};

class RecordingView : public NotifierView {
public:
    std::vector<std::string> events;
    std::vector<std::string> errors;
    std::vector<std::string> balloons;
    std::vector<std::string> sounds;
    int selectedTab = 0;
    bool online = true;
    int globalMs = -1;
    bool globalOn = false;
    std::vector<std::string> accountTimers;

    void ErrorBox(const std::string& t) override { errors.push_back(t); }
    // Notices and questions shown as the window shows them, in boxes.
    void Tell(platform::MessageKind kind, const std::string& text) override { platform::showMessage(kind, text); }
    bool Confirm(const std::string& question) override {
        return platform::showMessage(platform::MessageKind::Confirmation, question) == platform::MessageAnswer::Yes;
    }
    void Balloon(const std::string& title, const std::string& text, platform::MessageKind,
                 int s) override {
        balloons.push_back(title + "|" + text + "|" + std::to_string(s));
    }
    void PlayNotify(int num, const std::string& wav) override {
        sounds.push_back(std::to_string(num) + ":" + wav);
    }
    void ShowMessages() override { events.push_back("ShowMessages"); }
    void ShowForm() override { events.push_back("ShowForm"); }
    void ShowInfo(bool b) override { events.push_back(b ? "ShowInfo(accounts)" : "ShowInfo(all)"); }
    void ShowNoAccounts() override { events.push_back("NoAccounts"); }
    void PopupMenu() override { events.push_back("Menu"); }
    void ToggleShow() override { events.push_back("ToggleShow"); }
    void Quit() override { events.push_back("Quit"); }
    int SelectedMailTab() override { return selectedTab; }
    bool IsOnline() override { return online; }
    void SetGlobalTimer(bool on, int ms) override {
        globalOn = on;
        globalMs = ms;
    }
    void SetAccountTimer(int num, bool exists, int ms, bool enabled) override {
        accountTimers.push_back(std::to_string(num) + ":" + (exists ? "1" : "0") + ":" +
                                std::to_string(ms) + ":" + (enabled ? "on" : "off"));
    }
    void StartFirstWait(int ms) override { events.push_back("FirstWait " + std::to_string(ms)); }
};

}  // namespace telvo::notifier::test
