#pragma once
// The one QApplication of a window test program, made on first use.

#include <QApplication>
#include <QStandardPaths>

namespace telvo::zipman {

inline QApplication* App() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
    static int argc = 1;
    static char name[] = "zipman_ui_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

}  // namespace telvo::zipman
