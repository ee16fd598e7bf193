/*
 * Helpers shared by the page tests. They provide one QApplication for the whole run, deleted at
 * program end by a gtest listener, and randomly named temporary folders removed with everything in
 * them. A message hook records each box and answers from a queue. There are also the main window
 * services the pages use and an event-pumping wait with a time limit.
 */
#include "opts_support.h"

#include <QElapsedTimer>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace telvo::notifier::ui::test {

namespace fs = std::filesystem;

// Reuses an existing QApplication. argc and argv are static because QApplication keeps referring
// to them for as long as it lives.
QApplication* EnsureApp() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    static int argc = 1;
    static char name[] = "notifier_ui_tests";
    static char* argv[] = {name, nullptr};
    // Ended with the test program, so that Qt lets go of what it holds.
    struct EndWithTests : ::testing::EmptyTestEventListener {
        void OnTestProgramEnd(const ::testing::UnitTest&) override {
            delete QCoreApplication::instance();
        }
    };
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndWithTests);
    return new QApplication(argc, argv);
}

TempDir::TempDir() {
    std::random_device rd;
    // Two random_device draws make name clashes between runs unlikely. path_ ends with "/", so
    // file() only appends.
    const fs::path base = fs::temp_directory_path() /
                          ("telvopop-ui-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    fs::create_directories(base);
    path_ = base.string() + "/";
}

TempDir::~TempDir() {
    // Errors go into ec so the destructor never throws; the loop stops at the first error.
    std::error_code ec;
    // A test may have taken the write permission away.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// Parent folders are made first, so names like "htmlhelp/telvopop/index.htm" work. Binary mode
// keeps "\r\n" as written.
void TempDir::write(const std::string& name, const std::string& data) const {
    fs::create_directories(fs::path(file(name)).parent_path());
    std::ofstream(file(name), std::ios::binary) << data;
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ScriptedMessages::ScriptedMessages() {
    // The lambda captures this, so the destructor clears the hook before the object goes. With no
    // scripted answer left, a Confirmation gets No and any other box gets Ok.
    platform::setMessageHook([this](const platform::MessageRequest& r) {
        shown.push_back(r);
        if (!answers.empty()) {
            const platform::MessageAnswer a = answers.front();
            answers.pop_front();
            return a;
        }
        return r.kind == platform::MessageKind::Confirmation ? platform::MessageAnswer::No
                                                             : platform::MessageAnswer::Ok;
    });
}

ScriptedMessages::~ScriptedMessages() {
    platform::setMessageHook(nullptr);
}

std::string ScriptedMessages::Texts() const {
    std::string out;
    for (const auto& r : shown)
        out += (out.empty() ? "" : "|") + r.text;
    return out;
}

FakeServices::FakeServices() {
    EnsureApp();
    window = std::make_unique<QWidget>();
    window->setObjectName("frmPopMain");
}

FakeServices::~FakeServices() = default;

QColor FakeServices::SkinColor() const {
    return QColor(0xf0, 0xf0, 0xf0);
}
QString FakeServices::FontFamily() const {
    return QApplication::font().family();
}

void FakeServices::Load(const std::string& userFolder, const std::string& programFolder) {
    engine.Load(userFolder, programFolder);
}

bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    // done() is checked between batches of events. After more than 30000 ms the loop gives false
    // and leaves failing to the caller.
    while (!done()) {
        if (timer.elapsed() > 30000)
            return false;
        // Wakes at the latest with this timer when no event comes.
        QTimer tick;
        tick.setSingleShot(true);
        tick.start(50);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

std::string TestPluginFolder() {
    // The folder comes from the TELVO_NOTIFIER_PLUGINS build definition; the trailing "/" lets
    // library names be appended.
    return std::string(TELVO_NOTIFIER_PLUGINS) + "/";
}

} // namespace telvo::notifier::ui::test
