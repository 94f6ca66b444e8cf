#include "platform/x11/Injector.h"

#include <xcb/xtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/x11/HeldInputs.h"

namespace quillfen::x11 {

namespace {

// Logical buttons: the primary (left on a right-handed map), the secondary and the wheel.
constexpr std::uint8_t kPrimaryButton = 1;
constexpr std::uint8_t kSecondaryButton = 3;
constexpr std::uint8_t kWheelUp = 4;
constexpr std::uint8_t kWheelDown = 5;

// Motions waiting for their write, at most: well within xcb's own 16 KiB buffer, which xcb would
// write out itself when full, without the wait for a writable socket that guards a stopped server.
constexpr int kMaxUnwrittenMotions = 128;

// The nearest pixel, or nothing for a position no root window can hold.
std::optional<std::int16_t> toPixel(double coordinate) {
    if (!std::isfinite(coordinate)) return std::nullopt;
    const double rounded = std::round(coordinate);
    if (rounded < INT16_MIN || rounded > INT16_MAX) return std::nullopt;
    return std::int16_t(rounded);
}

}  // namespace

Injector::Injector(Connection& connection, Later later)
    : InputShell(std::move(later), {kPrimaryButton, kSecondaryButton}),
      connection_(connection),
      keyboard_(connection),
      buttons_(connection) {
    if (!connection_.ok()) return;
    xtest_ = connection_.reply<xcb_test_get_version_reply_t>(
                 xcb_test_get_version(connection_.get(), 2, 2)) != nullptr;
}

void Injector::releaseLeftovers() {
    if (!available() || leftoversReleased_) return;
    leftoversReleased_ = true;
    releaseHeldXtestInputs(connection_);
    keyboard_.reclaimSpareKeycodes();
}

Injector::~Injector() {
    if (!available()) return;
    typePending();
    // An answer comes after the server has applied every request before it: the last strokes
    // are done before the process ends.
    connection_.sync();
    takeEvents();  // the keyboard checks the map before undoing its bindings
}

bool Injector::available() const {
    return xtest_ && connection_.ok();
}

bool Injector::move(Point to, const std::optional<Point>&) {
    const auto x = toPixel(to.x);
    const auto y = toPixel(to.y);
    if (!x || !y) return false;
    // The pointer goes there first, so that a press lands where the event says.
    fake(XCB_MOTION_NOTIFY, 0, *x, *y);
    return true;
}

void Injector::button(std::uint32_t logical, bool pressed) {
    std::uint8_t& pressedAs = pressedAs_.at(logical);
    if (pressed) {
        pressedAs = buttons_.physical(std::uint8_t(logical));
        fake(XCB_BUTTON_PRESS, pressedAs);
    } else {
        fake(XCB_BUTTON_RELEASE, pressedAs ? pressedAs : buttons_.physical(std::uint8_t(logical)));
        pressedAs = 0;
    }
}

// A motion alone reads neither map, so the connection's events can wait for the write.
void Injector::pointerDone(const PointerEvent& event) {
    if (!event.changed) return writeMotionsSoon();
    connection_.flush();
}

void Injector::press(const Shortcut& shortcut) {
    // A map changed before the shortcut is taken first; the keyboard asks the server for the
    // locks and group it lifts.
    connection_.sync();
    takeEvents();
    keyboard_.press(shortcut.keys());
}

void Injector::scroll(int clicks) {
    const std::uint8_t wheel = buttons_.physical(clicks > 0 ? kWheelUp : kWheelDown);
    for (int i = 0; i < std::abs(clicks); ++i) {
        fake(XCB_BUTTON_PRESS, wheel);
        fake(XCB_BUTTON_RELEASE, wheel);
        connection_.flush();
    }
}

std::optional<Point> Injector::pointerPosition() {
    if (!connection_.ok()) return std::nullopt;
    typePending();
    const auto pointer = connection_.reply<xcb_query_pointer_reply_t>(
        xcb_query_pointer(connection_.get(), connection_.root()));
    // On another screen the coordinates are not in this root window's space.
    if (!pointer || !pointer->same_screen) return std::nullopt;
    return Point{double(pointer->root_x), double(pointer->root_y)};
}

// A flood of motions costs one write for many: those posted in one go (the commands of one main
// queue job) share a write from a job given to `later`, or go sooner once enough wait. Any other
// write on the connection takes them along first, so the order of events stays.
void Injector::writeMotionsSoon() {
    if (++unwrittenMotions_ >= kMaxUnwrittenMotions) return writeMotions();
    if (writeScheduled_) return;
    writeScheduled_ = true;
    later([this] {
        writeScheduled_ = false;
        writeMotions();
    });
}

void Injector::writeMotions() {
    unwrittenMotions_ = 0;
    takeEvents();  // read on every write, so that they never pile up
    connection_.flush();
}

// Before the keys, and before any event that reads a map, the map as the server has it now.
void Injector::typeHeld(std::span<const KeyStroke> strokes) {
    takeEvents();
    if (strokes.empty()) return;
    for (const KeyStroke& stroke : strokes) typing_.push_back(stroke.keysym);
    keyboard_.type(typing_);
    typing_.clear();
}

// What arrives here is MappingNotify, which every client gets, the XKB events the keyboard
// selects, and the errors of requests sent without waiting for an answer.
void Injector::takeEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
        if ((event->response_type & 0x7F) == XCB_MAPPING_NOTIFY)
            buttons_.mappingChanged(*reinterpret_cast<xcb_mapping_notify_event_t*>(event));
        keyboard_.handle(*event);
        std::free(event);
    }
}

void Injector::fake(std::uint8_t type, std::uint8_t detail, std::int16_t x, std::int16_t y) {
    xcb_test_fake_input(connection_.get(), type, detail, XCB_CURRENT_TIME, connection_.root(), x, y,
                        XCB_NONE);
}

}  // namespace quillfen::x11
