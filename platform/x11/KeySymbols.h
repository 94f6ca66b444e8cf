// What the agent's key events mean as X keysyms: the special keys' virtual key codes, and the
// characters of the text they carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillfen::x11 {

// The keysym of one of the nine special keys (Return, Tab, Escape, BackSpace, Delete and the
// arrows), given its virtual key code; nothing for any other code.
std::optional<std::uint32_t> keysymForVirtualKey(std::uint16_t virtualKey);

// Latin-1 code points are their own keysyms; every other character has a Unicode keysym.
constexpr std::uint32_t keysymForCodePoint(char32_t codePoint) {
    return codePoint < 0x100 ? std::uint32_t(codePoint) : 0x01000000u + std::uint32_t(codePoint);
}

// The code points of UTF-16 text. A surrogate without its partner stands for no character and is
// left out.
std::u32string decodeUtf16(std::u16string_view text);

}  // namespace quillfen::x11
