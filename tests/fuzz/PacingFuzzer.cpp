// The capture loop's pacing decision over any clock reading: a frame is taken only when something
// changed and it is due, never early; a due frame later on waits no longer than it must; a still
// screen sleeps without limit unless the pointer has to be polled, and then no faster than the
// floor allows.
//
// Input: groups of 11 bytes: flags, then the time until the next frame is due and the frame
// interval, each big-endian in microseconds (due: signed, within an hour; interval: 1 us to 10 s).
#include <chrono>
#include <cstdint>

#include "platform/x11/Pacing.h"
#include "tests/fuzz/Invariant.h"

namespace {

using namespace quillfen::x11;
using quillfen::kRetryDelay;
using quillfen::fuzz::check;
using std::chrono::microseconds;
using std::chrono::milliseconds;

std::int64_t bigEndian(const std::uint8_t* bytes, int count) {
    std::int64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::int64_t kHour = 3'600'000'000;
    for (std::size_t at = 0; at + 11 <= size; at += 11) {
        const bool changed = data[at] & 1, pollsPointer = data[at] & 2;
        const microseconds untilDue(bigEndian(data + at + 1, 5) % (2 * kHour) - kHour);
        const microseconds interval(bigEndian(data + at + 6, 5) % 10'000'000 + 1);

        const Pace pace = paceFor(changed, untilDue, pollsPointer, interval);
        const milliseconds wait(pace.waitMs);
        check(pace.captureNow == (changed && untilDue <= microseconds::zero()),
              "a frame exactly when something changed and it is due");
        if (pace.captureNow) continue;
        if (changed) {
            check(pace.waitMs >= 0 && wait >= untilDue && wait - untilDue < milliseconds(1),
                  "a due frame waits until then and no longer");
            check(!pace.watchServer && !pace.lookAtPointer, "nothing else wakes a due frame");
        } else if (pollsPointer) {
            check(pace.lookAtPointer && wait >= kPointerPollFloor && wait >= interval,
                  "the pointer is polled no faster than the floor or the frame rate");
        } else {
            check(pace.waitMs == -1 && pace.watchServer && !pace.lookAtPointer,
                  "a still screen sleeps until the server reports a change");
        }
        const auto pause = pauseAfter(data[at] & 4, interval);
        check(pause >= interval && pause <= std::max(PaceClock::duration(interval), kRetryDelay),
              "the next frame comes one interval later, or after the retry delay");
    }
    return 0;
}
