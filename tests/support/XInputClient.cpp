#include "tests/support/XInputClient.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/ScreenWindow.h"
#include "tests/support/WaylandTestWindow.h"

namespace quillfen::testing {

namespace {

// The character a keysym stands for, or nothing for keys such as Return or the arrows.
std::optional<char32_t> characterOf(std::uint32_t keysym) {
    const char32_t character = xkb_keysym_to_utf32(keysym);
    if (character < 0x20 || character == 0x7F) return std::nullopt;
    return character;
}

std::string utf8(char32_t character) {
    std::string bytes;
    if (character < 0x80) {
        bytes += char(character);
    } else if (character < 0x800) {
        bytes += char(0xC0 | character >> 6);
        bytes += char(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        bytes += char(0xE0 | character >> 12);
        bytes += char(0x80 | (character >> 6 & 0x3F));
        bytes += char(0x80 | (character & 0x3F));
    } else {
        bytes += char(0xF0 | character >> 18);
        bytes += char(0x80 | (character >> 12 & 0x3F));
        bytes += char(0x80 | (character >> 6 & 0x3F));
        bytes += char(0x80 | (character & 0x3F));
    }
    return bytes;
}

// A key event as the Wayland test window reports it: the keysym's name in the state the key
// came in, and for a press the text it types (none with Control held, a control character).
std::string reportKey(XKeyEvent& key) {
    const std::string described = describeKey(key);  // "+name/state"
    const std::string name = described.substr(1, described.rfind('/') - 1);
    if (key.type != KeyPress) return "key up " + name;
    const auto keysym = typedKeysym(key);
    const auto character = keysym ? characterOf(std::uint32_t(*keysym)) : std::nullopt;
    const bool typesText = character && !(key.state & ControlMask);
    return "key down " + name + " " + (typesText ? utf8(*character) : "");
}

// A button event as the Wayland test window reports it; nothing for the horizontal wheel.
std::optional<std::string> reportButton(const XButtonEvent& button) {
    const bool down = button.type == ButtonPress;
    if (button.button == Button4 || button.button == Button5)
        return down ? std::optional<std::string>(button.button == Button4 ? "wheel -1" : "wheel 1")
                    : std::nullopt;
    const char* const names[] = {"left", "middle", "right"};
    if (button.button < Button1 || button.button > Button3) return std::nullopt;
    char line[64];
    std::snprintf(line, sizeof line, "button %s %s %.2f %.2f", names[button.button - Button1],
                  down ? "down" : "up", double(button.x), double(button.y));
    return line;
}

}  // namespace

XInputClient::XInputClient(const std::string& display, Picture picture) : display_(display) {
    events_ = XOpenDisplay(display.c_str());
    queries_ = XOpenDisplay(display.c_str());
    int wake[2];
    if (!events_ || !queries_ || ::pipe(wake) != 0) return;
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];

