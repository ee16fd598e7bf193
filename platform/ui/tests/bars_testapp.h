#pragma once
// One QApplication for the kit's tests: made on first use when no other
// test file made one, and ended after the last test.
#include <gtest/gtest.h>

#include <QApplication>

namespace telvo::ui::test {

class OwnedApp : public ::testing::Environment {
public:
    explicit OwnedApp(QApplication* app) : app_(app) {}
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_;
};

inline void ensureApp() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    ::testing::AddGlobalTestEnvironment(new OwnedApp(new QApplication(argc, argv)));
}

// A fixture base: the application exists before any member widget.
class UiTest : public ::testing::Test {
protected:
    UiTest() { ensureApp(); }
};

}  // namespace telvo::ui::test
