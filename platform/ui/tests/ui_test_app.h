#pragma once
// The QApplication widget tests run in; made on first use. Tests may delete
// it (to see how code behaves without one); the next call makes a new one.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QString>

namespace telvo::ui::test {

inline QApplication* ensureApp() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    // Ended with the test program, before the leak check at exit, so that
    // Qt lets go of what it holds (fonts).
    struct EndWithTests : ::testing::EmptyTestEventListener {
        void OnTestProgramEnd(const ::testing::UnitTest&) override { delete QCoreApplication::instance(); }
    };
    static bool listening = false;
    if (!listening) {
        ::testing::UnitTest::GetInstance()->listeners().Append(new EndWithTests);
        listening = true;
    }
    return new QApplication(argc, argv);
}

// The skin container the build ships, read from the source tree.
inline QString shippedSkinFile() {
    return QDir::cleanPath(QString(TELVO_TEST_DATA_DIR) + "/../../../../resources/myskins.skinres");
}

inline QString dataFile(const char* name) { return QString(TELVO_TEST_DATA_DIR) + "/" + name; }

}  // namespace telvo::ui::test
