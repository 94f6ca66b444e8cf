// What a key command's keysym does: press one of the few keys that type no character, type a
// character, or nothing at all (modifiers, function keys and the like).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Platform.h"

namespace quillfen {

// The special keys are looked up first, so Latin-1 control characters such as 0x0D are typed as
// text rather than pressed. A character's stroke carries the keysym of its own rule, Latin-1 or
// Unicode, whichever form the command used.
std::optional<KeyStroke> keyStrokeOf(std::uint32_t keysym);

}  // namespace quillfen
