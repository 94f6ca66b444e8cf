// The keyboard map as the injector needs it: which key, with or without Shift, types a keysym,
// and spare keycodes bound for the keysyms that no key types.
//
// The map read is the core one, the map of the keyboard XTEST types through: the server applies
// core mapping changes to that device too. It is read once and again only after a MappingNotify
// says it changed, and only the first two levels count, since Shift is the one modifier pressed.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/x11/SpareKeycodes.h"

namespace quillfen::x11 {

struct KeyStroke {
    xcb_keycode_t keycode = 0;
    xcb_keycode_t shift = 0;  // a Shift key held around the stroke; 0 when the level needs none
    bool operator==(const KeyStroke&) const = default;
};

// Used from one thread, the one that owns the connection's event queue.
class Keyboard {
public:
    explicit Keyboard(xcb_connection_t* connection);
    // Unbinds every spare keycode it bound, once clients have had the time to read their strokes.
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // To be called with every MappingNotify the connection receives.
    void mappingChanged(const xcb_mapping_notify_event_t& event);

    // The stroke that types `keysym`: a key of the map, else a spare keycode bound to it now
    // (waiting out the guard time when every spare is busy). Nothing when neither can be had.
    std::optional<KeyStroke> strokeFor(xcb_keysym_t keysym);
    // The stroke on `keycode` is over.
    void strokeEnded(xcb_keycode_t keycode);

private:
    void refresh();
    void adoptSpareKeycodes();
    bool emptyInMap(xcb_keycode_t keycode) const;
    xcb_keysym_t inMap(xcb_keycode_t keycode, int column) const;
    std::optional<KeyStroke> lookUp(xcb_keysym_t keysym) const;
    std::optional<KeyStroke> lendSpare(xcb_keysym_t keysym);
    void bind(xcb_keycode_t keycode, xcb_keysym_t keysym);

    xcb_connection_t* const connection_;
    const xcb_keycode_t minKeycode_;
    const xcb_keycode_t maxKeycode_;
    // The map as last read: keysymsPerKeycode_ columns for each keycode from minKeycode_.
    std::vector<xcb_keysym_t> keysyms_;
    int keysymsPerKeycode_ = 0;
    xcb_keycode_t shiftKeycode_ = 0;  // 0 when no key carries the Shift modifier
    bool stale_ = true;               // a change was announced since the last read
    SpareKeycodes spares_;
};

}  // namespace quillfen::x11
