// Input injection: commands become pointer, button, key and scroll events.
#include <nlohmann/json.hpp>
#include <variant>

#include "agent/Capture/Capture.h"
#include "agent/Capture/Command.h"
#include "agent/Capture/KeyStroke.h"

namespace quillfen {
namespace {

constexpr std::int64_t kLeftButton = 1;
constexpr std::int64_t kRightButton = 2;

// Button transitions first, left before right, then the motion that carries the held button.
void applyPointer(Platform& platform, EventSource* source, const Rect& bounds,
                  std::int64_t& buttons, const PointerCommand& command) {
    // The last point lies one inside the far edge; fractions pass on unrounded.
    const Point position{bounds.x + command.x * (bounds.width - 1),
                         bounds.y + command.y * (bounds.height - 1)};
    const std::int64_t changed = buttons ^ command.buttons;
    const bool left = command.buttons & kLeftButton;
    const bool right = command.buttons & kRightButton;
    if (changed & kLeftButton) {
        platform.post(source,
                      MouseEvent{left ? MouseEventType::leftMouseDown : MouseEventType::leftMouseUp,
                                 position, MouseButton::left});
    }
    if (changed & kRightButton) {
        platform.post(source, MouseEvent{right ? MouseEventType::rightMouseDown
                                               : MouseEventType::rightMouseUp,
                                         position, MouseButton::right});
    }
    buttons = command.buttons;

    const MouseEventType motion = left    ? MouseEventType::leftMouseDragged
                                  : right ? MouseEventType::rightMouseDragged
                                          : MouseEventType::mouseMoved;
    platform.post(source,
                  MouseEvent{motion, position, right ? MouseButton::right : MouseButton::left});
}

void applyKey(Platform& platform, EventSource* source, const KeyCommand& command) {
    const auto stroke = keyStrokeOf(command.keysym);
    if (!stroke) return;
    if (const auto* special = std::get_if<SpecialKey>(&*stroke)) {
        platform.post(source, KeyEvent{special->virtualKey, true, {}});
        platform.post(source, KeyEvent{special->virtualKey, false, {}});
        return;
    }
    // Key code 0 with the text attached: the text is what gets typed.
    const auto& text = std::get<TypedText>(*stroke).units;
    platform.post(source, KeyEvent{0, true, text});
    platform.post(source, KeyEvent{0, false, text});
}

}  // namespace

void Capture::input(const nlohmann::json& command) {
    if (!platform_.inputControlAllowed()) return;  // asked every time: it can be revoked
    if (bounds.empty()) return;                    // no capture yet
    const auto parsed = parseCommand(command);
    if (!parsed) return;

    const std::unique_ptr<EventSource> source = platform_.createEventSource();  // may be null
    if (const auto* pointer = std::get_if<PointerCommand>(&*parsed)) {
        applyPointer(platform_, source.get(), bounds, buttons, *pointer);
    } else if (const auto* key = std::get_if<KeyCommand>(&*parsed)) {
        applyKey(platform_, source.get(), *key);
    } else {
        platform_.post(source.get(), ScrollEvent{std::get<ScrollCommand>(*parsed).delta});
    }
}

void Capture::releaseInputs() {
    if (!platform_.inputControlAllowed()) return;
    const auto position = platform_.pointerPosition();
    if (!position) return;
    if (buttons & kLeftButton) {
        platform_.post(nullptr,
                       MouseEvent{MouseEventType::leftMouseUp, *position, MouseButton::left});
    }
    if (buttons & kRightButton) {
        platform_.post(nullptr,
                       MouseEvent{MouseEventType::rightMouseUp, *position, MouseButton::right});
    }
    buttons = 0;
}

}  // namespace quillfen
