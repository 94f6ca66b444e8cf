#include "agent/Capture/KeyStroke.h"

#include <array>
#include <utility>

namespace quillfen {
namespace {

// X11 keysym to macOS virtual key code.
constexpr std::array<std::pair<std::uint32_t, std::uint16_t>, 9> kSpecialKeys = {{
    {0xFF0D, 36},   // Return
    {0xFF09, 48},   // Tab
    {0xFF1B, 53},   // Escape
    {0xFF08, 51},   // BackSpace: the Mac's Delete key
    {0xFFFF, 117},  // Delete: Forward Delete
    {0xFF51, 123},  // Left
    {0xFF52, 126},  // Up
    {0xFF53, 124},  // Right
    {0xFF54, 125},  // Down
}};

// Keysyms from here on carry the code point in their low bits.
constexpr std::uint32_t kUnicodeKeysymBase = 0x01000000;
constexpr std::uint32_t kUnicodeKeysymLast = 0x01FFFFFF;

std::optional<char32_t> codePointOf(std::uint32_t keysym) {
    if (keysym < 0x100) return keysym;  // Latin-1 keysyms are their own code points
    if (keysym >= kUnicodeKeysymBase && keysym <= kUnicodeKeysymLast) {
        return keysym - kUnicodeKeysymBase;
    }
    return std::nullopt;
}

std::u16string utf16Of(char32_t codePoint) {
    if (codePoint <= 0xFFFF) return std::u16string(1, static_cast<char16_t>(codePoint));
    const char32_t offset = codePoint - 0x10000;
    return {static_cast<char16_t>(0xD800 + (offset >> 10)),
            static_cast<char16_t>(0xDC00 + (offset & 0x3FF))};
}

}  // namespace

std::optional<KeyStroke> keyStrokeOf(std::uint32_t keysym) {
    for (const auto& [special, virtualKey] : kSpecialKeys) {
        if (special == keysym) return SpecialKey{virtualKey};
    }
    const auto codePoint = codePointOf(keysym);
    if (!codePoint || *codePoint > 0x10FFFF) return std::nullopt;
    if (*codePoint >= 0xD800 && *codePoint <= 0xDFFF) return std::nullopt;
    return TypedText{utf16Of(*codePoint)};
}

}  // namespace quillfen
