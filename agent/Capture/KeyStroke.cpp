#include "agent/Capture/KeyStroke.h"

#include <algorithm>

#include "agent/Capture/Vocabulary.h"

namespace quillfen {
namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr std::uint32_t kLatin1End = 0x100;

std::optional<char32_t> codePointOf(std::uint32_t keysym) {
    if (keysym < kLatin1End) return keysym;
    if (keysym >= kUnicodeKeysymBase && keysym <= kUnicodeKeysymLast)
        return keysym - kUnicodeKeysymBase;
    return std::nullopt;
}

constexpr bool isSurrogate(char32_t codePoint) {
    return codePoint >= 0xD800 && codePoint <= 0xDFFF;
}

constexpr std::uint32_t keysymOf(char32_t codePoint) {
    return codePoint < kLatin1End ? codePoint : kUnicodeKeysymBase + codePoint;
}

}  // namespace

std::optional<KeyStroke> keyStrokeOf(std::uint32_t keysym) {
    if (std::ranges::find(kSpecialKeys, keysym) != kSpecialKeys.end()) return KeyStroke{keysym, {}};
    const auto codePoint = codePointOf(keysym);
    if (!codePoint || *codePoint > kLastCodePoint || isSurrogate(*codePoint)) return std::nullopt;
    return KeyStroke{keysymOf(*codePoint), std::u32string(1, *codePoint)};
}

}  // namespace quillfen
