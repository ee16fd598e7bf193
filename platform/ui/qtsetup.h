#pragma once
// The one set-up routine of every Qt program of the suite, called once the
// QApplication exists:
//
//   QApplication app(argc, argv);
//   telvo::ui::setUpQtProgram(app);
//
// Afterwards platform::showMessage is answered by a QMessageBox (on the
// window thread, whichever thread asks), every window not marked
// unskinned wears the user skin and every window shows whole on the screen
// at its first show (onscreen.h). Nothing here runs the event loop for a
// core: long work runs as a job (platform/job.h).

#include <QIcon>
#include <QStyle>

#include "platform/hooks.h"

class QApplication;

namespace telvo::ui {

void setUpQtProgram(QApplication& app);

// The message hook setUpQtProgram installs: a modal QMessageBox with the
// kind's icon and buttons (Ok, or Yes/No for a confirmation; Cancel on
// request), the application title when the caption is empty and the text
// as plain text; an aside request shows its box without a modal loop and
// returns at once. Without a QApplication: the stderr answer. Another thread
// waits while the window thread asks, so the window thread must not be
// waiting for that thread meanwhile.
platform::MessageAnswer askWithMessageBox(const platform::MessageRequest& request);

// The style's standard icon, loaded once per style and icon: each fresh
// lookup reads several image files, which a window start pays dozens of times.
// Window thread only.
QIcon standardIcon(QStyle::StandardPixmap which, const QStyle* style = nullptr);

}  // namespace telvo::ui
