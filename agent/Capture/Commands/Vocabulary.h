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
inline constexpr std::string_view kChordCommand = "chord";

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

// "keys" of a chord command: 1 to this many keysyms, each as "key" takes it, held together.
inline constexpr std::int64_t kMaxChordKeys = 5;
// The keys that may be held under a chord's last key: Shift, Control, Meta, Alt and Super, left
// and right, and ISO_Level3_Shift (AltGr).
inline constexpr std::array<std::uint32_t, 11> kChordModifiers = {
    0xFFE1, 0xFFE2, 0xFFE3, 0xFFE4, 0xFFE7, 0xFFE8, 0xFFE9, 0xFFEA, 0xFFEB, 0xFFEC, 0xFE03,
};
// Besides a character, a special key or a modifier, a chord's last key may be one of these: Home,
// End, Prior (Page Up), Next (Page Down), Insert, Menu, Print and Pause, a function key or a keypad
// key.
inline constexpr std::array<std::uint32_t, 8> kChordKeys = {
    0xFF50, 0xFF57, 0xFF55, 0xFF56, 0xFF63, 0xFF67, 0xFF61, 0xFF13,
};
inline constexpr std::uint32_t kFirstFunctionKey = 0xFFBE;  // F1
inline constexpr std::uint32_t kLastFunctionKey = 0xFFD5;   // F24
inline constexpr std::uint32_t kFirstKeypadKey = 0xFF80;    // KP_Space
inline constexpr std::uint32_t kLastKeypadKey = 0xFFBD;     // KP_Equal

// Keysyms in this range carry a code point in their low bits; below 0x100 a keysym is its own
// (Latin-1) code point.
inline constexpr std::uint32_t kUnicodeKeysymBase = 0x01000000;
inline constexpr std::uint32_t kUnicodeKeysymLast = 0x01FFFFFF;

}  // namespace quillfen
