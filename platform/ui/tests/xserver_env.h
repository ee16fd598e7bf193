#pragma once
// A private X server (Xvfb, no window manager) for a test program whose
// widgets must meet a real display: started before the first test, it
// points Qt at itself (the xcb platform); the application object goes before
// the server does. Include it in one file of the program.
//
//   void SetUp() override {
//       if (!telvo::testing::HaveXServer()) GTEST_SKIP() << "no Xvfb";
//       ... make the QApplication when there is none ...

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <memory>

#include "platform/tests/xvfb.h"

// Sanitizer builds: what the X11 platform's libraries keep until exit (the
// D-Bus connection of the accessibility bridge) is theirs, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

namespace telvo::testing {

class XServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        server_ = std::make_unique<Xvfb>();
        if (server_->display().empty()) return;
        setenv("DISPLAY", server_->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        have_ = true;
    }
    void TearDown() override {
        delete QCoreApplication::instance();
        server_.reset();
        have_ = false;
    }
    static bool Have() { return have_; }

private:
    std::unique_ptr<Xvfb> server_;
    static inline bool have_ = false;
};

inline const ::testing::Environment* const kXServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

// The server runs and Qt is pointed at it.
inline bool HaveXServer() { return XServerEnvironment::Have(); }

}  // namespace telvo::testing
