// Input through a virtual pointer and a virtual keyboard of the layer's own, on the main
// thread's connection. Both are made as sharing begins, before any command: a headless session
// has no input device before them, and a client learns of a device only as it appears.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/Platform.h"
#include "platform/common/InputShell.h"
#include "platform/wlroots/Connection.h"
#include "platform/wlroots/VirtualKeymap.h"

struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_v1;

namespace quillfen::wlroots {

// Main thread only, like the connection it uses.
class VirtualInput final : public InputShell {
public:
    // Keys are typed from a job given to `later`, so that the characters of the commands applied
    // in one go share one keymap upload. No device exists until addDevices().
    VirtualInput(Connection& connection, Later later);
    // Types what is pending and removes both devices, once the compositor has taken every event
    // and they have lived long enough for every client to have taken their arrival.
    ~VirtualInput();
    VirtualInput(const VirtualInput&) = delete;
    VirtualInput& operator=(const VirtualInput&) = delete;

    // The compositor offers both devices and the keymap compiles.
    bool possible() const;
    // Makes both devices, once, and lets go of the buttons that a pointer of an earlier run left
    // pressed. Only a run that shares calls it: a device that comes and goes at once is what
    // wlroots 0.15 cannot take while Xwayland runs (Xwayland asks for the relative pointer of a
    // pointer that is already gone, and the compositor reads through a null pointer).
    void addDevices();
    bool added() const { return added_; }
    // Both devices exist and the connection works.
    bool available() const;

    // Pointer events: the motion over the outputs' extent, then the changed buttons. Strokes: the
    // keysym on the base layout's key, else on a spare key bound to it. Shortcuts: modifiers on
    // the base layout's keys for their keysyms; the last key as the layout names it. Scrolls:
    // wheel clicks on the vertical axis.
    using InputShell::post;
    // Wayland tells no client where the pointer is: the last position posted.
    std::optional<Point> pointerPosition() const { return lastPosition(); }

private:
    bool takesInput() override { return available(); }
    Stroke classify(const KeyStroke& stroke) override;
    bool takes(const Shortcut& shortcut) override { return shortcut.count != 0; }
    void typeHeld(std::span<const KeyStroke> strokes) override;
    bool move(Point to, const std::optional<Point>& from) override;
    void button(std::uint32_t code, bool pressed) override;
    void pointerDone(const PointerEvent& event) override;
    void press(const Shortcut& shortcut) override;
    void scroll(int clicks) override;

    // Sends the keymap when a spare was bound since; false when it does not compile.
    bool uploadKeymap();
    void press(VirtualKeymap::Key key);
    void key(std::uint32_t code, bool down);
    std::uint32_t now() const;

    Connection& connection_;
    VirtualKeymap keymap_;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    std::vector<VirtualKeymap::Key> batch_;  // typed after the batch's keymap upload
    bool added_ = false;
    std::chrono::steady_clock::time_point addedAt_;
};

}  // namespace quillfen::wlroots
