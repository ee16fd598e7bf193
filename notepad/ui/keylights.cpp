// Kept apart: X11's headers define None, Bool and Status as macros.
#include <QGuiApplication>

#include "notepad/ui/richedit.h"

#if TELVO_HAVE_XKB
#include <qguiapplication_platform.h>
#include <X11/XKBlib.h>
#endif

namespace telvo::notepad {

bool ScrollLockLit() {
#if TELVO_HAVE_XKB
    // Scroll Lock is in no key event's modifiers; only the keyboard's
    // indicator knows it, and only X11 tells it. Elsewhere (Wayland, no
    // display) SCRL stays off.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return false;
    const Atom name = XInternAtom(display, "Scroll Lock", True);
    if (name == None) return false;
    int index = -1;
    Bool lit = False, real = False;
    XkbIndicatorMapRec map{};
    if (!XkbGetNamedIndicator(display, name, &index, &lit, &map, &real) || index < 0 || index >= XkbNumIndicators)
        return false;
    unsigned int state = 0;
    if (XkbGetIndicatorState(display, XkbUseCoreKbd, &state) != Success) return false;
    return (state >> index) & 1u;
#else
    return false;
#endif
}

}  // namespace telvo::notepad
