#pragma once
// The calendar's windows keep their size, place and list column widths in
// the per-user registry, one key per window (its object name), and the
// colour the main window gives its dialogs. Nothing is kept until the
// program names a registry store.
//
//   SetDialogMetricsStore(&registry);        // at start-up
//   RestoreWindowPlace(this);                // before the first show
//   StoreWindowPlace(this);                  // when it closes

#include <QColor>
#include <array>
#include <string>

class QWidget;

namespace telvo::platform {
class Registry;
}

namespace telvo::ui::scheduler {

inline constexpr const char* kDialogMetricsKey = "Software\\Telvo\\Calendar\\Windows";

// Null keeps nothing. The store must outlive every calendar window.
void SetDialogMetricsStore(platform::Registry* registry);
platform::Registry* DialogMetricsStore();

// Place (and size, when withSize) remembered for window's object name,
// kept inside the work area of the screen it lands on. False when nothing
// was kept; the window is then left as it is.
bool RestoreWindowPlace(QWidget* window, bool withSize = true);
void StoreWindowPlace(const QWidget* window);
// Same, for a size the caller adjusts (a window that grows by a column).
void StoreWindowPlace(const QWidget* window, int width, int height);

// Three column widths kept as 12 bytes; 0 leaves a column as it is.
using ColumnWidths = std::array<int, 3>;
ColumnWidths RestoreColumnWidths(const QString& windowName);
void StoreColumnWidths(const QString& windowName, const ColumnWidths& widths);

// The main window's colour, which the event editor takes; invalid (the
// default) leaves the style's.
void SetMainWindowColour(const QColor& colour);
QColor MainWindowColour();

}  // namespace telvo::ui::scheduler
