#include <gtest/gtest.h>

#include <bitset>

#include "platform/x11/Geometry.h"

namespace quillfen::x11 {
namespace {

TEST(GeometryTest, MarkRowsMarksTheBlocksTouchedWithinTheArea) {
    const struct Case {
        const char* what;
        int top, bottom, blockRows, rows;
        const char* marked;  // the blocks, last first
    } cases[] = {
        {"inside one block", 17, 20, 16, 64, "0010"},
        {"across a boundary", 15, 17, 16, 64, "0011"},
        {"ending on a boundary", 16, 32, 16, 64, "0010"},
        {"above the area", -40, 1, 16, 64, "0001"},
        {"below the area", 60, 900, 16, 64, "1000"},
        {"past the last block", 40, 900, 16, 1000, "1100"},
        {"a short last block", 60, 62, 16, 62, "1000"},
        {"empty", 20, 20, 16, 64, "0000"},
        {"upside down", 40, 20, 16, 64, "0000"},
        {"outside the area", 70, 80, 16, 64, "0000"},
    };
    for (const Case& test : cases) {
        std::bitset<4> blocks;
        markRows(blocks, test.top, test.bottom, test.blockRows, test.rows);
        EXPECT_EQ(blocks, std::bitset<4>(test.marked)) << test.what;
    }
}

TEST(GeometryTest, IntersectionAndPlacementOfAMonitorPartlyOffTheScreen) {
    const xcb_rectangle_t screen{0, 0, 1024, 768};
    const xcb_rectangle_t monitor{400, 300, 800, 600};
    const xcb_rectangle_t visible = intersection(monitor, screen);
    EXPECT_EQ(visible, (xcb_rectangle_t{400, 300, 624, 468}));
    EXPECT_TRUE(intersects(monitor, screen));
    // At half the monitor's size: its visible part is the frame's top-left 312x234.
    EXPECT_EQ(placement(monitor, visible, 400, 300), (xcb_rectangle_t{0, 0, 312, 234}));

    const xcb_rectangle_t beside{1024, 0, 100, 100};
    EXPECT_FALSE(intersects(beside, screen));
    EXPECT_EQ(intersection(beside, screen), (xcb_rectangle_t{0, 0, 0, 0}));
}

}  // namespace
}  // namespace quillfen::x11
