#include "platform/wlroots/VirtualInput.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "platform/portable/Process.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace quillfen::wlroots {
namespace {

constexpr std::uint32_t kKeymapFormatXkb = WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1;
// What one wheel click scrolls, in the compositor's axis units, as a mouse wheel reports it.
constexpr double kAxisPerClick = 15;

// Xwayland asks for the relative pointer of a pointer that appears some milliseconds later (3 to
// 5 measured under sway 1.7); when the pointer has gone meanwhile, wlroots 0.15 crashes. The
// devices stay at least a hundred times that, which an ending can afford.
constexpr std::chrono::milliseconds kShortestDeviceLife{500};

// A file holding `text` and its terminating NUL, which the compositor's parser reads too; -1
// when it cannot be made.
int keymapFile(const std::string& text) {
    const int fd = memfd_create("quillfen-keymap", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (!writeAll(fd, text.c_str(), text.size() + 1)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

VirtualInput::VirtualInput(Connection& connection, Later later)
    : InputShell(std::move(later), {BTN_LEFT, BTN_RIGHT}), connection_(connection) {}

bool VirtualInput::possible() const {
    return connection_.ok() && connection_.missingForInput().empty() && keymap_.ok();
}

void VirtualInput::addDevices() {
    if (added_ || !possible()) return;
    added_ = true;
    addedAt_ = std::chrono::steady_clock::now();
    pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(connection_.pointerManager(),
                                                                      connection_.seat());
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
        connection_.keyboardManager(), connection_.seat());
    // A keyboard without a keymap is a protocol error at its first key.
    if (!uploadKeymap()) {
        zwp_virtual_keyboard_v1_destroy(keyboard_);
        keyboard_ = nullptr;
    }
    // A run that was killed leaves its buttons pressed on the seat, which counts presses for all
    // its pointers together: a release from this pointer lets them go, and the window that took
    // the press gets the release. With nothing pressed the window gets a lone release.
    for (const std::uint32_t code : {BTN_LEFT, BTN_RIGHT}) button(code, false);
    // Clients learn of the new devices before the first event comes.
    connection_.sync();
}

VirtualInput::~VirtualInput() {
    if (available()) typePending();
    if (added_ && connection_.ok()) {  // with the compositor gone, nothing to wait for
        connection_.flush();           // what is typed goes now, not after the wait
        std::this_thread::sleep_until(addedAt_ + kShortestDeviceLife);
    }
    if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
    if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
    connection_.sync();
}

bool VirtualInput::available() const {
    return pointer_ && keyboard_ && connection_.ok();
}

InputShell::Stroke VirtualInput::classify(const KeyStroke& stroke) {
    return stroke.keysym == 0 ? Stroke::dropped : Stroke::held;
}

bool VirtualInput::move(Point to, const std::optional<Point>&) {
    connection_.dispatchArrived();  // the outputs as they are now
    if (!std::isfinite(to.x) || !std::isfinite(to.y)) return false;
    const Rect extent = connection_.outputs().extent();
    if (extent.empty()) return false;
    const Point origin = connection_.outputs().mainOrigin();
    const auto along = [](double at, double from, double length) {
        return std::uint32_t(std::clamp(std::round(at - from), 0.0, length - 1));
    };
    zwlr_virtual_pointer_v1_motion_absolute(
        pointer_, now(), along(to.x + origin.x, extent.x, extent.width),
        along(to.y + origin.y, extent.y, extent.height), std::uint32_t(extent.width),
        std::uint32_t(extent.height));
    zwlr_virtual_pointer_v1_frame(pointer_);
    return true;
}

void VirtualInput::pointerDone(const PointerEvent&) {
    connection_.flush();
}

void VirtualInput::press(const Shortcut& shortcut) {
    std::vector<VirtualKeymap::Key> keys;
    for (std::size_t i = 0; i < shortcut.keys().size(); ++i) {
        const std::uint32_t keysym = shortcut.keys()[i];
        auto key = keymap_.naming(keysym);
        // Meta shares Alt's modifier on the base layout, which has no key for it alone.
        if (!key && keysym == XKB_KEY_Meta_L) key = keymap_.naming(XKB_KEY_Alt_L);
        if (!key && keysym == XKB_KEY_Meta_R) key = keymap_.naming(XKB_KEY_Alt_R);
        if (!key) key = keymap_.spare(keysym);
        if (!key) return;
        keys.push_back(*key);
    }
    if (!uploadKeymap()) return;
    keymap_.closeBatch();
    for (const auto& key : keys) this->key(key.code, true);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) this->key(key->code, false);
    connection_.flush();
}

// Positive clicks go up; the vertical axis grows downwards.
void VirtualInput::scroll(int clicks) {
    const int step = clicks > 0 ? -1 : 1;
    for (int i = 0; i < std::abs(clicks); ++i) {
        zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
        zwlr_virtual_pointer_v1_axis_discrete(pointer_, now(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                              wl_fixed_from_double(step * kAxisPerClick), step);
        zwlr_virtual_pointer_v1_frame(pointer_);
    }
    connection_.flush();
}

// The held keysyms in batches: each batch's spare keys are bound by one keymap upload before
// its keys go out.
void VirtualInput::typeHeld(std::span<const KeyStroke> strokes) {
    if (strokes.empty()) return;
    const auto typeBatch = [this] {
        if (uploadKeymap())
            for (const auto& key : batch_) press(key);
        batch_.clear();
        keymap_.closeBatch();
    };
    for (const KeyStroke& stroke : strokes) {
        const std::uint32_t keysym = stroke.keysym;
        if (const auto key = keymap_.typing(keysym)) {
            batch_.push_back(*key);
            continue;
        }
        auto key = keymap_.spare(keysym);
        if (!key) {
            typeBatch();  // every spare holds a character of this batch
            key = keymap_.spare(keysym);
        }
        if (key) batch_.push_back(*key);
    }
    typeBatch();
    connection_.flush();
}

bool VirtualInput::uploadKeymap() {
    if (!keymap_.changed()) return true;
    const std::string text = keymap_.text();
    const int fd = text.empty() ? -1 : keymapFile(text);
    if (fd < 0) return false;
    zwp_virtual_keyboard_v1_keymap(keyboard_, kKeymapFormatXkb, fd, std::uint32_t(text.size() + 1));
    ::close(fd);  // sent: the compositor has its own copy of the descriptor
    return true;
}

void VirtualInput::press(VirtualKeymap::Key key) {
    const std::optional<VirtualKeymap::Key> shift =
        key.shift ? keymap_.naming(XKB_KEY_Shift_L) : std::nullopt;
    if (shift) this->key(shift->code, true);
    this->key(key.code, true);
    this->key(key.code, false);
    if (shift) this->key(shift->code, false);
}

void VirtualInput::key(std::uint32_t code, bool down) {
    zwp_virtual_keyboard_v1_key(
        keyboard_, now(), code,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    // The compositor takes the modifiers as said, not from the keys.
    if (const auto modifiers = keymap_.feed({code, false}, down))
        zwp_virtual_keyboard_v1_modifiers(keyboard_, modifiers->depressed, modifiers->latched,
                                          modifiers->locked, modifiers->group);
}

void VirtualInput::button(std::uint32_t code, bool down) {
    zwlr_virtual_pointer_v1_button(
        pointer_, now(), code,
        down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer_);
}

std::uint32_t VirtualInput::now() const {
    using namespace std::chrono;
    return std::uint32_t(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace quillfen::wlroots
