// Choosing the key and modifiers for a keysym, against keymaps compiled from the system's layouts
// (evdev keycodes: 10 is "1", 36 Return, 38 "a" and Cyrillic ef, 52 "z" and Cyrillic ya).
#include <gtest/gtest.h>
#include <xcb/xproto.h>

#include <memory>

#include "platform/x11/KeyChoice.h"
#include "platform/x11/XkbKeymap.h"

namespace quillfen::x11 {
namespace {

constexpr ModMask kShift = XCB_MOD_MASK_SHIFT;
constexpr ModMask kLock = XCB_MOD_MASK_LOCK;
constexpr ModMask kNumLock = XCB_MOD_MASK_2;

std::unique_ptr<XkbKeymap> compile(const char* layouts) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{"evdev", "pc105", layouts, "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    if (!keymap) return nullptr;
    auto view = std::make_unique<XkbKeymap>(keymap);
    xkb_keymap_unref(keymap);
    return view;
}

struct Case {
    const char* name;
    ModMask locked;
    std::uint8_t group;
    xkb_keysym_t keysym;
    std::optional<KeyChord> chord;
};

TEST(KeyChoiceTest, PicksTheKeyModifiersAndLocksThatGiveTheCharacter) {
    const auto keymap = compile("us,ru");
    ASSERT_TRUE(keymap);
    const Case cases[] = {
        {"plain a", 0, 0, 'a', KeyChord{38, 0, 0}},
        {"shifted A", 0, 0, 'A', KeyChord{38, kShift, 0}},
        {"shifted !", 0, 0, '!', KeyChord{10, kShift, 0}},
        {"a lifts CapsLock", kLock, 0, 'a', KeyChord{38, 0, kLock}},
        {"A under CapsLock needs nothing", kLock, 0, 'A', KeyChord{38, 0, 0}},
        {"1 ignores CapsLock", kLock, 0, '1', KeyChord{10, 0, 0}},
        {"a ignores NumLock", kNumLock, 0, 'a', KeyChord{38, 0, 0}},
        {"only CapsLock is lifted", kLock | kNumLock, 0, 'a', KeyChord{38, 0, kLock}},
        {"no key gives a in the Russian group", 0, 1, 'a', std::nullopt},
        {"1 in the Russian group", 0, 1, '1', KeyChord{10, 0, 0}},
        {"ya by its Unicode keysym", 0, 1, 0x100044F, KeyChord{52, 0, 0}},
        {"YA by its Unicode keysym", 0, 1, 0x100042F, KeyChord{52, kShift, 0}},
        {"ya under every lock", kLock | kNumLock, 1, 0x100044F, KeyChord{52, 0, kLock}},
        {"ya not in the first group", 0, 0, 0x100044F, std::nullopt},
        {"e acute on no key", 0, 0, 0xE9, std::nullopt},
        {"Return", kLock, 1, 0xFF0D, KeyChord{36, 0, 0}},
        {"the character CR is not Return", 0, 0, 0x0D, std::nullopt},
        {"no symbol at all", 0, 0, 0x12345678, std::nullopt},
    };
    for (const Case& c : cases) {
        keymap->update(0, 0, c.locked, 0, 0, c.group);
        EXPECT_EQ(chooseKey(*keymap, keymap->locked(), c.keysym), c.chord) << c.name;
    }
}

TEST(KeyChoiceTest, LeavesOutTheKeycodesAskedAndHoldsOnlyKeysThatSetAModifier) {
    const auto keymap = compile("us");
    ASSERT_TRUE(keymap);
    const std::uint8_t skip[] = {38};
    EXPECT_EQ(chooseKey(*keymap, 0, 'a', skip), std::nullopt);
    EXPECT_EQ(keymap->modifierKey(kShift), 50u);  // Shift_L; Caps_Lock locks, so it is none
    EXPECT_EQ(keymap->modifierKey(kLock), 0u);
}

}  // namespace
}  // namespace quillfen::x11
