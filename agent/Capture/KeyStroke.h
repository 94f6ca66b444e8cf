// What a keysym does on the Mac: press one of the few keys that have no character, type a
// character, or nothing at all (modifiers, function keys and the like).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quillfen {

// A key pressed by its virtual key code.
struct SpecialKey {
    std::uint16_t virtualKey = 0;
};

// A character, as the UTF-16 text the key events carry.
struct TypedText {
    std::u16string units;
};

using KeyStroke = std::variant<SpecialKey, TypedText>;

// The special keys are looked up first, so Latin-1 control characters such as 0x0D are typed as
// text rather than pressed.
std::optional<KeyStroke> keyStrokeOf(std::uint32_t keysym);

}  // namespace quillfen
