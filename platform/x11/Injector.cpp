#include "platform/x11/Injector.h"

#include <xcb/xtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/x11/KeySymbols.h"

namespace quillfen::x11 {

namespace {

constexpr std::uint8_t kLeftButton = 1;
constexpr std::uint8_t kRightButton = 3;
constexpr std::uint8_t kWheelUp = 4;
constexpr std::uint8_t kWheelDown = 5;

// The nearest pixel, or nothing for a position no root window can hold.
std::optional<std::int16_t> toPixel(double coordinate) {
    if (!std::isfinite(coordinate)) return std::nullopt;
    const double rounded = std::round(coordinate);
    if (rounded < INT16_MIN || rounded > INT16_MAX) return std::nullopt;
    return std::int16_t(rounded);
}

}  // namespace

Injector::Injector(Connection& connection) : connection_(connection), keyboard_(connection.get()) {
    if (!connection_.ok()) return;
    xtest_ = connection_.reply<xcb_test_get_version_reply_t>(
                 xcb_test_get_version(connection_.get(), 2, 2)) != nullptr;
}

Injector::~Injector() {
    if (!available()) return;
    releaseHeldKey();
    // An answer comes after the server has applied every request before it: the last releases
    // are done before the process ends.
    connection_.reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(connection_.get()));
    takeEvents();  // the keyboard checks the map before undoing its bindings
}

bool Injector::available() const {
    return xtest_ && connection_.ok();
}

void Injector::post(const MouseEvent& event) {
    if (!available()) return;
    takeEvents();
    const auto x = toPixel(event.position.x);
    const auto y = toPixel(event.position.y);
    if (!x || !y) return;
    // The pointer goes there first, so that a press lands where the event says.
    fake(XCB_MOTION_NOTIFY, 0, *x, *y);
    switch (event.type) {
        case MouseEventType::leftMouseDown:
            fake(XCB_BUTTON_PRESS, kLeftButton);
            break;
        case MouseEventType::leftMouseUp:
            fake(XCB_BUTTON_RELEASE, kLeftButton);
            break;
        case MouseEventType::rightMouseDown:
            fake(XCB_BUTTON_PRESS, kRightButton);
            break;
        case MouseEventType::rightMouseUp:
            fake(XCB_BUTTON_RELEASE, kRightButton);
            break;
        default:
            break;  // moved and dragged: the motion is all
    }
    xcb_flush(connection_.get());
}

void Injector::post(const KeyEvent& event) {
    if (!available()) return;
    takeEvents();
    releaseHeldKey();  // an up event, or a down whose up never came
    if (event.down) {
        if (!event.text.empty()) {
            // All but the last character are typed whole; the last stays down until the up.
            for (char32_t codePoint : decodeUtf16(event.text)) {
                const auto stroke = keyboard_.strokeFor(keysymForCodePoint(codePoint));
                if (!stroke) continue;  // no key types it and none could be bound
                releaseHeldKey();
                press(*stroke);
            }
        } else if (const auto keysym = keysymForVirtualKey(event.virtualKey)) {
            if (const auto stroke = keyboard_.strokeFor(*keysym)) press(*stroke);
        }
    }
    xcb_flush(connection_.get());
}

void Injector::post(const ScrollEvent& event) {
    if (!available()) return;
    takeEvents();
    const int clicks = scroll_.clicks(event.delta);
    const std::uint8_t wheel = clicks > 0 ? kWheelUp : kWheelDown;
    for (int i = 0; i < std::abs(clicks); ++i) {
        fake(XCB_BUTTON_PRESS, wheel);
        fake(XCB_BUTTON_RELEASE, wheel);
    }
    xcb_flush(connection_.get());
}

std::optional<Point> Injector::pointerPosition() {
    if (!connection_.ok()) return std::nullopt;
    const auto pointer = connection_.reply<xcb_query_pointer_reply_t>(
        xcb_query_pointer(connection_.get(), connection_.root()));
    // On another screen the coordinates are not in this root window's space.
    if (!pointer || !pointer->same_screen) return std::nullopt;
    return Point{double(pointer->root_x), double(pointer->root_y)};
}

// Nothing is selected on this connection, so what arrives is MappingNotify, which every client
// gets, and the errors of requests sent without waiting for an answer.
void Injector::takeEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
        if ((event->response_type & 0x7F) == XCB_MAPPING_NOTIFY)
            keyboard_.mappingChanged(*reinterpret_cast<xcb_mapping_notify_event_t*>(event));
        std::free(event);
    }
}

void Injector::fake(std::uint8_t type, std::uint8_t detail, std::int16_t x, std::int16_t y) {
    xcb_test_fake_input(connection_.get(), type, detail, XCB_CURRENT_TIME, connection_.root(), x, y,
                        XCB_NONE);
}

void Injector::press(const KeyStroke& stroke) {
    if (stroke.shift) fake(XCB_KEY_PRESS, stroke.shift);
    fake(XCB_KEY_PRESS, stroke.keycode);
    heldKey_ = stroke;
}

void Injector::releaseHeldKey() {
    if (!heldKey_) return;
    fake(XCB_KEY_RELEASE, heldKey_->keycode);
    if (heldKey_->shift) fake(XCB_KEY_RELEASE, heldKey_->shift);
    keyboard_.strokeEnded(heldKey_->keycode);
    heldKey_.reset();
}

}  // namespace quillfen::x11
