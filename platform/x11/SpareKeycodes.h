// Keycodes that the keyboard map leaves empty, lent to keysyms that have no key of their own.
//
// A client applies a new binding only once it has read the MappingNotify announcing it; a stroke
// it has not handled yet is read through whatever the keycode is bound to by then. So a keycode
// is bound anew only after a guard time since its last stroke, the least recently used first,
// and a keysym that still holds a keycode types through it again without a new binding. Keycodes
// are lent a batch at a time: those lent since a batch began are bound together, after one wait.
// A keycode can take two keysyms, one on each shift level, as long as its batch is open.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillfen::x11 {

class SpareKeycodes {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kCapacity = 32;
    static constexpr Clock::duration kGuardTime = std::chrono::milliseconds(150);

    struct Loan {
        std::uint8_t keycode = 0;
        bool bind = false;            // the keycode must be bound to its keysyms before the stroke
        Clock::time_point notBefore;  // the earliest time for the binding and the stroke
    };

    SpareKeycodes() { slots_.reserve(kCapacity); }

    // Takes `keycode` in while there is room and it is not there already.
    void add(std::uint8_t keycode);
    // Gives `keycode` up, bound or not.
    void remove(std::uint8_t keycode);
    // Forgets the binding of `keycode`, which the map no longer has.
    void unbind(std::uint8_t keycode);

    bool contains(std::uint8_t keycode) const;
    bool full() const { return slots_.size() == kCapacity; }
    // The keysym on the first level of `keycode`: 0 when none, nothing when it is not in the pool.
    std::optional<std::uint32_t> keysymOf(std::uint8_t keycode) const;
    // The keysyms of both levels; the second is 0 when the keycode holds one keysym.
    std::array<std::uint32_t, 2> levelsOf(std::uint8_t keycode) const;

    // The keycode that types `keysym` in a stroke made at `now` (or later, at notBefore), which
    // is recorded as its use. With `pair`, the keysym may take the second level of a keycode lent
    // in the open batch. Nothing when the pool is empty.
    std::optional<Loan> lend(std::uint32_t keysym, Clock::time_point now, bool pair = false);
    // Whether lending for `keysym` leaves alone every keycode bound before or lent since
    // `batchStart`, but for a second level still free: it holds a keycode already, a keycode lent
    // in the batch has room for it, or the one it would take was last used before.
    bool fitsInBatch(std::uint32_t keysym, Clock::time_point batchStart) const;
    // The batch's bindings are made: no keysym joins its keycodes any more.
    void closeBatch();
    // A stroke on `keycode` ended at `now`: its guard time runs from here.
    void used(std::uint8_t keycode, Clock::time_point now);

    std::vector<std::uint8_t> keycodes() const;
    // The keycodes bound to a keysym, and when the last of their guard times is over.
    std::vector<std::uint8_t> boundKeycodes() const;
    Clock::time_point quietAt() const;

private:
    struct Slot {
        std::uint8_t keycode = 0;
        std::array<std::uint32_t, 2> keysyms{};  // by level; 0: bound to nothing
        Clock::time_point lastUsed;
        bool open = false;  // lent in the open batch, its second level free
    };
    Slot* find(std::uint8_t keycode);
    Slot* openSlot();
    const Slot* leastRecentlyUsed() const;

    std::vector<Slot> slots_;
};

}  // namespace quillfen::x11
