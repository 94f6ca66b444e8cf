#include "platform/x11/Keyboard.h"

#include <thread>

#include "platform/x11/Connection.h"

namespace quillfen::x11 {

namespace {

constexpr xcb_keysym_t kNoSymbol = 0;

// A broken connection has no setup; its empty range of keycodes types nothing.
const xcb_setup_t* setupOf(xcb_connection_t* connection) {
    return xcb_connection_has_error(connection) ? nullptr : xcb_get_setup(connection);
}

}  // namespace

Keyboard::Keyboard(xcb_connection_t* connection)
    : connection_(connection),
      minKeycode_(setupOf(connection) ? setupOf(connection)->min_keycode : 1),
      maxKeycode_(setupOf(connection) ? setupOf(connection)->max_keycode : 0) {}

Keyboard::~Keyboard() {
    if (spares_.boundKeycodes().empty() || xcb_connection_has_error(connection_)) return;
    // A binding someone else has replaced since is no longer ours to undo.
    if (stale_) refresh();
    const std::vector<xcb_keycode_t> bound = spares_.boundKeycodes();
    if (bound.empty()) return;
    std::this_thread::sleep_until(spares_.quietAt());
    const xcb_keysym_t nothing[2] = {kNoSymbol, kNoSymbol};
    for (xcb_keycode_t keycode : bound)
        xcb_change_keyboard_mapping(connection_, 1, keycode, 2, nothing);
    // The answer to any request comes after the server has applied those before it: the map is
    // back once this returns.
    Reply<xcb_get_input_focus_reply_t> applied(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void Keyboard::mappingChanged(const xcb_mapping_notify_event_t& event) {
    // Any change may touch a spare keycode too (another client binding it); the next read tells.
    if (event.request == XCB_MAPPING_KEYBOARD || event.request == XCB_MAPPING_MODIFIER)
        stale_ = true;
}

std::optional<KeyStroke> Keyboard::strokeFor(xcb_keysym_t keysym) {
    if (keysym == kNoSymbol) return std::nullopt;
    if (stale_) refresh();
    if (auto stroke = lookUp(keysym)) return stroke;
    return lendSpare(keysym);
}

void Keyboard::strokeEnded(xcb_keycode_t keycode) {
    spares_.used(keycode, SpareKeycodes::Clock::now());
}

void Keyboard::refresh() {
    auto keysCookie = xcb_get_keyboard_mapping(connection_, minKeycode_,
                                               std::uint8_t(maxKeycode_ - minKeycode_ + 1));
    auto modifiersCookie = xcb_get_modifier_mapping(connection_);
    Reply<xcb_get_keyboard_mapping_reply_t> keys(
        xcb_get_keyboard_mapping_reply(connection_, keysCookie, nullptr));
    Reply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection_, modifiersCookie, nullptr));
    if (!keys || !modifiers) return;  // the connection is gone; nothing can be typed anyway

    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keys.get());
    keysyms_.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(keys.get()));
    keysymsPerKeycode_ = keys->keysyms_per_keycode;

    // The modifier map's first row holds the keys that set Shift.
    const xcb_keycode_t* modifierKeys = xcb_get_modifier_mapping_keycodes(modifiers.get());
    shiftKeycode_ = 0;
    for (int i = 0; i < modifiers->keycodes_per_modifier && !shiftKeycode_; ++i)
        shiftKeycode_ = modifierKeys[i];

    adoptSpareKeycodes();
    stale_ = false;
}

// Checks the spare keycodes against the map just read, then tops the pool up.
void Keyboard::adoptSpareKeycodes() {
    for (int keycode = minKeycode_; keycode <= maxKeycode_; ++keycode) {
        const auto bound = spares_.keysymOf(xcb_keycode_t(keycode));
        if (!bound) continue;
        if (emptyInMap(xcb_keycode_t(keycode))) {
            spares_.unbind(xcb_keycode_t(keycode));  // the map was replaced under us
        } else if (*bound == kNoSymbol || inMap(xcb_keycode_t(keycode), 0) != *bound) {
            spares_.remove(xcb_keycode_t(keycode));  // someone else uses it now
        }
    }
    for (int keycode = maxKeycode_; keycode >= minKeycode_ && !spares_.full(); --keycode)
        if (emptyInMap(xcb_keycode_t(keycode))) spares_.add(xcb_keycode_t(keycode));
}

xcb_keysym_t Keyboard::inMap(xcb_keycode_t keycode, int column) const {
    const std::size_t at = std::size_t(keycode - minKeycode_) * keysymsPerKeycode_ + column;
    return column < keysymsPerKeycode_ && at < keysyms_.size() ? keysyms_[at] : kNoSymbol;
}

bool Keyboard::emptyInMap(xcb_keycode_t keycode) const {
    for (int column = 0; column < keysymsPerKeycode_; ++column)
        if (inMap(keycode, column) != kNoSymbol) return false;
    return true;
}

std::optional<KeyStroke> Keyboard::lookUp(xcb_keysym_t keysym) const {
    // Without Shift where the map allows it, so that nothing else is pressed.
    for (int column = 0; column < 2; ++column) {
        if (column == 1 && !shiftKeycode_) break;
        for (int keycode = minKeycode_; keycode <= maxKeycode_; ++keycode) {
            if (spares_.contains(xcb_keycode_t(keycode))) continue;
            if (inMap(xcb_keycode_t(keycode), column) == keysym)
                return KeyStroke{xcb_keycode_t(keycode),
                                 column == 1 ? shiftKeycode_ : xcb_keycode_t(0)};
        }
    }
    return std::nullopt;
}

std::optional<KeyStroke> Keyboard::lendSpare(xcb_keysym_t keysym) {
    const auto loan = spares_.lend(keysym, SpareKeycodes::Clock::now());
    if (!loan) return std::nullopt;
    if (loan->bind) {
        std::this_thread::sleep_until(loan->notBefore);
        bind(loan->keycode, keysym);
    }
    return KeyStroke{loan->keycode, 0};
}

void Keyboard::bind(xcb_keycode_t keycode, xcb_keysym_t keysym) {
    // Both levels, so that a Shift held by someone else types the same character.
    const xcb_keysym_t levels[2] = {keysym, keysym};
    xcb_change_keyboard_mapping(connection_, 1, keycode, 2, levels);
}

}  // namespace quillfen::x11
