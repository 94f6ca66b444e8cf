// What every capture layer makes of a stream's configuration: whether it can be captured, how
// many frames may be with the output at once, the time from one frame to the next, and how soon
// a capture tries again after a frame it could not take.
#pragma once

#include <chrono>

#include "platform/Platform.h"

namespace quillfen {

// Frames on their way to the output at once, at most, whatever the configuration asks.
inline constexpr int kMostFramesInFlight = 8;
// How soon a capture loop tries again when no frame was free or the pixels could not be read.
inline constexpr std::chrono::steady_clock::duration kRetryDelay = std::chrono::milliseconds(20);

bool usableConfiguration(const StreamConfiguration& configuration);
// The configuration's queue depth, within 1 and kMostFramesInFlight.
int framesInFlight(const StreamConfiguration& configuration);
// The time from one frame to the next that `interval` asks for: `unset` when it names none, and
// never less than `floor`.
std::chrono::steady_clock::duration frameIntervalOf(std::chrono::nanoseconds interval,
                                                    std::chrono::steady_clock::duration unset = {},
                                                    std::chrono::steady_clock::duration floor = {});

}  // namespace quillfen
