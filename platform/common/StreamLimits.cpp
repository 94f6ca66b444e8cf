#include "platform/common/StreamLimits.h"

#include <algorithm>

namespace quillfen {

bool usableConfiguration(const StreamConfiguration& configuration) {
    return configuration.width > 0 && configuration.width <= kLargestFrameSide &&
           configuration.height > 0 && configuration.height <= kLargestFrameSide;
}

int framesInFlight(const StreamConfiguration& configuration) {
    return std::clamp(configuration.queueDepth, 1, kMostFramesInFlight);
}

std::chrono::steady_clock::duration frameIntervalOf(std::chrono::nanoseconds interval,
                                                    std::chrono::steady_clock::duration unset,
                                                    std::chrono::steady_clock::duration floor) {
    if (interval <= std::chrono::nanoseconds::zero()) return unset;
    return std::max(floor,
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval));
}

}  // namespace quillfen
