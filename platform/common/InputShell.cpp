#include "platform/common/InputShell.h"

#include <array>

namespace quillfen {

void InputShell::post(const PointerEvent& event) {
    if (!takesInput()) return;
    // A motion alone reads nothing of the layer's, so the layer's news can wait.
    if (event.changed || !held_.empty()) typePending();
    if (!move(event.position, lastPosition_)) return;
    lastPosition_ = event.position;
    const std::array<std::pair<Buttons, std::uint32_t>, 2> table = {{
        {kLeftButton, buttons_.left},
        {kRightButton, buttons_.right},
    }};
    for (const auto& [button, code] : table)
        if (event.changed & button) this->button(code, (event.buttons & button) != 0);
    pointerDone(event);
}

void InputShell::post(const KeyStroke& stroke) {
    if (!takesInput()) return;
    switch (classify(stroke)) {
        case Stroke::dropped:
            return;
        case Stroke::typedNow:
            typePending();
            return typeNow(stroke);
        case Stroke::held:
            if (held_.empty()) later_([this] { typePending(); });
            held_.push_back(stroke);
            return;
    }
}

void InputShell::post(const Shortcut& shortcut) {
    if (!takesInput() || !takes(shortcut)) return;
    typePending();
    press(shortcut);
}

void InputShell::post(const ScrollEvent& event) {
    if (!takesInput()) return;
    typePending();
    scroll(scroll_.clicks(event.delta));
}

void InputShell::typePending() {
    typeHeld(held_);
    held_.clear();
}

}  // namespace quillfen
