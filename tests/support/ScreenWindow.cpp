#include "tests/support/ScreenWindow.h"

#include <X11/Xutil.h>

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

}  // namespace quillfen::testing
