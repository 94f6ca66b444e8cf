// What a key command's keysym does: press one of the few keys that type no character, type a
// character, or nothing at all (modifiers, function keys and the like). And what a chord
// command's keysyms make: a shortcut, or nothing when they break its rules.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/Platform.h"

namespace quillfen {

// The special keys are looked up first, so Latin-1 control characters such as 0x0D are typed as
// text rather than pressed. A character's stroke carries the keysym of its own rule, Latin-1 or
// Unicode, whichever form the command used.
std::optional<KeyStroke> keyStrokeOf(std::uint32_t keysym);

// Modifiers first (kChordModifiers), then one key: a character that types (no control
// character), a special key, one of kChordKeys, a function or keypad key, or a modifier. A
// character's Unicode keysym below 0x100 becomes its Latin-1 one.
std::optional<Shortcut> shortcutOf(std::span<const std::uint32_t> keysyms);

}  // namespace quillfen
