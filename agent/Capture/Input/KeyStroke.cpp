#include "agent/Capture/Input/KeyStroke.h"

#include <algorithm>

#include "agent/Capture/Commands/Vocabulary.h"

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

bool isModifier(std::uint32_t keysym) {
    return std::ranges::find(kChordModifiers, keysym) != kChordModifiers.end();
}

// The keysym a chord presses last, in its one form, or nothing.
std::optional<std::uint32_t> lastKeyOf(std::uint32_t keysym) {
    if (isModifier(keysym) || std::ranges::find(kSpecialKeys, keysym) != kSpecialKeys.end() ||
        std::ranges::find(kChordKeys, keysym) != kChordKeys.end() ||
        (keysym >= kFirstFunctionKey && keysym <= kLastFunctionKey) ||
        (keysym >= kFirstKeypadKey && keysym <= kLastKeypadKey))
        return keysym;
    const auto codePoint = codePointOf(keysym);
    if (!codePoint || *codePoint > kLastCodePoint || isSurrogate(*codePoint)) return std::nullopt;
    if (*codePoint < 0x20 || (*codePoint >= 0x7F && *codePoint < 0xA0)) return std::nullopt;
    return keysymOf(*codePoint);
}

}  // namespace

static_assert(kMaxShortcutKeys == kMaxChordKeys);

std::optional<Shortcut> shortcutOf(std::span<const std::uint32_t> keysyms) {
    if (keysyms.empty() || keysyms.size() > kMaxShortcutKeys) return std::nullopt;
    Shortcut shortcut;
    for (std::size_t i = 0; i + 1 < keysyms.size(); ++i) {
        if (!isModifier(keysyms[i])) return std::nullopt;
        shortcut.keysyms[i] = keysyms[i];
    }
    const auto last = lastKeyOf(keysyms.back());
    if (!last) return std::nullopt;
    shortcut.keysyms[keysyms.size() - 1] = *last;
    shortcut.count = std::uint8_t(keysyms.size());
    return shortcut;
}

std::optional<KeyStroke> keyStrokeOf(std::uint32_t keysym) {
    if (std::ranges::find(kSpecialKeys, keysym) != kSpecialKeys.end()) return KeyStroke{keysym, {}};
    const auto codePoint = codePointOf(keysym);
    if (!codePoint || *codePoint > kLastCodePoint || isSurrogate(*codePoint)) return std::nullopt;
    return KeyStroke{keysymOf(*codePoint), std::u32string(1, *codePoint)};
}

}  // namespace quillfen
