// What every layer's input injection shares: strokes held back and typed together from a job
// handed to the layer's thread, pending keys typed before anything posted after them, the table
// from the project's buttons to the layer's codes, the wheel clicks carried between scrolls and
// the last position posted. A layer gives only its own edge: how a key, a motion, a button, a
// shortcut or a scroll reaches its system.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "platform/common/ScrollAccumulator.h"

namespace quillfen {

// The layer's codes for the left and the right button.
struct ButtonCodes {
    std::uint32_t left = 0;
    std::uint32_t right = 0;
};

// One thread only: the one whose jobs `later` runs. A layer's injector derives from it and gives
// the edge below; it keeps the seam's order: every event goes out after the strokes posted
// before it.
class InputShell {
public:
    // Runs a job once the work already queued for the thread is done.
    using Later = std::function<void(std::function<void()>)>;

    InputShell(Later later, ButtonCodes buttons) : later_(std::move(later)), buttons_(buttons) {}
    InputShell(const InputShell&) = delete;
    InputShell& operator=(const InputShell&) = delete;

    // The motion, then the changed buttons, left before right.
    void post(const PointerEvent& event);
    // A stroke the layer holds back waits for the job given to `later` with every stroke posted
    // before that job runs; the others go at once.
    void post(const KeyStroke& stroke);
    void post(const Shortcut& shortcut);
    void post(const ScrollEvent& event);

    // Types the strokes held back now, before what follows.
    void typePending();

protected:
    ~InputShell() = default;

    // Runs `job` as the held strokes' job runs: once the thread's queued work is done.
    void later(std::function<void()> job) const { later_(std::move(job)); }
    // Where the last pointer event the layer took left the pointer.
    const std::optional<Point>& lastPosition() const { return lastPosition_; }

    // What becomes of a stroke posted.
    enum class Stroke : std::uint8_t { held, typedNow, dropped };

private:
    // ---- The layer's edge, called in the order the events go out ----
    // The layer takes events now; every event posted meanwhile is dropped.
    virtual bool takesInput() = 0;
    virtual Stroke classify(const KeyStroke&) { return Stroke::held; }
    // A shortcut the layer drops goes before the strokes held back are typed.
    virtual bool takes(const Shortcut&) { return true; }
    // The strokes held back, in order. Called with none too: by the job when other events typed
    // them already, and before every event but a motion alone, so that the layer can first take
    // in what changed on its side.
    virtual void typeHeld(std::span<const KeyStroke> strokes) = 0;
    virtual void typeNow(const KeyStroke&) {}
    // False when the layer cannot take the position: the event, buttons and all, is dropped.
    // `from` is the last position taken.
    virtual bool move(Point to, const std::optional<Point>& from) = 0;
    virtual void button(std::uint32_t code, bool pressed) = 0;
    virtual void pointerDone(const PointerEvent&) {}
    virtual void press(const Shortcut& shortcut) = 0;
    // Wheel clicks, positive upwards; zero too.
    virtual void scroll(int clicks) = 0;

    const Later later_;
    const ButtonCodes buttons_;
    std::vector<KeyStroke> held_;  // in order, until typed
    ScrollAccumulator scroll_;
    std::optional<Point> lastPosition_;
};

}  // namespace quillfen
