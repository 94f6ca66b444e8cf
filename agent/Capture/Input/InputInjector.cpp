#include "agent/Capture/Input/InputInjector.h"

#include <thread>
#include <variant>

#include "agent/Capture/Input/KeyStroke.h"

namespace quillfen {
namespace {

// The last point lies one inside the far edge; fractions pass on unrounded.
Point positionOf(const Rect& bounds, const PointerCommand& command) {
    return {bounds.x + command.x * (bounds.width - 1), bounds.y + command.y * (bounds.height - 1)};
}

}  // namespace

InputInjector::InputInjector(Platform& platform)
    : platform_(platform), mainThread_(std::this_thread::get_id()) {}

void InputInjector::input(const Command& command) {
    mainThread_.check();
    if (!platform_.inputControlAllowed()) return;  // asked every time: it can be revoked
    if (bounds_.empty()) return;                   // no capture yet

    if (const auto* pointer = std::get_if<PointerCommand>(&command)) {
        const auto held = static_cast<Buttons>(pointer->buttons);
        const auto changed = static_cast<Buttons>(buttons_ ^ pointer->buttons);
        buttons_ = pointer->buttons;
        platform_.post(PointerEvent{positionOf(bounds_, *pointer), held, changed});
    } else if (const auto* key = std::get_if<KeyCommand>(&command)) {
        if (const auto stroke = keyStrokeOf(key->keysym)) platform_.post(*stroke);
    } else if (const auto* chord = std::get_if<ChordCommand>(&command)) {
        if (const auto shortcut = shortcutOf({chord->keysyms.data(), chord->count}))
            platform_.post(*shortcut);
    } else {
        platform_.post(ScrollEvent{std::get<ScrollCommand>(command).delta});
    }
}

void InputInjector::releaseInputs() {
    mainThread_.check();
    if (buttons_ == 0) return;  // nothing to release, nothing to ask the system
    if (!platform_.inputControlAllowed()) return;
    const auto position = platform_.pointerPosition();
    if (!position) return;
    platform_.post(PointerEvent{*position, 0, static_cast<Buttons>(buttons_)});
    buttons_ = 0;
}

void InputInjector::setBounds(const Rect& bounds) {
    mainThread_.check();
    bounds_ = bounds;
}

const Rect& InputInjector::bounds() {
    mainThread_.check();
    return bounds_;
}

std::int64_t InputInjector::buttons() {
    mainThread_.check();
    return buttons_;
}

}  // namespace quillfen
