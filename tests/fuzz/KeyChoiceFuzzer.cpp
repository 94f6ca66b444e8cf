// The choice of key and modifiers for a keysym, over keymaps made from the input: whatever chord
// it picks must type that character on the fuzzed map, and when a key already types it in the
// current lock state it must pick a chord that holds and lifts nothing.
//
// Input: locked modifiers, the keys that carry modifiers, spare keycodes to skip, the keysym
// wanted, then the keys: levels of one keysym each, with the modifier masks that select them.
// Keysyms come from a small table, so that maps and wishes meet often.
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/x11/KeyChoice.h"
#include "tests/fuzz/Invariant.h"

namespace {

using namespace quillfen::x11;
using quillfen::fuzz::check;

constexpr xkb_keysym_t kKeysyms[] = {
    XKB_KEY_a,           XKB_KEY_A,       XKB_KEY_1,        XKB_KEY_eacute,
    XKB_KEY_Eacute,      XKB_KEY_ssharp,  XKB_KEY_EuroSign, XKB_KEY_Greek_OMEGA,
    XKB_KEY_Cyrillic_ya, 0x100044F,       0x101F600,        XKB_KEY_Return,
    XKB_KEY_KP_1,        XKB_KEY_Shift_L, XKB_KEY_space,    XKB_KEY_NoSymbol,
};
constexpr xkb_keycode_t kMinKeycode = 8;
constexpr std::uint8_t kLock = 0x02;

struct Bytes {
    std::span<const std::uint8_t> data;
    std::uint8_t next() {
        if (data.empty()) return 0;
        const std::uint8_t byte = data.front();
        data = data.subspan(1);
        return byte;
    }
};

struct Level {
    xkb_keysym_t keysym = XKB_KEY_NoSymbol;
    std::vector<xkb_mod_mask_t> masks;
};

// A keymap in one group, read the way clients read it: the level whose mask equals the
// modifiers the key's type looks at, the first level when none does, and Lock capitalising keys
// whose type ignores it.
class FuzzedKeymap final : public KeymapView {
public:
    FuzzedKeymap(Bytes& bytes, std::uint8_t modifierKeys) : modifierKeys_(modifierKeys) {
        const int keyCount = bytes.next() % 8 + 1;
        for (int key = 0; key < keyCount; ++key) {
            std::vector<Level>& levels = keys_.emplace_back();
            const int levelCount = bytes.next() % 4 + 1;
            for (int level = 0; level < levelCount; ++level) {
                Level& entry = levels.emplace_back();
                const std::uint8_t shape = bytes.next();
                entry.keysym = kKeysyms[shape % std::size(kKeysyms)];
                for (int mask = 0; mask < (shape >> 4) % 3; ++mask)
                    entry.masks.push_back(bytes.next());
            }
            // Modifiers that select no level select the first: with none at all among them.
            const bool plainSelects = std::any_of(levels.begin(), levels.end(), [](const Level& l) {
                return std::find(l.masks.begin(), l.masks.end(), 0u) != l.masks.end();
            });
            if (!plainSelects) levels[0].masks.push_back(0);
        }
    }

    xkb_keycode_t minKeycode() const override { return kMinKeycode; }
    xkb_keycode_t maxKeycode() const override { return kMinKeycode + keys_.size() - 1; }
    xkb_level_index_t levels(xkb_keycode_t keycode) const override { return key(keycode).size(); }
    std::span<const xkb_keysym_t> keysyms(xkb_keycode_t keycode,
                                          xkb_level_index_t level) const override {
        const Level& entry = key(keycode)[level];
        if (entry.keysym == XKB_KEY_NoSymbol) return {};
        return {&entry.keysym, 1};
    }
    std::size_t masks(xkb_keycode_t keycode, xkb_level_index_t level,
                      std::span<xkb_mod_mask_t> out) const override {
        const auto& masks = key(keycode)[level].masks;
        const std::size_t count = std::min(masks.size(), out.size());
        std::copy_n(masks.begin(), count, out.begin());
        return count;
    }
    xkb_keysym_t typed(xkb_keycode_t keycode, ModMask modifiers) const override {
        const xkb_keysym_t keysym = selected(keycode, modifiers);
        return (modifiers & kLock) && !(looksAt(keycode) & kLock) ? xkb_keysym_to_upper(keysym)
                                                                  : keysym;
    }
    // The keysym of the level that `modifiers` select, before Lock's capitalisation.
    xkb_keysym_t selected(xkb_keycode_t keycode, ModMask modifiers) const {
        const Level* level = listedLevel(keycode, modifiers);
        return level ? level->keysym : key(keycode)[0].keysym;
    }
    // The level whose listed masks select `modifiers`; none when the first is taken by default.
    const Level* listedLevel(xkb_keycode_t keycode, ModMask modifiers) const {
        for (const Level& level : key(keycode))
            for (xkb_mod_mask_t mask : level.masks)
                if ((modifiers & looksAt(keycode)) == mask) return &level;
        return nullptr;
    }
    xkb_keycode_t modifierKey(ModMask modifier) const override {
        return (modifierKeys_ & modifier) ? 255 : 0;
    }

private:
    const std::vector<Level>& key(xkb_keycode_t keycode) const {
        return keys_[keycode - kMinKeycode];
    }
    xkb_mod_mask_t looksAt(xkb_keycode_t keycode) const {
        xkb_mod_mask_t modifiers = 0;
        for (const Level& level : key(keycode))
            for (xkb_mod_mask_t mask : level.masks) modifiers |= mask;
        return modifiers;
    }

    std::uint8_t modifierKeys_;
    std::vector<std::vector<Level>> keys_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes{{data, size}};
    const ModMask locked = bytes.next();
    const std::uint8_t modifierKeys = bytes.next();
    std::vector<std::uint8_t> skip(bytes.next() % 3);
    for (auto& keycode : skip) keycode = kMinKeycode + bytes.next() % 8;
    // Anything but NoSymbol, which keys may hold and nobody types.
    const xkb_keysym_t wanted = kKeysyms[bytes.next() % (std::size(kKeysyms) - 1)];
    const FuzzedKeymap map(bytes, modifierKeys);

    const auto chord = chooseKey(map, locked, wanted, skip);
    // A key whose level, selected by a mask the map lists, holds the keysym and types it as the
    // locks stand. (One that gives it only through Lock's capitalisation, or on a level no mask
    // names, may be passed over for another key or a spare one: the character still comes out.)
    bool typesAsItIs = false;
    for (xkb_keycode_t keycode = map.minKeycode(); keycode <= map.maxKeycode(); ++keycode)
        if (std::find(skip.begin(), skip.end(), keycode) == skip.end() &&
            map.listedLevel(keycode, locked) &&
            sameCharacter(map.selected(keycode, locked), wanted) &&
            sameCharacter(map.typed(keycode, locked), wanted))
            typesAsItIs = true;
    if (typesAsItIs)
        check(chord && chord->press == 0 && chord->unlock == 0, "a plain key is missed");
    if (!chord) return 0;

    check(chord->keycode >= map.minKeycode() && chord->keycode <= map.maxKeycode(),
          "the key is on the map");
    check(std::find(skip.begin(), skip.end(), chord->keycode) == skip.end(), "a skipped key");
    check((chord->unlock & ~locked) == 0, "only locked modifiers are lifted");
    check((chord->press & ~modifierKeys) == 0, "every modifier held has a key");
    const ModMask inEffect = ModMask((locked & ~chord->unlock) | chord->press);
    check(sameCharacter(map.typed(chord->keycode, inEffect), wanted), "the chord types the keysym");
    return 0;
}
