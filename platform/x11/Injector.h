// Input events through XTEST on the main thread's connection.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "platform/Platform.h"
#include "platform/common/InputShell.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Keyboard.h"
#include "platform/x11/PointerButtons.h"

namespace quillfen::x11 {

// Main thread only, like the connection it uses.
class Injector final : public InputShell {
public:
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

    // Pointer events: the motion to the position, then the changed buttons, through the pointer
    // mapping. Motions alone are written together, from a job given to `later`. Strokes: the
    // keysym; the text adds nothing on X11. Shortcuts: weighed against the keyboard as the server
    // has it now, once the keys before them are typed.
    using InputShell::post;
    std::optional<Point> pointerPosition();

private:
    bool takesInput() override { return available(); }
    // Takes the connection's events first.
    void typeHeld(std::span<const KeyStroke> strokes) override;
    bool move(Point to, const std::optional<Point>& from) override;
    void button(std::uint32_t logical, bool pressed) override;
    void pointerDone(const PointerEvent& event) override;
    void press(const Shortcut& shortcut) override;
    void scroll(int clicks) override;

    void takeEvents();
    void writeMotionsSoon();
    void writeMotions();
    void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0);

    Connection& connection_;
    bool xtest_ = false;
    Keyboard keyboard_;
    PointerButtons buttons_;
    std::vector<xkb_keysym_t> typing_;  // the keysyms of the strokes being typed
    int unwrittenMotions_ = 0;          // posted since the last write of motions
    bool writeScheduled_ = false;       // a job given to later() writes them
    bool leftoversReleased_ = false;
    // The physical button pressed for each logical one, until released: a map changed meanwhile
    // must not leave it held.
    std::array<std::uint8_t, 4> pressedAs_{};
};

}  // namespace quillfen::x11
