// Pixel deltas to wheel clicks, with the remainder carried in one direction only.
#include <gtest/gtest.h>

#include <vector>

#include "platform/common/ScrollAccumulator.h"

namespace quillfen {
namespace {

static_assert(ScrollAccumulator::kPixelsPerWheelClick == 50, "the cases below assume 50");

TEST(ScrollAccumulatorTest, ClicksForASequenceOfDeltas) {
    struct Case {
        std::vector<int> deltas;
        std::vector<int> clicks;
    };
    const Case cases[] = {
        {{100, -100}, {2, -2}},
        {{30, 30, 30, 10}, {0, 1, 0, 1}},  // 30 + 30 = one click, 10 + 30 + 10 another
        {{49, 1}, {0, 1}},
        {{-49, -1}, {0, -1}},
        {{120, 30}, {2, 1}},
        {{40, 0, 10}, {0, 0, 1}},      // no scroll keeps the remainder
        {{40, -20, -30}, {0, 0, -1}},  // a reversal drops the 40 rather than paying it back
        {{-40, 20, 30}, {0, 0, 1}},
        {{2147483647, -2147483647 - 1}, {42949672, -42949672}},
    };
    for (const Case& c : cases) {
        ScrollAccumulator accumulator;
        std::vector<int> clicks;
        for (int delta : c.deltas) clicks.push_back(accumulator.clicks(delta));
        EXPECT_EQ(clicks, c.clicks) << ::testing::PrintToString(c.deltas);
    }
}

}  // namespace
}  // namespace quillfen
