#include "platform/x11/KeySymbols.h"

namespace quillfen::x11 {

std::optional<std::uint32_t> keysymForVirtualKey(std::uint16_t virtualKey) {
    switch (virtualKey) {
        case 36:
            return 0xFF0D;  // Return
        case 48:
            return 0xFF09;  // Tab
        case 53:
            return 0xFF1B;  // Escape
        case 51:
            return 0xFF08;  // BackSpace
        case 117:
            return 0xFFFF;  // Delete
        case 123:
            return 0xFF51;  // Left
        case 126:
            return 0xFF52;  // Up
        case 124:
            return 0xFF53;  // Right
        case 125:
            return 0xFF54;  // Down
        default:
            return std::nullopt;
    }
}

std::u32string decodeUtf16(std::u16string_view text) {
    const auto isHigh = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    const auto isLow = [](char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    std::u32string codePoints;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (isHigh(unit) && i + 1 < text.size() && isLow(text[i + 1])) {
            codePoints += char32_t(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (!isHigh(unit) && !isLow(unit)) {
            codePoints += char32_t(unit);
        }
    }
    return codePoints;
}

}  // namespace quillfen::x11
