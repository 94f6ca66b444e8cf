#include "platform/x11/KeyChoice.h"

#include <xcb/xproto.h>

#include <algorithm>
#include <array>
#include <bit>

namespace quillfen::x11 {

namespace {

// No key type has more entries for one level than this in practice.
constexpr std::size_t kMaxMasksPerLevel = 16;

bool holds(std::span<const xkb_keysym_t> keysyms, xkb_keysym_t wanted) {
    return std::any_of(keysyms.begin(), keysyms.end(),
                       [wanted](xkb_keysym_t keysym) { return sameCharacter(keysym, wanted); });
}

bool reachable(const KeymapView& map, ModMask press) {
    for (int bit = 0; bit < 8; ++bit)
        if ((press & (1 << bit)) && !map.modifierKey(ModMask(1 << bit))) return false;
    return true;
}

// Lifts the fewest locks that keep `keycode` from typing `keysym` with `mask` held; nothing when
// even lifting every lock outside the mask does not help.
std::optional<ModMask> locksToLift(const KeymapView& map, ModMask locked, xkb_keysym_t keysym,
                                   xkb_keycode_t keycode, ModMask mask) {
    const auto gives = [&](ModMask stillLocked) {
        return sameCharacter(map.typed(keycode, ModMask(mask | stillLocked)), keysym);
    };
    ModMask lift = locked & ~mask;
    if (!gives(ModMask(locked & ~lift))) return std::nullopt;
    for (int bit = 0; bit < 8; ++bit) {
        const ModMask keep = ModMask(1 << bit);
        if ((lift & keep) && gives(ModMask(locked & ~(lift & ~keep)))) lift &= ~keep;
    }
    return lift;
}

int cost(const KeyChord& chord) {
    return 16 * std::popcount(chord.unlock) + std::popcount(chord.press);
}

}  // namespace

bool sameCharacter(xkb_keysym_t read, xkb_keysym_t wanted) {
    if (read == wanted) return true;
    const std::uint32_t character = xkb_keysym_to_utf32(wanted);
    // Control characters have keysyms of their own (Return, Tab...) that are not the character.
    return character >= 0x20 && character != 0x7F && xkb_keysym_to_utf32(read) == character;
}

std::optional<KeyChord> chooseKey(const KeymapView& map, ModMask locked, xkb_keysym_t keysym,
                                  std::span<const std::uint8_t> skip) {
    std::optional<KeyChord> best;
    for (xkb_keycode_t keycode = map.minKeycode(); keycode <= map.maxKeycode(); ++keycode) {
        if (std::find(skip.begin(), skip.end(), keycode) != skip.end()) continue;
        const auto chord = chooseOnKey(map, locked, keysym, keycode);
        if (chord && (!best || cost(*chord) < cost(*best))) best = chord;
        if (best && cost(*best) == 0) break;
    }
    return best;
}

std::optional<KeyChord> chooseOnKey(const KeymapView& map, ModMask locked, xkb_keysym_t keysym,
                                    xkb_keycode_t keycode) {
    std::optional<KeyChord> best;
    std::array<xkb_mod_mask_t, kMaxMasksPerLevel> masks{};
    for (xkb_level_index_t level = 0; level < map.levels(keycode); ++level) {
        if (!holds(map.keysyms(keycode, level), keysym)) continue;
        const std::size_t count = map.masks(keycode, level, masks);
        for (std::size_t i = 0; i < count; ++i) {
            if (masks[i] > 0xFF) continue;  // a modifier beyond the eight real ones
            const ModMask mask = ModMask(masks[i]);
            const ModMask press = mask & ~locked;
            if (!reachable(map, press)) continue;
            const auto lift = locksToLift(map, locked, keysym, keycode, mask);
            if (!lift) continue;
            const KeyChord chord{keycode, press, *lift};
            if (!best || cost(chord) < cost(*best)) best = chord;
        }
    }
    return best;
}

}  // namespace quillfen::x11
