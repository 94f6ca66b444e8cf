// A test client that sees input the way an application does: a window covering the screen that
// holds the keyboard focus and records the keys typed into it, read through the keyboard map as
// the server has it when the client gets to each key, and the buttons pressed and dragged over it.
// It can show the Wayland test window's picture and report in its words, so that a test reads
// both windows alike.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/portable/ThreadSafety.h"

namespace quillfen::testing {

class XInputClient {
public:
    enum class Picture : bool {
        plain,   // white
        blocks,  // the Wayland test window's four blocks, a press toggling the pressed colour
    };

    explicit XInputClient(const std::string& display, Picture picture = Picture::plain);
    ~XInputClient();
    XInputClient(const XInputClient&) = delete;
    XInputClient& operator=(const XInputClient&) = delete;

    bool ok() const { return window_ != 0; }

    // What reached the window so far: the keysym of each key press other than a modifier's,
    // the characters of those keysyms, and the buttons pressed.
    std::vector<std::uint32_t> keysyms() const;
    std::u32string text() const;
    std::vector<unsigned> buttons() const;
    // How many pointer motions over the window came with a button held: drags.
    int drags() const;
    // Every key press and release, modifiers' too, as "+name/state" and "-name/state": the keysym
    // the window reads (by its name) and the modifiers in effect (hex, Shift 1 to Mod5 80).
    std::vector<std::string> keyEvents() const;
    // The same in the Wayland test window's lines: "key down NAME TEXT", "key up NAME",
    // "button NAME down X Y", "button NAME up X Y" and "wheel STEPS" (positive down).
    std::vector<std::string> report() const;
    void forget();  // what reached the window so far

    // A rectangle of one colour (0xRRGGBB) painted on the window, above what it showed.
    void fill(int x, int y, int width, int height, std::uint32_t rgb);

    // Wait up to `timeout` for the latest key (button) pressed to be this one; a test sends one
    // last to know that everything before it has arrived.
    bool waitForKeysym(std::uint32_t keysym, std::chrono::milliseconds timeout) const;
    bool waitForButton(unsigned button, std::chrono::milliseconds timeout) const;

    // Straight from the server, on the calling thread.
    struct Pointer {
        int x = 0;
        int y = 0;
        unsigned mask = 0;  // Button1Mask, ShiftMask...
    };
    Pointer pointer();
    // Keysyms per keycode, then every keycode's keysyms.
    std::vector<std::uint32_t> keyboardMap();
    // Binds `keysym` to every keycode that has none, leaving no spare keycode.
    void fillEmptyKeycodes(std::uint32_t keysym);
    // Gives `keycode` these keysyms.
    void bindKeycode(int keycode, const std::vector<std::uint32_t>& keysyms);
    int keycodeOf(std::uint32_t keysym);

    // The keyboard's layouts, as setxkbmap names them ("us,ru"); true when the tool succeeded.
    bool setLayouts(const std::string& layouts);
    // Locks exactly the modifiers in `mask` (LockMask, Mod2Mask...) and the group.
    void lock(unsigned modifiers, int group);
    struct LockState {
        unsigned modifiers = 0;
        int group = 0;
        bool operator==(const LockState&) const = default;
    };
    LockState lockState();
    // The keycodes the server has down now.
    std::vector<int> keysDown();
    // Hands the keyboard focus to another client's window once it shows, waiting up to 10 s.
    bool focus(unsigned long window);
    // Physical button i + 1 gives logical button map[i]; buttons past the map give themselves.
    void setPointerMapping(const std::vector<unsigned char>& map);

private:
    void readEvents();  // the event thread
    void showBlocks();
    void toggleBlockAt(int x, int y);  // on the event thread

    std::string display_;
    ::Display* events_ = nullptr;   // the event thread's, once it runs
    ::Display* queries_ = nullptr;  // the calling thread's
    Window window_ = 0;
    Window blocks_[4] = {};  // the event thread's once it runs
    bool pressed_[4] = {};   // the event thread's
    int wakeRead_ = -1;
    int wakeWrite_ = -1;

    mutable Mutex mutex_;
    mutable Condition changed_;
    std::vector<std::uint32_t> keysyms_ GUARDED_BY(mutex_);
    std::vector<unsigned> buttons_ GUARDED_BY(mutex_);
    std::vector<std::string> keyEvents_ GUARDED_BY(mutex_);
    std::vector<std::string> report_ GUARDED_BY(mutex_);
    int drags_ GUARDED_BY(mutex_) = 0;
    std::thread thread_;
};

// Waits up to `timeout` for `condition`, polling.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace quillfen::testing
