// A test's X client for the browser tests: a window over the whole screen with coloured blocks at
// fixed fractions of it, holding the keyboard focus. On standard output it reports, one JSON
// line each, that it is ready, every key typed (its keysym), every key pressed and released with
// the modifiers in effect ("+c/4", "-Control_L/4"), and every button pressed (with the pointer's
// place) and released. On standard input it takes "flip" (recolour the marker block and report when
// the server has done it) and "busy" / "still" (keep another block changing, or stop).
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/support/ScreenWindow.h"

namespace {

struct Block {
    double x, y, width, height;
    unsigned long rgb;
};

// The same fractions and colours are checked by the browser test.
constexpr Block blocks[] = {
    {0.10, 0.10, 0.20, 0.20, 0xE02020},  // red
    {0.60, 0.20, 0.30, 0.20, 0x20C040},  // green
    {0.20, 0.60, 0.30, 0.30, 0x2040E0},  // blue
};
constexpr Block marker = {0.70, 0.60, 0.10, 0.10, 0x000000};
constexpr Block busyArea = {0.55, 0.75, 0.40, 0.20, 0x808080};
constexpr unsigned long markerColours[] = {0x000000, 0xFFFF00};

double now() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

Window place(Display* display, Window parent, int screenWidth, int screenHeight, const Block& b) {
    const Window window = XCreateSimpleWindow(
        display, parent, int(b.x * screenWidth), int(b.y * screenHeight),
        unsigned(b.width * screenWidth), unsigned(b.height * screenHeight), 0, 0, b.rgb);
    XMapWindow(display, window);
    return window;
}

void recolour(Display* display, Window window, unsigned long rgb) {
    XSetWindowBackground(display, window, rgb);
    XClearWindow(display, window);
}

}  // namespace

int main() {
    using namespace quillfen::testing;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    const Window window = createScreenWindow(
        display, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask);
    for (const Block& block : blocks) place(display, window, width, height, block);
    const Window markerWindow = place(display, window, width, height, marker);
    const Window busyWindow = place(display, window, width, height, busyArea);
    showFocused(display, window);
    std::printf("{\"ready\":true,\"width\":%d,\"height\":%d}\n", width, height);
    std::fflush(stdout);

    int flips = 0;
    bool busy = false;
    unsigned busyShade = 0;
    std::string command;
    pollfd ready[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    while (true) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
            } else if (event.type == KeyPress || event.type == KeyRelease) {
                std::printf("{\"keyEvent\":\"%s\"}\n", describeKey(event.xkey).c_str());
                const auto keysym = event.type == KeyPress ? typedKeysym(event.xkey) : std::nullopt;
                if (keysym) std::printf("{\"key\":%lu}\n", *keysym);
            } else if (event.type == ButtonPress) {
                std::printf("{\"button\":%u,\"x\":%d,\"y\":%d}\n", event.xbutton.button,
                            event.xbutton.x_root, event.xbutton.y_root);
            } else if (event.type == ButtonRelease) {
                std::printf("{\"buttonUp\":%u}\n", event.xbutton.button);
            }
            std::fflush(stdout);
        }
        if (::poll(ready, 2, busy ? 10 : -1) < 0) return 1;
        if (ready[0].revents & (POLLHUP | POLLERR)) return 0;
        if (ready[1].revents & (POLLIN | POLLHUP)) {
            char c;
            if (::read(STDIN_FILENO, &c, 1) != 1) return 0;
            if (c != '\n') {
                command += c;
                continue;
            }
            if (command == "flip") {
                recolour(display, markerWindow, markerColours[++flips % 2]);
                XSync(display, False);
                std::printf("{\"flipped\":%lu,\"at\":%.3f}\n", markerColours[flips % 2], now());
                std::fflush(stdout);
            }
            if (command == "busy" || command == "still") busy = command == "busy";
            command.clear();
        }
        if (busy) {
            busyShade = (busyShade + 7) & 0xFF;
            recolour(display, busyWindow, busyShade * 0x010101UL);
            XFlush(display);
        }
    }
}
