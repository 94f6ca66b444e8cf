// The capture thread's pacing: when it takes a frame, how long it sleeps, and what wakes it.
#include <gtest/gtest.h>

#include "platform/x11/Pacing.h"

namespace quillfen::x11 {
namespace {

using namespace std::chrono_literals;

TEST(PacingTest, DecidesFromChangesAndTheTimeLeft) {
    constexpr auto kInterval = 125ms;
    struct Case {
        const char* what;
        bool changed;
        PaceClock::duration untilDue;
        bool pollsPointer;
        Pace expected;
    } cases[] = {
        {"change, frame due", true, 0ms, false, {.captureNow = true}},
        {"change, frame overdue", true, -5ms, true, {.captureNow = true}},
        {"change, frame due later: sleep through the server's events",
         true,
         30ms,
         false,
         {.waitMs = 30, .watchServer = false}},
        {"part of a millisecond left rounds up",
         true,
         200us,
         false,
         {.waitMs = 1, .watchServer = false}},
        {"still screen: wait for the server without limit", false, -1s, false, {}},
        {"still screen, pointer unreported: look at it each interval",
         false,
         0ms,
         true,
         {.waitMs = 125, .lookAtPointer = true}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(paceFor(test.changed, test.untilDue, test.pollsPointer, kInterval), test.expected)
            << test.what;
}

TEST(PacingTest, AFrameAfterAStillMomentWaitsForTheBurstToSettle) {
    const PaceClock::time_point now = PaceClock::now();
    // Still until now: the frame is due since long ago, the burst has just begun.
    EXPECT_EQ(frameDue(now - 1s, now), now + kSettle);
    // Busy: the changes began before the last frame, the interval decides.
    EXPECT_EQ(frameDue(now + 30ms, now - 100ms), now + 30ms);
    // The first frame: nothing to wait for.
    EXPECT_EQ(frameDue(now, PaceClock::time_point{}), now);
}

TEST(PacingTest, PointerLookAndRetryNeverComeFasterThanTheirFloors) {
    EXPECT_EQ(paceFor(false, 0ms, true, 10ms).waitMs, 50);
    EXPECT_EQ(pauseAfter(true, 125ms), 125ms);
    EXPECT_EQ(pauseAfter(false, 125ms), 125ms);
    EXPECT_EQ(pauseAfter(false, 5ms), 20ms);
    EXPECT_EQ(pauseAfter(true, 5ms), 5ms);
}

}  // namespace
}  // namespace quillfen::x11
