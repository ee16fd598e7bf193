/*
 * Keeps each window's place, size and list column widths under a registry key made from
 * kDialogMetricsKey and the window's object name. All of it goes through one module-wide store
 * pointer that every function checks first, so with no store, or a window with no object name,
 * they do nothing. Read and write errors (std::runtime_error) are swallowed, so a bad store only
 * loses the remembered values. Column widths are packed as twelve little-endian bytes. The file
 * also holds the main window's colour for dialogs to read.
 */
#include "calendar/ui/dialogmetrics.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cstring>
#include <stdexcept>

#include "calendar/ui/reminderwindow.h"
#include "platform/registry.h"

namespace telvo::ui::scheduler {

namespace {

// Null until SetDialogMetricsStore is called; the pointer does not own the store.
platform::Registry* gStore = nullptr;
// Default-constructed, so it stays invalid until a colour is set.
QColor gMainColour;

// For example, the name "TSchedulerEventEditorForm" gives
// "Software\Telvo\Calendar\Windows\TSchedulerEventEditorForm".
std::string KeyOf(const QString& name) { return std::string(kDialogMetricsKey) + "\\" + name.toStdString(); }

}  // namespace

void SetDialogMetricsStore(platform::Registry* registry) { gStore = registry; }
platform::Registry* DialogMetricsStore() { return gStore; }

bool RestoreWindowPlace(QWidget* window, bool withSize) {
    if (!gStore || window->objectName().isEmpty()) return false;
    const std::string key = KeyOf(window->objectName());
    try {
        // A place needs both Left and Top. Without them nothing is moved or resized.
        if (!gStore->ValueExists(key, "Left") || !gStore->ValueExists(key, "Top")) return false;
        const int left = static_cast<int>(gStore->ReadInteger(key, "Left"));
        const int top = static_cast<int>(gStore->ReadInteger(key, "Top"));
        if (withSize) {
            const int width = static_cast<int>(gStore->ReadInteger(key, "Width"));
            const int height = static_cast<int>(gStore->ReadInteger(key, "Height"));
            const QSize least = window->minimumSize();
            // A zero or negative stored size keeps the current size. A stored size below the
            // minimum grows to the minimum.
            if (width > 0 && height > 0)
                window->resize(std::max(width, least.width()), std::max(height, least.height()));
        }
        // A place kept on a screen that is gone, or a smaller one, is moved in.
        QRect frame(QPoint(left, top), window->frameGeometry().size());
        // Uses the screen under the frame's centre, or the primary screen when that centre lies on
        // no screen.
        QScreen* screen = QGuiApplication::screenAt(frame.center());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) frame = ClampIntoArea(frame, screen->availableGeometry());
        window->move(frame.topLeft());
        return true;
    } catch (const std::runtime_error&) {
        // An unreadable store costs the remembered place, nothing more.
        return false;
    }
}

// Stores the window's current width and height.
void StoreWindowPlace(const QWidget* window) { StoreWindowPlace(window, window->width(), window->height()); }

void StoreWindowPlace(const QWidget* window, int width, int height) {
    if (!gStore || window->objectName().isEmpty()) return;
    const std::string key = KeyOf(window->objectName());
    // The frame's top-left corner, the same point RestoreWindowPlace passes to move().
    const QPoint at = window->frameGeometry().topLeft();
    try {
        gStore->WriteInteger(key, "Left", at.x());
        gStore->WriteInteger(key, "Top", at.y());
        gStore->WriteInteger(key, "Width", width);
        gStore->WriteInteger(key, "Height", height);
    } catch (const std::runtime_error&) {
    }
}

ColumnWidths RestoreColumnWidths(const QString& windowName) {
    ColumnWidths widths{};
    if (!gStore) return widths;
    try {
        const std::string bytes = gStore->ReadBinary(KeyOf(windowName), "ColumnWidths");
        // Anything other than exactly 12 bytes leaves all three widths at 0.
        if (bytes.size() != sizeof(int32_t) * widths.size()) return widths;
        for (size_t i = 0; i < widths.size(); ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i * 4;
            // Little-endian: the bytes 0x2c 0x01 0x00 0x00 give 300. p[3] is widened first so the
            // 24-bit shift stays unsigned.
            const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
            const auto w = static_cast<int32_t>(v);
            // A width outside 1..9999 becomes 0, which leaves that column as it is.
            widths[i] = w > 0 && w < 10000 ? w : 0;
        }
    } catch (const std::runtime_error&) {
    }
    return widths;
}

void StoreColumnWidths(const QString& windowName, const ColumnWidths& widths) {
    if (!gStore) return;
    std::string bytes;
    for (const int w : widths) {
        const auto v = static_cast<uint32_t>(w);
        // Writes each width as four bytes, lowest first, the layout RestoreColumnWidths reads. A
        // negative width keeps its bit pattern and reads back as 0.
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((v >> shift) & 0xff));
    }
    try {
        gStore->WriteBinary(KeyOf(windowName), "ColumnWidths", bytes);
    } catch (const std::runtime_error&) {
    }
}

// An invalid colour here makes dialogs keep their style's colour.
void SetMainWindowColour(const QColor& colour) { gMainColour = colour; }
QColor MainWindowColour() { return gMainColour; }

}  // namespace telvo::ui::scheduler
