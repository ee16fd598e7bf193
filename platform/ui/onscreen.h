#pragma once
// Pop-ups stay whole on the screen. A menu opened at the pointer goes to the
// side of the pointer that has room, as menus do; a window placed beside
// something (a list opened from the side bar at the screen edge) is moved in
// from the edge. The placement is plain geometry over the screens' work
// areas, tested without a display; the two calls at the end apply it.
//
//   ui::popupOnScreen(menu, event->globalPos());
//   dialog.resize(500, dialog.height());
//   ui::keepOnScreen(&dialog);

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QMenu;
class QString;
class QWidget;

namespace telvo::ui {

struct ScreenArea {
    QRect screen;     // the whole screen
    QRect available;  // without the desktop's panels
};

// The work area of the screen that holds point, else of the screen nearest
// to it (a point beyond every screen, or in a gap between them).
QRect workAreaFor(const QList<ScreenArea>& screens, const QPoint& point);

// Top left of a menu of size opened at the pointer: right of and below the
// pointer where it fits, else left of or above it, and never past an edge
// of area (a menu larger than the area keeps its left and top on it).
QPoint menuPlace(const QRect& area, const QPoint& pointer, const QSize& size);

// Top left of a window of size wanted at topLeft, moved just far enough to
// lie whole on area (its left and top win when it is larger than the area).
QPoint windowPlace(const QRect& area, const QPoint& topLeft, const QSize& size);

// The application's screens, and the work area at a point among them.
QList<ScreenArea> currentScreens();
QRect workAreaAt(const QPoint& point);
// Tests: these screens in place of the platform's (none: the platform's).
void useScreens(const QList<ScreenArea>& screens);

// The frame the window manager puts around a window. Under X11 it is known
// only once the window is mapped, so until then room is kept for a usual
// one: per side the largest of the window's own frame, that of another
// window of the program on the screen and the style's title bar and border.
QMargins windowFrameOf(const QWidget* window);

// The width a window needs for its title in a window manager's title bar:
// the text in a bold title font, and the icon and the buttons beside it.
int titleBarWidth(const QWidget* window, const QString& title);

// Opens the menu at the pointer position, whole on the screen there.
void popupOnScreen(QMenu* menu, const QPoint& pointer);
// Moves a top-level window so that it shows whole, frame included, on the
// screen it is on, or on area.
void keepOnScreen(QWidget* window);
void keepOnScreen(QWidget* window, const QRect& area);

// From now on every window and dialog of the program shows whole on the
// work area at its first show, as its own show handling leaves it: wide
// enough for its title (a dialog never narrower; a main window keeps the
// size it was given), smaller when it is larger than the area (never below
// its minimum size), moved in from the edges; once the window manager has
// framed it, made smaller and moved in again if its frame is larger than
// the room kept for it. Later shows keep where the user put it and the size
// it has, as far as the window, as its own show handling leaves it, lies
// whole on the work area; beyond that it is made smaller and moved in.
// Pop-ups, frameless windows (bars and strips that place themselves) and
// maximized or full-screen windows are left alone. Off again: windows show
// where they are put. setUpQtProgram turns it on.
void keepWindowsOnScreen(bool on = true);

}  // namespace telvo::ui
