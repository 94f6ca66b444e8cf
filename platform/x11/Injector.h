// Input events through XTEST on the main thread's connection.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "platform/Platform.h"
#include "platform/common/ScrollAccumulator.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Keyboard.h"
#include "platform/x11/PointerButtons.h"

namespace quillfen::x11 {

// Main thread only, like the connection it uses.
class Injector {
public:
    // Runs a job once the work already queued for the thread is done.
    using Later = std::function<void(std::function<void()>)>;

    // Keys are typed from a job given to `later`, so that the keys of the commands applied in the
    // same go are typed together: their spare keycodes are bound in one go.
    Injector(Connection& connection, Later later);
    ~Injector();  // types what is pending and puts back every keyboard binding it made
    Injector(const Injector&) = delete;
    Injector& operator=(const Injector&) = delete;

    // XTEST is there and the connection works.
    bool available() const;

    // Lets go of what a run that died (SIGKILL, a crash) left held on this client's XTEST devices
    // and unbinds the spare keycodes it left bound; once, before the first event posted.
    void releaseLeftovers();

    // The motion to the position, then the changed buttons, through the pointer mapping. Motions
    // alone are written together, from a job given to `later`.
    void post(const PointerEvent& event);
    // The stroke's keysym; its text adds nothing on X11.
    void post(const KeyStroke& stroke);
    // Weighed against the keyboard as the server has it now, once the keys before it are typed.
    void post(const Shortcut& shortcut);
    void post(const ScrollEvent& event);
    std::optional<Point> pointerPosition();

private:
    void typePending();  // takes the connection's events first
    void takeEvents();
    void writeMotionsSoon();
    void writeMotions();
    void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0);

    Connection& connection_;
    const Later later_;
    bool xtest_ = false;
    Keyboard keyboard_;
    PointerButtons buttons_;
    ScrollAccumulator scroll_;
    std::vector<xkb_keysym_t> pendingKeys_;  // in order, until typePending
    int unwrittenMotions_ = 0;               // posted since the last write of motions
    bool writeScheduled_ = false;            // a job given to later_ writes them
    bool leftoversReleased_ = false;
    // The physical button pressed for the left and the right button, until released: a map
    // changed meanwhile must not leave it held.
    std::array<std::uint8_t, 2> pressedAs_{};
};

}  // namespace quillfen::x11
