#include "tests/support/ScreenWindow.h"

#include <X11/Xutil.h>

#include <cstdio>

namespace quillfen::testing {

Window createScreenWindow(Display* display, long events) {
    const int screen = DefaultScreen(display);
    const Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                            DisplayWidth(display, screen), DisplayHeight(display, screen), 0,
                            BlackPixel(display, screen), WhitePixel(display, screen));
    XSelectInput(display, window, events | StructureNotifyMask);
    return window;
}

void showFocused(Display* display, Window window) {
    XMapWindow(display, window);
    XEvent event;
    do XWindowEvent(display, window, StructureNotifyMask, &event);
    while (event.type != MapNotify);
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

std::optional<KeySym> typedKeysym(XKeyEvent& press) {
    char text[16];
    KeySym keysym = NoSymbol;
    XLookupString(&press, text, sizeof text, &keysym, nullptr);
    if (IsModifierKey(keysym)) return std::nullopt;
    return keysym;
}

std::string describeKey(XKeyEvent& key) {
    char text[16];
    KeySym keysym = NoSymbol;
    XLookupString(&key, text, sizeof text, &keysym, nullptr);
    // Xlib makes a new string for each Unicode keysym's name and never frees it: those are named
    // here.
    char name[24];
    if (keysym >= 0x01000000) std::snprintf(name, sizeof name, "U%04lX", keysym - 0x01000000);
    const char* const known = keysym >= 0x01000000 ? name : XKeysymToString(keysym);
    char state[8];
    std::snprintf(state, sizeof state, "%x", key.state & 0xFF);
    return std::string(key.type == KeyPress ? "+" : "-") + (known ? known : "?") + "/" + state;
}

}  // namespace quillfen::testing
