// The runner's own X client that types into the terminal screen through XTEST, as a person at
// the keyboard would: each character pressed and released on the key that gives it unshifted.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <string>

namespace quillfen::bench {

class Typist {
public:
    explicit Typist(const std::string& display);
    ~Typist();
    Typist(const Typist&) = delete;
    Typist& operator=(const Typist&) = delete;

    // Connected, with XTEST, and the keyboard map read.
    bool ok() const { return ok_; }
    // Moves the pointer to (x, y) of the screen: keys go to the window under it.
    void movePointer(int x, int y);
    // Whether a window other than the root lies under the pointer (the terminal, once shown).
    bool windowUnderPointer();
    // Types `character` (printable ASCII that some key gives without a modifier); false when no
    // key gives it.
    bool type(char character);

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    std::array<xcb_keycode_t, 128> keycodes_{};  // by ASCII character; 0 for none
    bool ok_ = false;
};

}  // namespace quillfen::bench
