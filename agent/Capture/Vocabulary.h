// The host's command vocabulary: the command words, the ranges of their values, and the keys a
// key command presses rather than types. The host's JavaScript holds the same facts, and a host
// test checks the two against each other.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quillfen {

inline constexpr std::string_view kPointerCommand = "pointer";
inline constexpr std::string_view kKeyCommand = "key";
inline constexpr std::string_view kScrollCommand = "scroll";

// "buttons" of a pointer command: 1 left, 2 right, 3 both.
inline constexpr std::int64_t kLowestButtons = 0;
inline constexpr std::int64_t kHighestButtons = 3;
// "key" of a key command: any 32-bit X11 keysym.
inline constexpr std::int64_t kLowestKeysym = 0;
inline constexpr std::int64_t kHighestKeysym = 0xFFFFFFFF;
// "delta" of a scroll command, in pixels, positive up.
inline constexpr std::int64_t kLowestScrollDelta = -100;
inline constexpr std::int64_t kHighestScrollDelta = 100;

// The keysyms of the keys that type no character, pressed as keys: Return, Tab, Escape,
// BackSpace, Delete, Left, Up, Right, Down. Looked up before the character rule, so that 0x0D
// types a carriage return instead of pressing Return.
inline constexpr std::array<std::uint32_t, 9> kSpecialKeys = {
    0xFF0D, 0xFF09, 0xFF1B, 0xFF08, 0xFFFF, 0xFF51, 0xFF52, 0xFF53, 0xFF54,
};

// Keysyms in this range carry a code point in their low bits; below 0x100 a keysym is its own
// (Latin-1) code point.
inline constexpr std::uint32_t kUnicodeKeysymBase = 0x01000000;
inline constexpr std::uint32_t kUnicodeKeysymLast = 0x01FFFFFF;

}  // namespace quillfen
