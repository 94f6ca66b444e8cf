// The server's XKB keymap and keyboard state, read through libxkbcommon-x11, seen in the state's
// current group.
#pragma once

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdint>
#include <memory>

#include "platform/x11/KeyChoice.h"

namespace quillfen::x11 {

class XkbKeymap final : public KeymapView {
public:
    // The core keyboard's map and state now; check ok(). `keymap` alone is for tests: a map
    // compiled without a server, in its first group with nothing locked.
    static std::unique_ptr<XkbKeymap> read(xcb_connection_t* connection, std::int32_t device);
    explicit XkbKeymap(xkb_keymap* keymap, xkb_state* state = nullptr);
    ~XkbKeymap();
    XkbKeymap(const XkbKeymap&) = delete;
    XkbKeymap& operator=(const XkbKeymap&) = delete;

    // Takes the state the server reports (XKB's GetState reply).
    void update(ModMask base, ModMask latched, ModMask locked, std::int16_t baseGroup,
                std::int16_t latchedGroup, std::uint8_t lockedGroup);
    ModMask locked() const;
    // The groups of the map, the one in effect and the one locked.
    xkb_layout_index_t groups() const;
    xkb_layout_index_t group() const;
    xkb_layout_index_t lockedGroup() const;
    // This map seen in `group` with nothing held or locked.
    std::unique_ptr<XkbKeymap> inGroup(xkb_layout_index_t group) const;
    // The key of the current group that holds `modifier` (a modifier keysym such as Control_L) on
    // its lowest level and sets a modifier while held; 0 when none does.
    xkb_keycode_t modifierKeyOf(xkb_keysym_t modifier) const;
    // The real modifiers `keycode` sets while held in the current group.
    ModMask modifiersOf(xkb_keycode_t keycode) const;
    // Whether `keycode` has no keysym in any group, and its keysym on the first level of the first
    // group.
    bool empty(xkb_keycode_t keycode) const;
    xkb_keysym_t firstKeysym(xkb_keycode_t keycode) const;

    xkb_keycode_t minKeycode() const override;
    xkb_keycode_t maxKeycode() const override;
    xkb_level_index_t levels(xkb_keycode_t keycode) const override;
    std::span<const xkb_keysym_t> keysyms(xkb_keycode_t keycode,
                                          xkb_level_index_t level) const override;
    std::size_t masks(xkb_keycode_t keycode, xkb_level_index_t level,
                      std::span<xkb_mod_mask_t> out) const override;
    xkb_keysym_t typed(xkb_keycode_t keycode, ModMask modifiers) const override;
    xkb_keycode_t modifierKey(ModMask modifier) const override;

private:
    xkb_layout_index_t layoutOf(xkb_keycode_t keycode) const;
    void findModifierKeys();

    xkb_keymap* keymap_;
    xkb_state* state_;    // the keyboard's
    xkb_state* scratch_;  // for trying modifiers in the state's group
    std::array<xkb_keycode_t, 8> modifierKeys_{};
};

}  // namespace quillfen::x11