    const Window window =
        createScreenWindow(events_, KeyPressMask | KeyReleaseMask | ButtonPressMask |
                                        ButtonReleaseMask | ButtonMotionMask);
    window_ = window;
    if (picture == Picture::blocks) showBlocks();
    showFocused(events_, window);
    // Loads the keyboard map now, as an application has it before the first key arrives.
    XKeysymToKeycode(events_, XK_a);
    XSync(events_, False);
    thread_ = std::thread([this] { readEvents(); });
}

XInputClient::~XInputClient() {
    if (thread_.joinable()) {
        const char stop = 0;
        (void)!::write(wakeWrite_, &stop, 1);
        thread_.join();
    }
    if (wakeRead_ >= 0) ::close(wakeRead_);
    if (wakeWrite_ >= 0) ::close(wakeWrite_);
    if (events_) XCloseDisplay(events_);
    if (queries_) XCloseDisplay(queries_);
}

void XInputClient::readEvents() {
    pollfd ready[2] = {{ConnectionNumber(events_), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    while (true) {
        while (XPending(events_)) {
            XEvent event;
            XNextEvent(events_, &event);
            MutexLock lock(mutex_);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);  // as every Xlib application does
            } else if (event.type == KeyPress || event.type == KeyRelease) {
                keyEvents_.push_back(describeKey(event.xkey));
                report_.push_back(reportKey(event.xkey));
                const auto keysym = event.type == KeyPress ? typedKeysym(event.xkey) : std::nullopt;
                if (keysym) keysyms_.push_back(std::uint32_t(*keysym));
            } else if (event.type == ButtonPress || event.type == ButtonRelease) {
                if (event.type == ButtonPress) buttons_.push_back(event.xbutton.button);
                if (const auto line = reportButton(event.xbutton)) report_.push_back(*line);
                if (event.type == ButtonPress && event.xbutton.button <= Button3)
                    toggleBlockAt(event.xbutton.x, event.xbutton.y);
            } else if (event.type == MotionNotify) {
                ++drags_;
            }
            changed_.notify_all();
        }
        if (::poll(ready, 2, -1) < 0 || (ready[1].revents & POLLIN) ||
            (ready[0].revents & (POLLHUP | POLLERR)))
            return;
    }
}

std::vector<std::uint32_t> XInputClient::keysyms() const {
    MutexLock lock(mutex_);
    return keysyms_;
}

std::u32string XInputClient::text() const {
    std::u32string text;
    for (std::uint32_t keysym : keysyms())
        if (const auto character = characterOf(keysym)) text += *character;
    return text;
}

std::vector<std::string> XInputClient::keyEvents() const {
    MutexLock lock(mutex_);
    return keyEvents_;
}

std::vector<std::string> XInputClient::report() const {
    MutexLock lock(mutex_);
    return report_;
}

void XInputClient::showBlocks() {
    const int width = DisplayWidth(events_, DefaultScreen(events_));
    const int height = DisplayHeight(events_, DefaultScreen(events_));
    // Split as the Wayland test window splits its surface.
    const int left = width / 2, top = height / 2;
    for (int block = 0; block < 4; ++block) {
        const bool right = block % 2, bottom = block / 2;
        blocks_[block] = XCreateSimpleWindow(events_, window_, right ? left : 0, bottom ? top : 0,
                                             unsigned(right ? width - left : left),
                                             unsigned(bottom ? height - top : top), 0, 0,
                                             wayland_window::kBlockColours[block]);
        XMapWindow(events_, blocks_[block]);
    }
}

void XInputClient::toggleBlockAt(int x, int y) {
    if (!blocks_[0]) return;
    const int block = wayland_window::blockAt(x, y, DisplayWidth(events_, DefaultScreen(events_)),
                                              DisplayHeight(events_, DefaultScreen(events_)));
    pressed_[block] = !pressed_[block];
    XSetWindowBackground(
        events_, blocks_[block],
        pressed_[block] ? wayland_window::kPressedColour : wayland_window::kBlockColours[block]);
    XClearWindow(events_, blocks_[block]);
    XFlush(events_);
}

void XInputClient::fill(int x, int y, int width, int height, std::uint32_t rgb) {
    const Window rectangle =
        XCreateSimpleWindow(queries_, window_, x, y, unsigned(width), unsigned(height), 0, 0, rgb);
    XMapWindow(queries_, rectangle);
    XSync(queries_, False);
}

void XInputClient::forget() {
    MutexLock lock(mutex_);
    keysyms_.clear();
    keyEvents_.clear();
    report_.clear();
    buttons_.clear();
    drags_ = 0;
}

int XInputClient::drags() const {
    MutexLock lock(mutex_);
    return drags_;
}

std::vector<unsigned> XInputClient::buttons() const {
    MutexLock lock(mutex_);
    return buttons_;
}

bool XInputClient::waitForKeysym(std::uint32_t keysym, std::chrono::milliseconds timeout) const {
    MutexLock lock(mutex_);
    return changed_.waitFor(lock, timeout, [&]() REQUIRES(mutex_) {
        return !keysyms_.empty() && keysyms_.back() == keysym;
    });
}

bool XInputClient::waitForButton(unsigned button, std::chrono::milliseconds timeout) const {
    MutexLock lock(mutex_);
    return changed_.waitFor(lock, timeout, [&]() REQUIRES(mutex_) {
        return !buttons_.empty() && buttons_.back() == button;
    });
}

XInputClient::Pointer XInputClient::pointer() {
    Window root, child;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(queries_, DefaultRootWindow(queries_), &root, &child, &rootX, &rootY, &x, &y,
                  &mask);
    return {rootX, rootY, mask};
}

std::vector<std::uint32_t> XInputClient::keyboardMap() {
    int minKeycode = 0, maxKeycode = 0, perKeycode = 0;
    XDisplayKeycodes(queries_, &minKeycode, &maxKeycode);
    KeySym* keysyms =
        XGetKeyboardMapping(queries_, minKeycode, maxKeycode - minKeycode + 1, &perKeycode);
    std::vector<std::uint32_t> map = {std::uint32_t(perKeycode)};
    for (int i = 0; i < (maxKeycode - minKeycode + 1) * perKeycode; ++i)
        map.push_back(std::uint32_t(keysyms[i]));
    XFree(keysyms);
    return map;
}

void XInputClient::fillEmptyKeycodes(std::uint32_t keysym) {
    const std::vector<std::uint32_t> map = keyboardMap();
    const std::size_t perKeycode = map[0];
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(queries_, &minKeycode, &maxKeycode);
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        bool empty = true;
        for (std::size_t column = 0; column < perKeycode; ++column)
            empty = empty && map[1 + (keycode - minKeycode) * perKeycode + column] == NoSymbol;
        if (empty) bindKeycode(keycode, {keysym});
    }
    XSync(queries_, False);
}

