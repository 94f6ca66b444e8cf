#include "platform/x11/SpareKeycodes.h"

#include <algorithm>

namespace quillfen::x11 {

void SpareKeycodes::add(std::uint8_t keycode) {
    if (!full() && !contains(keycode)) slots_.push_back({keycode, {}, {}});
}

void SpareKeycodes::remove(std::uint8_t keycode) {
    std::erase_if(slots_, [keycode](const Slot& slot) { return slot.keycode == keycode; });
}

void SpareKeycodes::unbind(std::uint8_t keycode) {
    if (Slot* slot = find(keycode)) {
        slot->keysyms = {};
        slot->open = false;
    }
}

bool SpareKeycodes::contains(std::uint8_t keycode) const {
    return keysymOf(keycode).has_value();
}

std::optional<std::uint32_t> SpareKeycodes::keysymOf(std::uint8_t keycode) const {
    for (const Slot& slot : slots_)
        if (slot.keycode == keycode) return slot.keysyms[0];
    return std::nullopt;
}

std::array<std::uint32_t, 2> SpareKeycodes::levelsOf(std::uint8_t keycode) const {
    for (const Slot& slot : slots_)
        if (slot.keycode == keycode) return slot.keysyms;
    return {};
}

std::optional<SpareKeycodes::Loan> SpareKeycodes::lend(std::uint32_t keysym, Clock::time_point now,
                                                       bool pair) {
    if (slots_.empty()) return std::nullopt;
    for (Slot& slot : slots_) {
        if (slot.keysyms[0] == keysym || slot.keysyms[1] == keysym) {
            slot.lastUsed = std::max(slot.lastUsed, now);
            return Loan{slot.keycode, false, slot.lastUsed};
        }
    }
    if (Slot* partner = openSlot()) {
        // Its binding is not made yet: both keysyms go in it, after the wait it already has.
        partner->keysyms[1] = keysym;
        partner->open = false;
        return Loan{partner->keycode, true, partner->lastUsed};
    }
    Slot& oldest = *find(leastRecentlyUsed()->keycode);
    // A keycode bound to nothing has no stroke a client could still misread.
    const Clock::time_point notBefore =
        oldest.keysyms[0] == 0 ? now : std::max(now, oldest.lastUsed + kGuardTime);
    oldest.keysyms = {keysym, 0};
    oldest.lastUsed = notBefore;
    oldest.open = pair;
    return Loan{oldest.keycode, true, notBefore};
}

bool SpareKeycodes::fitsInBatch(std::uint32_t keysym, Clock::time_point batchStart) const {
    for (const Slot& slot : slots_)
        if (slot.keysyms[0] == keysym || slot.keysyms[1] == keysym || slot.open) return true;
    return slots_.empty() || leastRecentlyUsed()->lastUsed < batchStart;
}

void SpareKeycodes::closeBatch() {
    for (Slot& slot : slots_) slot.open = false;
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
        if (slot.keysyms[0] != 0) keycodes.push_back(slot.keycode);
    return keycodes;
}

SpareKeycodes::Clock::time_point SpareKeycodes::quietAt() const {
    Clock::time_point quiet;
    for (const Slot& slot : slots_)
        if (slot.keysyms[0] != 0) quiet = std::max(quiet, slot.lastUsed + kGuardTime);
    return quiet;
}

SpareKeycodes::Slot* SpareKeycodes::find(std::uint8_t keycode) {
    for (Slot& slot : slots_)
        if (slot.keycode == keycode) return &slot;
    return nullptr;
}

SpareKeycodes::Slot* SpareKeycodes::openSlot() {
    for (Slot& slot : slots_)
        if (slot.open) return &slot;
    return nullptr;
}

const SpareKeycodes::Slot* SpareKeycodes::leastRecentlyUsed() const {
    return &*std::min_element(slots_.begin(), slots_.end(),
                              [](const Slot& a, const Slot& b) { return a.lastUsed < b.lastUsed; });
}

}  // namespace quillfen::x11
