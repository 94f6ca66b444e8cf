// Keycodes that the keyboard map leaves empty, lent to keysyms that have no key of their own.
//
// A client applies a new binding only once it has read the MappingNotify announcing it; a stroke
// it has not handled yet is read through whatever the keycode is bound to by then. So a keycode
// is bound anew only after a guard time since its last stroke, the least recently used first,
// and a keysym that still holds a keycode types through it again without a new binding. Keycodes
// are lent a batch at a time: those lent since a batch began are bound together, after one wait.
#pragma once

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
        bool bind = false;            // the keycode must be bound to the keysym before the stroke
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
    // The keysym `keycode` is bound to: 0 when none, nothing when it is not in the pool.
    std::optional<std::uint32_t> keysymOf(std::uint8_t keycode) const;

    // The keycode that types `keysym` in a stroke made at `now` (or later, at notBefore), which
    // is recorded as its use. Nothing when the pool is empty.
    std::optional<Loan> lend(std::uint32_t keysym, Clock::time_point now);
    // Whether lending for `keysym` leaves alone every keycode lent since `batchStart`: it holds a
    // keycode already, or the one it would take was last used before.
    bool lendsOutsideBatch(std::uint32_t keysym, Clock::time_point batchStart) const;
    // A stroke on `keycode` ended at `now`: its guard time runs from here.
    void used(std::uint8_t keycode, Clock::time_point now);

    std::vector<std::uint8_t> keycodes() const;
    // The keycodes bound to a keysym, and when the last of their guard times is over.
    std::vector<std::uint8_t> boundKeycodes() const;
    Clock::time_point quietAt() const;

private:
    struct Slot {
        std::uint8_t keycode = 0;
        std::uint32_t keysym = 0;  // 0: bound to nothing
        Clock::time_point lastUsed;
    };
    Slot* find(std::uint8_t keycode);
    const Slot* leastRecentlyUsed() const;

    std::vector<Slot> slots_;
};

}  // namespace quillfen::x11
