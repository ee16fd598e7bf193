#pragma once
// The QApplication the bar, ribbon and navigation bar tests run in: made on
// first use when no other test made one, and ended after the last test.
// Other tests may end or replace it; the pointer notices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

namespace telvo::ui::test {

class BarsOwnedApp : public ::testing::Environment {
public:
    explicit BarsOwnedApp(QApplication* app) : app_(app) {}
    void TearDown() override { delete app_.data(); }

private:
    QPointer<QApplication> app_;
};

inline void ensureBarsApp() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    ::testing::AddGlobalTestEnvironment(new BarsOwnedApp(new QApplication(argc, argv)));
}

// A fixture base: the application exists before any member widget.
class BarsUiTest : public ::testing::Test {
protected:
    BarsUiTest() { ensureBarsApp(); }
};

}  // namespace telvo::ui::test
