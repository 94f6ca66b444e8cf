// When the capture thread takes the next frame and how long it may sleep until then: a busy
// screen wakes it once per frame interval, not once per drawing, and a still one not at all.
#pragma once

#include <algorithm>
#include <chrono>

#include "platform/common/StreamLimits.h"

namespace quillfen::x11 {

using PaceClock = std::chrono::steady_clock;

// How often to look at the pointer when the server cannot report its moves.
inline constexpr PaceClock::duration kPointerPollFloor = std::chrono::milliseconds(50);

// Drawing comes in bursts: a terminal draws a typed character and then its cursor a fraction of a
// millisecond apart. A frame taken after a still moment waits this long after the burst's first
// change, so that the burst lands in one frame rather than two a frame interval apart.
inline constexpr PaceClock::duration kSettle = std::chrono::milliseconds(1);

struct Pace {
    bool captureNow = false;
    // Otherwise: wait up to waitMs (-1: without limit) for a stop, and for the server's events
    // when watchServer; a wait that runs out with lookAtPointer set counts as a pointer move.
    int waitMs = -1;
    bool watchServer = true;
    bool lookAtPointer = false;
    bool operator==(const Pace&) const = default;
};

// `changed`: something changed since the last frame; `untilDue`: the time left before the next
// frame may be taken; `pollsPointer`: the pointer is drawn and its moves are not reported.
inline Pace paceFor(bool changed, PaceClock::duration untilDue, bool pollsPointer,
                    PaceClock::duration interval) {
    const auto milliseconds = [](PaceClock::duration duration) {
        return int(std::chrono::ceil<std::chrono::milliseconds>(duration).count());
    };
    if (changed && untilDue <= PaceClock::duration::zero()) return {.captureNow = true};
    // A frame already due later needs nothing from the server until then.
    if (changed) return {.waitMs = milliseconds(untilDue), .watchServer = false};
    if (pollsPointer)
        return {.waitMs = milliseconds(std::max(interval, kPointerPollFloor)),
                .lookAtPointer = true};
    return {};
}

// When the next frame may be taken: `due`, and not before the burst that began with the first
// change it will show has settled.
inline PaceClock::time_point frameDue(PaceClock::time_point due,
                                      PaceClock::time_point firstChange) {
    return std::max(due, firstChange + kSettle);
}

// The time from one frame to the next: the interval, or longer when the frame could not be taken.
inline PaceClock::duration pauseAfter(bool sent, PaceClock::duration interval) {
    return sent ? interval : std::max(interval, kRetryDelay);
}

}  // namespace quillfen::x11
