// Input events through XTEST on the main thread's connection.
#pragma once

#include <optional>

#include "platform/Platform.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Keyboard.h"
#include "platform/x11/ScrollAccumulator.h"

namespace quillfen::x11 {

// Main thread only, like the connection it uses.
class Injector {
public:
    explicit Injector(Connection& connection);
    ~Injector();  // lets go of a held key and puts back every keyboard binding it made
    Injector(const Injector&) = delete;
    Injector& operator=(const Injector&) = delete;

    // XTEST is there and the connection works.
    bool available() const;

    void post(const MouseEvent& event);
    // Text is typed whatever the key code; a key goes down with the down event and up with the
    // up event.
    void post(const KeyEvent& event);
    void post(const ScrollEvent& event);
    std::optional<Point> pointerPosition();

private:
    void takeEvents();
    void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0);
    void press(const KeyStroke& stroke);
    void releaseHeldKey();

    Connection& connection_;
    bool xtest_ = false;
    Keyboard keyboard_;
    ScrollAccumulator scroll_;
    std::optional<KeyStroke> heldKey_;  // pressed by a key-down event, until its key-up
};

}  // namespace quillfen::x11
