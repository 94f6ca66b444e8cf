// Input through the shared session's virtual devices. Mutter types a keysym only when the active
// layout has it, and drops the others while it reports success: printable ASCII and the keys that
// type nothing go as keysyms; any other character is pasted, those of the strokes posted together
// in one paste. Mutter places the pointer on a running stream only, in the recorded monitor's
// coordinates.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "platform/Platform.h"
#include "platform/common/InputShell.h"
#include "platform/gnome/SharedSession.h"
#include "platform/portable/MainQueue.h"

namespace quillfen::gnome {

// Main thread only. The posts take the loop's lock; typePending() expects it held.
class SessionInput final : private InputShell {
public:
    // Characters to paste wait for a job on `main`, which takes the loop's lock.
    SessionInput(SharedSession& shared, MainQueue& main);

    void post(const PointerEvent& event) { locked(event); }
    void post(const KeyStroke& stroke) { locked(stroke); }
    void post(const Shortcut& shortcut) { locked(shortcut); }
    void post(const ScrollEvent& event) { locked(event); }
    // Where it was last posted: Wayland tells no client where the pointer is.
    std::optional<Point> pointerPosition() const { return lastPosition(); }

    using InputShell::typePending;

private:
    template <typename Event>
    void locked(const Event& event) {
        awaitDevices();
        Loop::Locked locked(shared_.loop());
        InputShell::post(event);
    }
    void awaitDevices();

    // InputShell calls them within post(), under the lock locked() takes, all of them.
    bool takesInput() override { return true; }
    Stroke classify(const KeyStroke& stroke) override;
    void typeHeld(std::span<const KeyStroke> strokes) override;
    void typeNow(const KeyStroke& stroke) override;
    bool move(Point to, const std::optional<Point>& from) override;
    void button(std::uint32_t code, bool pressed) override;
    void press(const Shortcut& shortcut) override;
    void scroll(int clicks) override;

    // The session, to an edge above.
    Session& session() {
        shared_.loop().assertLocked();
        return shared_.session();
    }

    SharedSession& shared_;
    std::string pasted_;  // UTF-8, the held characters as they are pasted
    bool devicesSettled_ = false;
};

}  // namespace quillfen::gnome
