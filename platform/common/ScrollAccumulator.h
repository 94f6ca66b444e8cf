// Pixel scroll deltas as wheel clicks, which is all an X client or a discrete wheel axis understands.
#pragma once

#include <cstdint>

namespace quillfen {

class ScrollAccumulator {
public:
    // About what one wheel click scrolls in the common X toolkits.
    static constexpr int kPixelsPerWheelClick = 50;

    // The clicks that `delta` pixels make, positive upwards. Pixels short of a click carry over
    // to the next scroll in the same direction. A scroll the other way drops them: the reversal
    // then moves as far as its own pixels say instead of first paying back the other direction's
    // leftover, and a leftover never turns into a click the user did not ask for.
    int clicks(std::int32_t delta);

private:
    std::int64_t carried_ = 0;  // pixels short of a click, with the sign of their direction
};

}  // namespace quillfen
