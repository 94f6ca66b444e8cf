#include "platform/x11/Keyboard.h"

#include <xcb/xtest.h>
// The XKB header names a field `explicit`, a keyword of C++.
#define explicit explicitComponents
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

#include "platform/x11/XkbKeymap.h"

namespace quillfen::x11 {

namespace {

constexpr std::uint16_t kEvents =
    XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
constexpr std::uint16_t kMapParts =
    XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
    XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
    XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;

// Every XKB event starts like this one; xkbType tells which it is.
struct XkbEventHeader {
    std::uint8_t responseType;
    std::uint8_t xkbType;
};

// Shift, Control, Caps and Shift Lock, Meta, Alt, Super and Hyper, left and right; the ISO
// level and group shifts.
bool isModifierKeysym(std::uint32_t keysym) {
    return (keysym >= XKB_KEY_Shift_L && keysym <= XKB_KEY_Hyper_R) ||
           (keysym >= XKB_KEY_ISO_Lock && keysym <= XKB_KEY_ISO_Last_Group_Lock);
}

// The keycodes of one shortcut in the order they go down, each once.
class KeysDown {
public:
    void add(xcb_keycode_t keycode) {
        if (std::find(keycodes_.begin(), keycodes_.begin() + count_, keycode) !=
            keycodes_.begin() + count_)
            return;
        if (count_ < keycodes_.size()) keycodes_[count_++] = keycode;
    }
    std::span<const xcb_keycode_t> keycodes() const { return {keycodes_.data(), count_}; }

private:
    // The shortcut's modifiers, the modifiers its last key needs and the key itself.
    std::array<xcb_keycode_t, 16> keycodes_{};
    std::size_t count_ = 0;
};

void fake(xcb_connection_t* connection, std::uint8_t type, xcb_keycode_t keycode) {
    xcb_test_fake_input(connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, XCB_NONE);
}

}  // namespace

Keyboard::Keyboard(const Connection& connection) : connection_(connection), record_(connection) {}

Keyboard::~Keyboard() {
    const std::vector<xcb_keycode_t> bound = spares_.boundKeycodes();
    if (bound.empty() || !connection_.ok()) return;
    std::this_thread::sleep_until(spares_.quietAt());
    // A binding someone else has replaced since is no longer ours to undo. The core map tells
    // without XKB, whose reads wait for the server as long as it takes.
    const auto [low, high] = std::minmax_element(bound.begin(), bound.end());
    const auto map = connection_.reply<xcb_get_keyboard_mapping_reply_t>(
        xcb_get_keyboard_mapping(connection_.get(), *low, std::uint8_t(*high - *low + 1)));
    if (!map || map->keysyms_per_keycode == 0) return;
    const std::span<const xcb_keysym_t> keysyms(xcb_get_keyboard_mapping_keysyms(map.get()),
                                                xcb_get_keyboard_mapping_keysyms_length(map.get()));
    const xcb_keysym_t nothing[2] = {XCB_NO_SYMBOL, XCB_NO_SYMBOL};
    for (xcb_keycode_t keycode : bound) {
        const std::size_t first = std::size_t(keycode - *low) * map->keysyms_per_keycode;
        if (first < keysyms.size() && keysyms[first] == spares_.keysymOf(keycode))
            xcb_change_keyboard_mapping(connection_.get(), 1, keycode, 2, nothing);
    }
    record_.write({});
    connection_.sync();  // the map is back once the server has answered
}

void Keyboard::handle(const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7F;
    if (type == XCB_MAPPING_NOTIFY) {
        // Any change may touch a spare keycode too (another client binding it); the next read
        // tells.
        const auto& mapping = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
        if (mapping.request != XCB_MAPPING_POINTER) keymap_.reset();
        return;
    }
    if (!xkb_ || type != eventBase_) return;
    const auto& header = reinterpret_cast<const XkbEventHeader&>(event);
    if (header.xkbType == XCB_XKB_MAP_NOTIFY || header.xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY)
        keymap_.reset();
}

void Keyboard::type(std::span<const xkb_keysym_t> keysyms) {
    if (!refresh() || !readState()) return;
    const std::vector<std::uint8_t> spareKeycodes = spares_.keycodes();
    // A keysym on a spare keycode's second level is typed with Shift held.
    const bool pair = keymap_->modifierKey(XCB_MOD_MASK_SHIFT) != 0;
    // A chord, or a keycode lent for `spare`, whose chord the map tells once it is bound.
    struct Stroke {
        KeyChord chord;
        xkb_keysym_t spare = XKB_KEY_NoSymbol;
    };
    std::vector<Stroke> strokes;
    std::vector<xcb_keycode_t> bindings;
    auto next = keysyms.begin();
    while (next != keysyms.end()) {
        // One batch: the strokes up to the first keysym that would need a keycode lent in it.
        const auto start = SpareKeycodes::Clock::now();
        auto bindAt = start;
        strokes.clear();
        bindings.clear();
        for (; next != keysyms.end(); ++next) {
            const xkb_keysym_t keysym = *next;
            if (keysym == XKB_KEY_NoSymbol) continue;
            if (const auto chord = chooseKey(*keymap_, keymap_->locked(), keysym, spareKeycodes)) {
                strokes.push_back({*chord});
                continue;
            }
            if (!strokes.empty() && !spares_.fitsInBatch(keysym, start)) break;
            const auto loan = spares_.lend(keysym, start, pair);
            if (!loan) continue;  // no key gives it and no keycode is spare
            if (loan->bind) {
                if (std::find(bindings.begin(), bindings.end(), loan->keycode) == bindings.end())
                    bindings.push_back(loan->keycode);
                bindAt = std::max(bindAt, loan->notBefore);
            }
            strokes.push_back({KeyChord{loan->keycode}, keysym});
        }
        spares_.closeBatch();
        if (!bindings.empty()) {
            std::this_thread::sleep_until(bindAt);
            recordBindings();  // the server applies the record first: a run killed now leaves word
            for (xcb_keycode_t keycode : bindings) bind(keycode);
            // The server chooses the key types of a core binding itself: its map tells the
            // modifiers and locks that give each level.
            keymap_.reset();
            if (!refresh()) return;
        }
        for (Stroke& stroke : strokes) {
            if (stroke.spare != XKB_KEY_NoSymbol) {
                const auto chord =
                    chooseOnKey(*keymap_, keymap_->locked(), stroke.spare, stroke.chord.keycode);
                if (!chord) continue;
                stroke.chord = *chord;
            }
            strike(stroke.chord);
            connection_.flush();
        }
        const auto done = SpareKeycodes::Clock::now();
        for (const Stroke& stroke : strokes) spares_.used(std::uint8_t(stroke.chord.keycode), done);
    }
}

void Keyboard::press(std::span<const std::uint32_t> keysyms) {
    if (keysyms.empty() || !refresh() || !readState()) return;
    // Every key is found before any goes down.
    KeysDown down;
    ModMask held = 0;
    const std::uint32_t last = keysyms.back();
    const bool lastIsModifier = isModifierKeysym(last);
    for (std::size_t i = 0; i < keysyms.size(); ++i) {
        if (i + 1 == keysyms.size() && !lastIsModifier) break;
        const xkb_keycode_t keycode = keymap_->modifierKeyOf(keysyms[i]);
        if (!keycode) return;
        held |= keymap_->modifiersOf(keycode);
        down.add(xcb_keycode_t(keycode));
    }
    std::unique_ptr<XkbKeymap> otherGroup;
    if (!lastIsModifier) {
        // As if nothing were locked: the locks are lifted around the keys.
        auto chord = chooseKey(*keymap_, 0, last);
        for (xkb_layout_index_t group = 0; !chord && group < keymap_->groups(); ++group) {
            if (group == keymap_->group()) continue;
            otherGroup = keymap_->inGroup(group);
            if (otherGroup) chord = chooseKey(*otherGroup, 0, last);
        }
        if (!chord) return;
        const XkbKeymap& map = otherGroup ? *otherGroup : *keymap_;
        for (int bit = 0; bit < 8; ++bit) {
            const ModMask modifier = ModMask(1 << bit);
            if ((chord->press & modifier) && !(held & modifier))
                down.add(xcb_keycode_t(map.modifierKey(modifier)));
        }
        down.add(xcb_keycode_t(chord->keycode));
    }

    const ModMask locked = keymap_->locked();
    const xkb_layout_index_t lockedGroup = keymap_->lockedGroup();
    if (locked) lockModifiers(locked, 0);
    if (otherGroup) lockGroup(otherGroup->group());
    for (const xcb_keycode_t keycode : down.keycodes())
        fake(connection_.get(), XCB_KEY_PRESS, keycode);
    const auto keycodes = down.keycodes();
    for (auto keycode = keycodes.rbegin(); keycode != keycodes.rend(); ++keycode)
        fake(connection_.get(), XCB_KEY_RELEASE, *keycode);
    if (otherGroup) lockGroup(lockedGroup);
    if (locked) lockModifiers(locked, locked);
    connection_.flush();
}

// Reads the keymap and state when there is none, setting XKB up the first time.
bool Keyboard::refresh() {
    if (keymap_) return true;
    // libxkbcommon waits for its answers as long as they take: it asks only a server that has
    // just answered.
    if (!connection_.sync()) return false;
    if (!xkb_) {
        xcb_connection_t* const connection = connection_.get();
        if (!xkb_x11_setup_xkb_extension(
                connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &eventBase_, nullptr))
            return false;
        device_ = xkb_x11_get_core_keyboard_device_id(connection);
        if (device_ < 0) return false;
        xcb_xkb_select_events_details_t details{};
        details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
        details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
        xcb_xkb_select_events_aux(connection, xcb_xkb_device_spec_t(device_), kEvents, 0, 0,
                                  kMapParts, kMapParts, &details);
        xkb_ = true;
    }
    keymap_ = XkbKeymap::read(connection_.get(), device_);
    if (!keymap_) return false;
    adoptSpareKeycodes();
    return true;
}

// The locks and group as the server has them once it has applied every request sent before,
// the locks lifted and locked again around the last strokes included: their notifications may
// still be on the way, or only some of them, and a batch chosen in a state they left halfway
// would come out in the wrong case or group.
bool Keyboard::readState() {
    const auto state = connection_.reply<xcb_xkb_get_state_reply_t>(
        xcb_xkb_get_state(connection_.get(), xcb_xkb_device_spec_t(device_)));
    if (!state) return false;
    keymap_->update(state->baseMods, state->latchedMods, state->lockedMods, state->baseGroup,
                    state->latchedGroup, state->lockedGroup);
    return true;
}

// Checks the spare keycodes against the map just read, then tops the pool up.
void Keyboard::adoptSpareKeycodes() {
    for (xkb_keycode_t keycode = keymap_->minKeycode(); keycode <= keymap_->maxKeycode();
         ++keycode) {
        const auto bound = spares_.keysymOf(std::uint8_t(keycode));
        if (!bound) continue;
        if (keymap_->empty(keycode)) {
            spares_.unbind(std::uint8_t(keycode));  // the map was replaced under us
        } else if (*bound == XCB_NO_SYMBOL || keymap_->firstKeysym(keycode) != *bound) {
            spares_.remove(std::uint8_t(keycode));  // someone else uses it now
        }
    }
    for (xkb_keycode_t keycode = keymap_->maxKeycode();
         keycode >= keymap_->minKeycode() && !spares_.full(); --keycode)
        if (keymap_->empty(keycode)) spares_.add(std::uint8_t(keycode));
}

// Locks that would change the character are lifted around the key and locked again after it;
// the event carries the state the server has when it processes the key, so every client reads it
// the same way.
void Keyboard::strike(const KeyChord& chord) {
    if (chord.unlock) lockModifiers(chord.unlock, 0);
    for (int bit = 0; bit < 8; ++bit)
        if (chord.press & (1 << bit))
            fake(connection_.get(), XCB_KEY_PRESS, keymap_->modifierKey(ModMask(1 << bit)));
    fake(connection_.get(), XCB_KEY_PRESS, chord.keycode);
    fake(connection_.get(), XCB_KEY_RELEASE, chord.keycode);
    for (int bit = 7; bit >= 0; --bit)
        if (chord.press & (1 << bit))
            fake(connection_.get(), XCB_KEY_RELEASE, keymap_->modifierKey(ModMask(1 << bit)));
    if (chord.unlock) lockModifiers(chord.unlock, chord.unlock);
}

void Keyboard::lockModifiers(ModMask affect, ModMask locks) {
    xcb_xkb_latch_lock_state(connection_.get(), xcb_xkb_device_spec_t(device_), affect, locks, 0, 0,
                             0, 0, 0);
}

void Keyboard::lockGroup(xkb_layout_index_t group) {
    xcb_xkb_latch_lock_state(connection_.get(), xcb_xkb_device_spec_t(device_), 0, 0, 1,
                             std::uint8_t(group), 0, 0, 0);
}

void Keyboard::bind(xcb_keycode_t keycode) {
    auto levels = spares_.levelsOf(keycode);
    // A keysym alone takes both levels, so that a Shift held by someone else types it too.
    if (levels[1] == 0) levels[1] = levels[0];
    xcb_change_keyboard_mapping(connection_.get(), 1, keycode, 2, levels.data());
}

void Keyboard::recordBindings() {
    std::vector<SpareKeycodeRecord::Binding> bound;
    for (const xcb_keycode_t keycode : spares_.boundKeycodes())
        bound.emplace_back(keycode, spares_.levelsOf(keycode)[0]);
    record_.write(bound);
}

}  // namespace quillfen::x11
