#include <gtest/gtest.h>

#include "platform/x11/Geometry.h"

namespace quillfen::x11 {
namespace {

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
