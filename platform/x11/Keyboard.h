// Typing keysyms through XTEST in whatever state the keyboard is: the key and modifiers that give
// each keysym in the current XKB group and lock state, and spare keycodes bound for the keysyms
// that no key gives.
//
// The keymap and state are read through XKB on the first stroke, not before: a stream that is
// never typed into costs nothing. The state is asked of the server (GetState) again before each
// run of keys typed together and each shortcut, and a changed map is read again before the next
// stroke.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <span>

#include "platform/x11/Connection.h"
#include "platform/x11/KeyChoice.h"
#include "platform/x11/SpareKeycodeRecord.h"
#include "platform/x11/SpareKeycodes.h"

namespace quillfen::x11 {

class XkbKeymap;

// Used from one thread, the one that owns the connection's event queue.
class Keyboard {
public:
    explicit Keyboard(const Connection& connection);
    // Unbinds every spare keycode it bound and drops its record of them, once clients have had the
    // time to read their strokes, waiting for the server no longer than the connection's patience.
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Unbinds the spare keycodes that runs which ended without putting them back left bound.
    void reclaimSpareKeycodes() { record_.reclaim(); }

    // To be called with every event the connection receives; takes the keyboard's.
    void handle(const xcb_generic_event_t& event);

    // Presses and releases a key for each keysym in turn; a keysym that no key gives and no spare
    // keycode can take is left out. Spare keycodes for the keysyms ahead are bound together.
    void type(std::span<const xkb_keysym_t> keysyms);

    // Holds the keys of a shortcut down in order and lets them up in reverse order: the
    // modifiers on the keymap's own modifier keys, the last key on the key that gives it in the
    // current group or, failing that, in another group taken for the while. Every lock is lifted
    // for the while, so the keys mean what they mean with none. Nothing at all when a key is not
    // on the map.
    void press(std::span<const std::uint32_t> keysyms);

private:
    bool refresh();
    bool readState();
    void adoptSpareKeycodes();
    void strike(const KeyChord& chord);
    void lockModifiers(ModMask affect, ModMask locks);
    void lockGroup(xkb_layout_index_t group);
    void bind(xcb_keycode_t keycode);
    void recordBindings();

    const Connection& connection_;
    bool xkb_ = false;  // the extension is set up and its events selected
    std::int32_t device_ = -1;
    std::uint8_t eventBase_ = 0;
    std::unique_ptr<XkbKeymap> keymap_;  // null until read, and again once it changed
    SpareKeycodes spares_;
    SpareKeycodeRecord record_;
};

}  // namespace quillfen::x11
