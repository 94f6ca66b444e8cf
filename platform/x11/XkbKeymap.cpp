#include "platform/x11/XkbKeymap.h"

#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <bit>

namespace quillfen::x11 {

std::unique_ptr<XkbKeymap> XkbKeymap::read(xcb_connection_t* connection, std::int32_t device) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    if (!context) return nullptr;
    xkb_keymap* keymap =
        xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);  // the keymap holds its own reference
    if (!keymap) return nullptr;
    xkb_state* state = xkb_x11_state_new_from_device(keymap, connection, device);
    if (!state) {
        xkb_keymap_unref(keymap);
        return nullptr;
    }
    auto read = std::make_unique<XkbKeymap>(keymap, state);
    xkb_keymap_unref(keymap);
    xkb_state_unref(state);
    return read;
}

XkbKeymap::XkbKeymap(xkb_keymap* keymap, xkb_state* state)
    : keymap_(xkb_keymap_ref(keymap)),
      state_(state ? xkb_state_ref(state) : xkb_state_new(keymap)),
      scratch_(xkb_state_new(keymap)) {
    findModifierKeys();
}

XkbKeymap::~XkbKeymap() {
    xkb_state_unref(scratch_);
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
}

void XkbKeymap::update(ModMask base, ModMask latched, ModMask locked, std::int16_t baseGroup,
                       std::int16_t latchedGroup, std::uint8_t lockedGroup) {
    const xkb_layout_index_t group = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
    xkb_state_update_mask(state_, base, latched, locked, xkb_layout_index_t(baseGroup),
                          xkb_layout_index_t(latchedGroup), lockedGroup);
    if (xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE) != group) findModifierKeys();
}

ModMask XkbKeymap::locked() const {
    return ModMask(xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED));
}

bool XkbKeymap::empty(xkb_keycode_t keycode) const {
    return xkb_keymap_num_layouts_for_key(keymap_, keycode) == 0;
}

xkb_keysym_t XkbKeymap::firstKeysym(xkb_keycode_t keycode) const {
    const xkb_keysym_t* keysyms = nullptr;
    return xkb_keymap_key_get_syms_by_level(keymap_, keycode, 0, 0, &keysyms) > 0
               ? keysyms[0]
               : XKB_KEY_NoSymbol;
}

xkb_layout_index_t XkbKeymap::groups() const {
    return xkb_keymap_num_layouts(keymap_);
}

xkb_layout_index_t XkbKeymap::group() const {
    return xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
}

xkb_layout_index_t XkbKeymap::lockedGroup() const {
    return xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_LOCKED);
}

std::unique_ptr<XkbKeymap> XkbKeymap::inGroup(xkb_layout_index_t group) const {
    xkb_state* state = xkb_state_new(keymap_);
    if (!state) return nullptr;
    xkb_state_update_mask(state, 0, 0, 0, 0, 0, group);
    auto view = std::make_unique<XkbKeymap>(keymap_, state);
    xkb_state_unref(state);
    return view;
}

xkb_keycode_t XkbKeymap::modifierKeyOf(xkb_keysym_t modifier) const {
    xkb_keycode_t best = 0;
    xkb_level_index_t bestLevel = 0;
    for (xkb_keycode_t keycode = minKeycode(); keycode <= maxKeycode(); ++keycode) {
        for (xkb_level_index_t level = 0; level < levels(keycode); ++level) {
            if (best && level >= bestLevel) break;
            const auto held = keysyms(keycode, level);
            if (std::find(held.begin(), held.end(), modifier) == held.end()) continue;
            if (!modifiersOf(keycode)) break;
            best = keycode;
            bestLevel = level;
        }
    }
    return best;
}

ModMask XkbKeymap::modifiersOf(xkb_keycode_t keycode) const {
    xkb_state_update_mask(scratch_, 0, 0, 0, 0, 0, group());
    xkb_state_update_key(scratch_, keycode, XKB_KEY_DOWN);
    const xkb_mod_mask_t held = xkb_state_serialize_mods(scratch_, XKB_STATE_MODS_DEPRESSED);
    xkb_state_update_key(scratch_, keycode, XKB_KEY_UP);
    return ModMask(held & 0xFF);
}

xkb_keycode_t XkbKeymap::minKeycode() const {
    return xkb_keymap_min_keycode(keymap_);
}

xkb_keycode_t XkbKeymap::maxKeycode() const {
    return xkb_keymap_max_keycode(keymap_);
}

xkb_layout_index_t XkbKeymap::layoutOf(xkb_keycode_t keycode) const {
    return xkb_state_key_get_layout(state_, keycode);
}

xkb_level_index_t XkbKeymap::levels(xkb_keycode_t keycode) const {
    const xkb_layout_index_t layout = layoutOf(keycode);
    return layout == XKB_LAYOUT_INVALID ? 0
                                        : xkb_keymap_num_levels_for_key(keymap_, keycode, layout);
}

std::span<const xkb_keysym_t> XkbKeymap::keysyms(xkb_keycode_t keycode,
                                                 xkb_level_index_t level) const {
    const xkb_keysym_t* keysyms = nullptr;
    const int count =
        xkb_keymap_key_get_syms_by_level(keymap_, keycode, layoutOf(keycode), level, &keysyms);
    return {keysyms, std::size_t(count > 0 ? count : 0)};
}

std::size_t XkbKeymap::masks(xkb_keycode_t keycode, xkb_level_index_t level,
                             std::span<xkb_mod_mask_t> out) const {
    return xkb_keymap_key_get_mods_for_level(keymap_, keycode, layoutOf(keycode), level, out.data(),
                                             out.size());
}

// The scratch state has the keyboard's group and exactly these modifiers.
xkb_keysym_t XkbKeymap::typed(xkb_keycode_t keycode, ModMask modifiers) const {
    xkb_state_update_mask(scratch_, modifiers, 0, 0, 0, 0,
                          xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
    return xkb_state_key_get_one_sym(scratch_, keycode);
}

xkb_keycode_t XkbKeymap::modifierKey(ModMask modifier) const {
    const int bit = std::countr_zero(unsigned(modifier));
    return bit < 8 ? modifierKeys_[bit] : 0;
}

// A key's actions can differ between groups, so the modifier keys are found in the current one:
// each key goes down in a fresh state of that group, and what it sets while held tells.
void XkbKeymap::findModifierKeys() {
    modifierKeys_.fill(0);
    const xkb_layout_index_t group = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
    xkb_state* probe = xkb_state_new(keymap_);
    if (!probe) return;
    for (xkb_keycode_t keycode = minKeycode(); keycode <= maxKeycode(); ++keycode) {
        xkb_state_update_mask(probe, 0, 0, 0, 0, 0, group);
        xkb_state_update_key(probe, keycode, XKB_KEY_DOWN);
        const xkb_mod_mask_t held = xkb_state_serialize_mods(probe, XKB_STATE_MODS_DEPRESSED);
        const bool locks =
            xkb_state_serialize_mods(
                probe, xkb_state_component(XKB_STATE_MODS_LOCKED | XKB_STATE_MODS_LATCHED)) != 0;
        xkb_state_update_key(probe, keycode, XKB_KEY_UP);
        if (locks || held == 0 || held > 0xFF || (held & (held - 1))) continue;
        const int bit = std::countr_zero(held);
        if (!modifierKeys_[bit]) modifierKeys_[bit] = keycode;
    }
    xkb_state_unref(probe);
}

}  // namespace quillfen::x11
