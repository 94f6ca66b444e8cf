// Which key, with which modifiers, types a keysym in the keyboard's current group and lock state.
//
// The choice is a pure function over a small view of the keymap, so that it can be checked
// against any keymap without a server. A key counts when one of its levels holds the keysym or
// another keysym of the same character (the older Cyrillic and Greek keysyms, say): clients read
// the key through the map and get that character either way.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quillfen::x11 {

// Real modifiers, bit 0 Shift to bit 7 Mod5, as the server and XTEST know them.
using ModMask = std::uint8_t;

// A key typed with modifiers held around it and locks lifted around it.
struct KeyChord {
    xkb_keycode_t keycode = 0;
    ModMask press = 0;   // held down on modifier keys for the stroke
    ModMask unlock = 0;  // locked modifiers lifted for the stroke and locked again after it
    bool operator==(const KeyChord&) const = default;
};

// The keymap in the keyboard's current group, as far as the choice needs it.
class KeymapView {
public:
    virtual xkb_keycode_t minKeycode() const = 0;
    virtual xkb_keycode_t maxKeycode() const = 0;
    // Shift levels of `keycode` in the group it takes now, their keysyms, and the modifier masks
    // of its type that select each level.
    virtual xkb_level_index_t levels(xkb_keycode_t keycode) const = 0;
    virtual std::span<const xkb_keysym_t> keysyms(xkb_keycode_t keycode,
                                                  xkb_level_index_t level) const = 0;
    virtual std::size_t masks(xkb_keycode_t keycode, xkb_level_index_t level,
                              std::span<xkb_mod_mask_t> out) const = 0;
    // What a client reads from `keycode` with these modifiers in effect, locks included, Lock's
    // capitalisation done: NoSymbol when the level holds several keysyms.
    virtual xkb_keysym_t typed(xkb_keycode_t keycode, ModMask modifiers) const = 0;
    // A key that sets `modifier` (one bit) while held, and sets nothing else; 0 when none does.
    virtual xkb_keycode_t modifierKey(ModMask modifier) const = 0;

protected:
    ~KeymapView() = default;
};

// Whether a client reading `read` gets what `wanted` asks for.
bool sameCharacter(xkb_keysym_t read, xkb_keysym_t wanted);

// The chord that types `keysym` with `locked` modifiers locked, or nothing when no key of the
// map gives it. Fewest locks lifted first, then fewest modifiers held, then the lowest keycode.
// The keycodes in `skip` are not considered.
std::optional<KeyChord> chooseKey(const KeymapView& map, ModMask locked, xkb_keysym_t keysym,
                                  std::span<const std::uint8_t> skip = {});

// The chord that types `keysym` on `keycode`, weighed as chooseKey weighs them; nothing when
// none of its levels does.
std::optional<KeyChord> chooseOnKey(const KeymapView& map, ModMask locked, xkb_keysym_t keysym,
                                    xkb_keycode_t keycode);

}  // namespace quillfen::x11
