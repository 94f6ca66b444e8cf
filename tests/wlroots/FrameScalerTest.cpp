// Frames made from the captured picture: the bands the compositor's damage reaches once scaled,
// whole frames where the slot does not hold the frame before, and the pixels where they belong.
#include "platform/wlroots/FrameScaler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace quillfen::wlroots {
namespace {

// A BGRA picture of one colour per quadrant (0xRRGGBB: top left, top right, bottom left, bottom
// right).
struct QuadrantPicture {
    QuadrantPicture(int width, int height, const std::uint32_t (&colours)[4])
        : width(width), height(height), bytes(std::size_t(width) * height * 4) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) paint(x, y, colours[(x >= width / 2) + 2 * (y >= height / 2)]);
    }
    void paint(int x, int y, std::uint32_t rgb) {
        std::uint8_t* pixel = &bytes[(std::size_t(y) * width + x) * 4];
        pixel[0] = rgb & 0xff;
        pixel[1] = rgb >> 8 & 0xff;
        pixel[2] = rgb >> 16 & 0xff;
        pixel[3] = 0xff;
    }
    Picture picture() const { return {bytes.data(), width, height, width * 4}; }
    Picture upsideDown() const {
        return {bytes.data() + std::size_t(height - 1) * width * 4, width, height, -width * 4};
    }
    int width, height;
    std::vector<std::uint8_t> bytes;
};

std::uint32_t rgbAt(const Frame& frame, int x, int y) {
    const std::uint8_t* pixel = frame.pixels + std::size_t(y) * frame.stride + std::size_t(x) * 4;
    return std::uint32_t(pixel[2]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[0];
}

// Within a few steps on every channel: the box filter's fixed-point sums round a little down.
bool near(std::uint32_t rgb, std::uint32_t expected) {
    for (int shift : {0, 8, 16}) {
        const int a = int(rgb >> shift & 0xff), b = int(expected >> shift & 0xff);
        if (std::abs(a - b) > 4) return false;
    }
    return true;
}

Bands bandsOf(std::initializer_list<int> bands) {
    Bands set;
    for (int band : bands) set.set(std::size_t(band));
    return set;
}

constexpr std::uint32_t kColours[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};

TEST(FrameScalerTest, TheFirstFrameIsWholeAndShowsThePictureScaled) {
    const QuadrantPicture source(1600, 1000, kColours);
    for (bool upsideDown : {false, true}) {
        FrameScaler scaler(1280, 800);
        FrameSlot slot;
        ASSERT_TRUE(scaler.write(upsideDown ? source.upsideDown() : source.picture(), slot));
        const Frame& frame = slot.frame;
        EXPECT_EQ(frame.changed.count(), 50u);  // 800 rows
        EXPECT_EQ(frame.changedColumns, nullptr);
        const std::uint32_t top = upsideDown ? 2 : 0;
        EXPECT_TRUE(near(rgbAt(frame, 320, 200), kColours[top])) << std::hex << rgbAt(frame, 320, 200);
        EXPECT_TRUE(near(rgbAt(frame, 960, 200), kColours[top + 1]));
        EXPECT_TRUE(near(rgbAt(frame, 320, 600), kColours[2 - top]));
        EXPECT_TRUE(near(rgbAt(frame, 960, 600), kColours[3 - top]));
    }
}

TEST(FrameScalerTest, DamageRemakesTheBandsAndColumnsItReachesOnceScaled) {
    const struct {
        const char* name;
        int pictureWidth, pictureHeight;
        int x, y, width, height;
        Bands bands;
        ColumnSpan columns;  // of each band
    } cases[] = {
        {"same size, one pixel", 640, 480, 100, 100, 1, 1, bandsOf({6}), {97, 104}},
        {"same size, across a band's edge", 640, 480, 0, 15, 10, 2, bandsOf({0, 1}), {0, 13}},
        {"halved", 1280, 960, 200, 200, 4, 4, bandsOf({6}), {98, 104}},
        {"halved, the last rows", 1280, 960, 1270, 950, 10, 10, bandsOf({29}), {633, 640}},
        {"doubled", 320, 240, 10, 10, 1, 1, bandsOf({1}), {16, 26}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QuadrantPicture source(c.pictureWidth, c.pictureHeight, kColours);
        FrameScaler scaler(640, 480);
        FrameSlot slot;
        ASSERT_TRUE(scaler.write(source.picture(), slot));
        scaler.damage(c.x, c.y, c.width, c.height, c.pictureWidth, c.pictureHeight);
        ASSERT_TRUE(scaler.write(source.picture(), slot));
        EXPECT_EQ(slot.frame.changed, c.bands);
        ASSERT_NE(slot.frame.changedColumns, nullptr);
        for (std::size_t band = 0; band < c.bands.size(); ++band)
            if (c.bands.test(band)) {
                EXPECT_EQ((*slot.frame.changedColumns)[band], c.columns) << band;
            }
    }
}

TEST(FrameScalerTest, WhatChangedReachesTheFrameAndAnotherSlotIsMadeWhole) {
    QuadrantPicture source(640, 480, kColours);
    FrameScaler scaler(640, 480);
    FrameSlot first, second;
    ASSERT_TRUE(scaler.write(source.picture(), first));
    for (int y = 200; y < 210; ++y)
        for (int x = 100; x < 110; ++x) source.paint(x, y, 0xffff00);
    scaler.damage(100, 200, 10, 10, 640, 480);
    ASSERT_TRUE(scaler.write(source.picture(), first));
    EXPECT_EQ(rgbAt(first.frame, 105, 205), 0xffff00u);
    EXPECT_EQ(rgbAt(first.frame, 50, 50), kColours[0]);
    EXPECT_EQ(first.frame.changed, bandsOf({12, 13}));

    // The other slot holds no frame yet: it gets all of it, the change included.
    scaler.damage(0, 0, 1, 1, 640, 480);
    ASSERT_TRUE(scaler.write(source.picture(), second));
    EXPECT_EQ(second.frame.changed.count(), 30u);
    EXPECT_EQ(second.frame.changedColumns, nullptr);
    EXPECT_EQ(rgbAt(second.frame, 105, 205), 0xffff00u);

    // Nothing damaged since: nothing made again.
    ASSERT_TRUE(scaler.write(source.picture(), second));
    EXPECT_TRUE(second.frame.changed.none());
}

}  // namespace
}  // namespace quillfen::wlroots
