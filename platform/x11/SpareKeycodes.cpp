#include "platform/x11/SpareKeycodes.h"

#include <algorithm>

namespace quillfen::x11 {

void SpareKeycodes::add(std::uint8_t keycode) {
    if (!full() && !contains(keycode)) slots_.push_back({keycode, 0, {}});
}

void SpareKeycodes::remove(std::uint8_t keycode) {
    std::erase_if(slots_, [keycode](const Slot& slot) { return slot.keycode == keycode; });
}

void SpareKeycodes::unbind(std::uint8_t keycode) {
    if (Slot* slot = find(keycode)) slot->keysym = 0;
}

bool SpareKeycodes::contains(std::uint8_t keycode) const {
    return keysymOf(keycode).has_value();
}

std::optional<std::uint32_t> SpareKeycodes::keysymOf(std::uint8_t keycode) const {
    for (const Slot& slot : slots_)
        if (slot.keycode == keycode) return slot.keysym;
    return std::nullopt;
}

std::optional<SpareKeycodes::Loan> SpareKeycodes::lend(std::uint32_t keysym,
                                                       Clock::time_point now) {
    if (slots_.empty()) return std::nullopt;
    for (Slot& slot : slots_) {
        if (slot.keysym == keysym) {
            slot.lastUsed = now;
            return Loan{slot.keycode, false, now};
        }
    }
    Slot& oldest = *find(leastRecentlyUsed()->keycode);
    // A keycode bound to nothing has no stroke a client could still misread.
    const Clock::time_point notBefore =
        oldest.keysym == 0 ? now : std::max(now, oldest.lastUsed + kGuardTime);
    oldest.keysym = keysym;
    oldest.lastUsed = notBefore;
    return Loan{oldest.keycode, true, notBefore};
}

bool SpareKeycodes::lendsOutsideBatch(std::uint32_t keysym, Clock::time_point batchStart) const {
    for (const Slot& slot : slots_)
        if (slot.keysym == keysym) return true;
    return slots_.empty() || leastRecentlyUsed()->lastUsed < batchStart;
}

void SpareKeycodes::used(std::uint8_t keycode, Clock::time_point now) {
    if (Slot* slot = find(keycode)) slot->lastUsed = std::max(slot->lastUsed, now);
}

std::vector<std::uint8_t> SpareKeycodes::keycodes() const {
    std::vector<std::uint8_t> keycodes;
    for (const Slot& slot : slots_) keycodes.push_back(slot.keycode);
    return keycodes;
}

std::vector<std::uint8_t> SpareKeycodes::boundKeycodes() const {
    std::vector<std::uint8_t> keycodes;
    for (const Slot& slot : slots_)
        if (slot.keysym != 0) keycodes.push_back(slot.keycode);
    return keycodes;
}

SpareKeycodes::Clock::time_point SpareKeycodes::quietAt() const {
    Clock::time_point quiet;
    for (const Slot& slot : slots_)
        if (slot.keysym != 0) quiet = std::max(quiet, slot.lastUsed + kGuardTime);
    return quiet;
}

SpareKeycodes::Slot* SpareKeycodes::find(std::uint8_t keycode) {
    for (Slot& slot : slots_)
        if (slot.keycode == keycode) return &slot;
    return nullptr;
}

const SpareKeycodes::Slot* SpareKeycodes::leastRecentlyUsed() const {
    return &*std::min_element(slots_.begin(), slots_.end(),
                              [](const Slot& a, const Slot& b) { return a.lastUsed < b.lastUsed; });
}

}  // namespace quillfen::x11