void XInputClient::bindKeycode(int keycode, const std::vector<std::uint32_t>& keysyms) {
    std::vector<KeySym> wide(keysyms.begin(), keysyms.end());
    XChangeKeyboardMapping(queries_, keycode, int(wide.size()), wide.data(), 1);
    XSync(queries_, False);
}

int XInputClient::keycodeOf(std::uint32_t keysym) {
    return XKeysymToKeycode(queries_, keysym);
}

bool XInputClient::setLayouts(const std::string& layouts) {
    const std::string command = "setxkbmap -display " + display_ + " -layout " + layouts;
    const bool done = std::system(command.c_str()) == 0;
    XSync(queries_, False);
    return done;
}

void XInputClient::lock(unsigned modifiers, int group) {
    XkbLockModifiers(queries_, XkbUseCoreKbd, 0xFF, modifiers);
    XkbLockGroup(queries_, XkbUseCoreKbd, unsigned(group));
    XSync(queries_, False);
}

bool XInputClient::focus(unsigned long window) {
    const bool shows = eventually(
        [&] {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(queries_, window, &attributes) &&
                   attributes.map_state == IsViewable;
        },
        std::chrono::seconds(10));
    if (!shows) return false;
    XSetInputFocus(queries_, window, RevertToPointerRoot, CurrentTime);
    XSync(queries_, False);
    return true;
}

XInputClient::LockState XInputClient::lockState() {
    XkbStateRec state{};
    XkbGetState(queries_, XkbUseCoreKbd, &state);
    return {state.locked_mods, state.locked_group};
}

std::vector<int> XInputClient::keysDown() {
    char keys[32];
    XQueryKeymap(queries_, keys);
    std::vector<int> down;
    for (int keycode = 0; keycode < 256; ++keycode)
        if (keys[keycode / 8] & (1 << (keycode % 8))) down.push_back(keycode);
    return down;
}

void XInputClient::setPointerMapping(const std::vector<unsigned char>& map) {
    unsigned char full[256];
    const int count = XGetPointerMapping(queries_, full, sizeof full);
    for (int i = 0; i < count; ++i) full[i] = i < int(map.size()) ? map[i] : (unsigned char)(i + 1);
    XSetPointerMapping(queries_, full, count);
    XSync(queries_, False);
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace quillfen::testing
