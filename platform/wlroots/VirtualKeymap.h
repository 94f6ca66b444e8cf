// The keymap the layer uploads for its virtual keyboard: a base layout (pc105, us), whose keys
// shortcuts name and most text is typed on, and spare keys that the base leaves empty, each bound
// to one character the base lacks (é, €, an emoji). Since the compositor hands clients the keymap
// of the keyboard a key came from, a character typed on a spare key arrives exactly, whatever the
// session's own layout.
//
// A spare key keeps its character until the least recently used spare is needed for another one;
// the keys of one batch (typed after one upload) are never taken from each other. Keymap changes
// travel on the same connection as the keys, ahead of them, so no guard time is needed.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillfen::wlroots {

class VirtualKeymap {
public:
    // A key as the virtual keyboard presses it: its evdev code (the xkb keycode less 8).
    struct Key {
        std::uint32_t code = 0;
        bool shift = false;  // typed with Shift held
        bool operator==(const Key&) const = default;
    };

    // The modifier state as the compositor's keyboard takes it: a virtual keyboard's keys do not
    // change it by themselves.
    struct Modifiers {
        std::uint32_t depressed = 0;
        std::uint32_t latched = 0;
        std::uint32_t locked = 0;
        std::uint32_t group = 0;
    };

    VirtualKeymap();
    ~VirtualKeymap();
    VirtualKeymap(const VirtualKeymap&) = delete;
    VirtualKeymap& operator=(const VirtualKeymap&) = delete;

    // The base layout compiled.
    bool ok() const { return base_ != nullptr; }

    // The base key that types `keysym`: its first level, else its second with Shift.
    std::optional<Key> typing(xkb_keysym_t keysym) const;
    // The base key with `keysym` on any level, as a shortcut names it.
    std::optional<Key> naming(xkb_keysym_t keysym) const;
    // A spare key bound to `keysym`, bound now when none is; nothing when every spare holds a
    // character of the open batch.
    std::optional<Key> spare(xkb_keysym_t keysym);
    // The spares lent so far may be lent again to the next batch.
    void closeBatch() { ++batch_; }
    std::size_t spareCount() const { return spares_.size(); }

    // Takes a key's press or release into the keyboard's state: the modifiers when they changed.
    std::optional<Modifiers> feed(Key key, bool down);

    // A spare was bound since the last text(): the compositor needs the keymap again.
    bool changed() const { return changed_; }
    // The whole keymap with the spares as bound now, resolved (no includes); empty when it does
    // not compile, in which case the spares bound since the last text() are given up.
    std::string text();

private:
    struct Spare {
        xkb_keycode_t keycode = 0;
        std::string name;        // the keycode's name in the keymap
        xkb_keysym_t keysym = 0;  // 0: free
        std::uint64_t lastUsed = 0;
        std::uint64_t batch = 0;
        bool uploaded = false;  // bound in the keymap the compositor has
    };
    std::string source() const;

    xkb_context* context_ = nullptr;
    xkb_keymap* base_ = nullptr;
    xkb_state* state_ = nullptr;  // spares set no modifier: the base's state is the keyboard's
    std::unordered_map<xkb_keysym_t, Key> typing_;  // first choice per keysym
    std::unordered_map<xkb_keysym_t, Key> naming_;
    std::vector<Spare> spares_;
    std::uint64_t clock_ = 0;  // counts lends
    std::uint64_t batch_ = 1;
    bool changed_ = true;  // the compositor has no keymap yet
};

}  // namespace quillfen::wlroots
