// The size of the frames the agent streams: at most 1280 pixels wide, the display's aspect kept.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

namespace quillfen {

inline constexpr std::int64_t kMaxStreamWidth = 1280;

constexpr int streamWidth(std::int64_t displayWidth) {
    return static_cast<int>(std::min(displayWidth, kMaxStreamWidth));
}

// The integer part of height x width / displayWidth, in double precision; at least 2. A display
// without a positive width gives no finite quotient, and converting that to int is undefined.
constexpr int streamHeight(std::int64_t displayWidth, std::int64_t displayHeight, int width) {
    const double height =
        static_cast<double>(displayHeight) * width / static_cast<double>(displayWidth);
    if (!(height >= 2)) return 2;  // NaN included
    return height < INT_MAX ? static_cast<int>(height) : INT_MAX;
}

}  // namespace quillfen
