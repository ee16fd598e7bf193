#include "platform/ui/modalclose.h"

#include <QApplication>
#include <QWidget>

namespace telvo::ui {

void closeModalWindows() {
    // Bounded: a window that is closed but stays modal must not loop forever.
    for (int i = 0; i < 64; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->close() || modal->isVisible()) return;
    }
}

}  // namespace telvo::ui
