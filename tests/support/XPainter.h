// A test's own X client: paints known colours in known places, moves the pointer as a device
// would, reads where the server has it, reshapes the monitor layout through RandR and kills other
// clients.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quillfen::testing {

class XPainter {
public:
    explicit XPainter(const std::string& display);
    ~XPainter();
    XPainter(const XPainter&) = delete;
    XPainter& operator=(const XPainter&) = delete;

    bool ok() const;

    // A window of one colour (0xRRGGBB, put in the screen's TrueColor layout) over the given part
    // of the screen, above everything painted before; the server paints it itself. Returns the
    // window.
    std::uint32_t fill(int x, int y, int width, int height, std::uint32_t rgb);
    void recolour(std::uint32_t window, std::uint32_t rgb);

    // Through XTest, so that the server reports the move as it reports a device's.
    void movePointer(int x, int y);
    std::optional<std::pair<int, int>> pointer();
    // Presses a key (a button) through XTest and leaves it down, as a client that dies mid-stroke
    // does.
    void pressKey(int keycode);
    void pressButton(int button);
    // Makes a master pointer and keyboard of its own, named `name`, and sends its XTest input
    // through them from now on, as a client of a second seat would; false when that failed.
    bool useOwnMasterDevices(const std::string& name);
    // The buttons held on the master pointer that this painter's input goes through (Button1Mask
    // for button 1...).
    unsigned heldButtons();

    // Shows the first monitor at (x, y) with a mode of width x height, made when missing.
    bool setMonitor(int x, int y, int width, int height);
    // Switches every monitor off and gives the root window the new size.
    bool switchOffMonitors(int screenWidth, int screenHeight);

    // Kills, as xkill does, the client that holds a resource of the type whose name contains
    // `type` (e.g. "Damage"); false when no client holds one.
    bool killClientHolding(const std::string& type);

    // Returns once the server has done everything asked so far.
    void sync();

private:
    std::uint32_t pixelOf(std::uint32_t rgb) const;

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t masks_[3] = {0xff0000, 0xff00, 0xff};  // red, green, blue of the root visual
    xcb_window_t root_ = 0;
    std::uint16_t pointerDevice_ = 2;  // the virtual core pointer's, unless useOwnMasterDevices
};

}  // namespace quillfen::testing
