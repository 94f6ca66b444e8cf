// The virtual keyboard's keymap: which keys type and name keysyms, how spare keys are lent and
// given back, and that the uploaded text binds them.
#include "platform/wlroots/VirtualKeymap.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <set>

namespace quillfen::wlroots {
namespace {

using Key = VirtualKeymap::Key;

// The keysym `text` binds to the key of evdev `code`, on its first level.
xkb_keysym_t boundIn(const std::string& text, std::uint32_t code) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    xkb_keymap* keymap = xkb_keymap_new_from_string(context, text.c_str(),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_keysym_t keysym = XKB_KEY_NoSymbol;
    const xkb_keysym_t* keysyms = nullptr;
    if (keymap && xkb_keymap_key_get_syms_by_level(keymap, code + 8, 0, 0, &keysyms) == 1)
        keysym = keysyms[0];
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return keysym;
}

TEST(VirtualKeymapTest, TheBaseLayoutTypesAndNamesItsOwnKeys) {
    VirtualKeymap keymap;
    ASSERT_TRUE(keymap.ok());
    const struct {
        xkb_keysym_t keysym;
        std::optional<Key> typing;
        std::optional<Key> naming;
    } cases[] = {
        {XKB_KEY_a, Key{KEY_A, false}, Key{KEY_A, false}},
        {XKB_KEY_A, Key{KEY_A, true}, Key{KEY_A, false}},
        {XKB_KEY_asciitilde, Key{KEY_GRAVE, true}, Key{KEY_GRAVE, false}},
        {XKB_KEY_space, Key{KEY_SPACE, false}, Key{KEY_SPACE, false}},
        {XKB_KEY_Return, Key{KEY_ENTER, false}, Key{KEY_ENTER, false}},
        {XKB_KEY_BackSpace, Key{KEY_BACKSPACE, false}, Key{KEY_BACKSPACE, false}},
        {XKB_KEY_Left, Key{KEY_LEFT, false}, Key{KEY_LEFT, false}},
        {XKB_KEY_Shift_L, Key{KEY_LEFTSHIFT, false}, Key{KEY_LEFTSHIFT, false}},
        {XKB_KEY_Control_R, Key{KEY_RIGHTCTRL, false}, Key{KEY_RIGHTCTRL, false}},
        {XKB_KEY_Super_L, Key{KEY_LEFTMETA, false}, Key{KEY_LEFTMETA, false}},
        {XKB_KEY_eacute, std::nullopt, std::nullopt},
        {0x10020ac, std::nullopt, std::nullopt},  // €
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keymap.typing(c.keysym), c.typing) << std::hex << c.keysym;
        EXPECT_EQ(keymap.naming(c.keysym), c.naming) << std::hex << c.keysym;
    }
}

TEST(VirtualKeymapTest, ASpareKeyTypesItsCharacterOnceTheTextIsUploaded) {
    VirtualKeymap keymap;
    ASSERT_GT(keymap.spareCount(), 40u);
    EXPECT_TRUE(keymap.changed());  // the compositor has no keymap yet
    EXPECT_NE(boundIn(keymap.text(), KEY_A), XKB_KEY_NoSymbol);
    EXPECT_FALSE(keymap.changed());

    const xkb_keysym_t characters[] = {XKB_KEY_eacute, 0x10020ac, 0x101f600, 0x10003a9};
    std::vector<Key> keys;
    for (xkb_keysym_t keysym : characters) {
        const auto key = keymap.spare(keysym);
        ASSERT_TRUE(key);
        EXPECT_FALSE(key->shift);
        EXPECT_LE(key->code + 8, 255u);  // a keycode X clients can read too
        keys.push_back(*key);
    }
    EXPECT_TRUE(keymap.changed());
    const std::string text = keymap.text();
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(boundIn(text, keys[i].code), characters[i]) << i;

    // Bound already: the same key, with nothing to upload.
    keymap.closeBatch();
    EXPECT_EQ(keymap.spare(XKB_KEY_eacute), keys[0]);
    EXPECT_FALSE(keymap.changed());
}

TEST(VirtualKeymapTest, SparesGoToNewCharactersLeastRecentlyUsedFirstNeverWithinABatch) {
    VirtualKeymap keymap;
    const std::size_t count = keymap.spareCount();
    const auto character = [](std::size_t i) { return xkb_keysym_t(0x1000400 + i); };  // Cyrillic
    std::vector<std::uint32_t> codes;
    for (std::size_t i = 0; i < count; ++i) {
        const auto key = keymap.spare(character(i));
        ASSERT_TRUE(key) << i;
        codes.push_back(key->code);
    }
    EXPECT_EQ(std::set<std::uint32_t>(codes.begin(), codes.end()).size(), count);
    // Every spare holds a character of this batch.
    EXPECT_FALSE(keymap.spare(character(count)));

    keymap.closeBatch();
    EXPECT_EQ(keymap.spare(character(0))->code, codes[0]);  // used again: now the most recent
    // The second character's spare is the least recently used one.
    EXPECT_EQ(keymap.spare(character(count))->code, codes[1]);
    EXPECT_EQ(keymap.spare(character(count + 1))->code, codes[2]);
    const std::string text = keymap.text();
    EXPECT_EQ(boundIn(text, codes[0]), character(0));
    EXPECT_EQ(boundIn(text, codes[1]), character(count));
    EXPECT_EQ(boundIn(text, codes[2]), character(count + 1));
    EXPECT_EQ(boundIn(text, codes[3]), character(3));
}

TEST(VirtualKeymapTest, ModifierKeysChangeTheStateOtherKeysLeaveIt) {
    VirtualKeymap keymap;
    const Key shift = *keymap.naming(XKB_KEY_Shift_L);
    const Key control = *keymap.naming(XKB_KEY_Control_L);
    const Key a = *keymap.typing(XKB_KEY_a);
    const auto down = keymap.feed(shift, true);
    ASSERT_TRUE(down);
    EXPECT_NE(down->depressed, 0u);
    const auto both = keymap.feed(control, true);
    ASSERT_TRUE(both);
    EXPECT_NE(both->depressed, down->depressed);
    EXPECT_FALSE(keymap.feed(a, true));
    EXPECT_FALSE(keymap.feed(a, false));
    keymap.feed(control, false);
    const auto up = keymap.feed(shift, false);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->depressed, 0u);
}

}  // namespace
}  // namespace quillfen::wlroots
