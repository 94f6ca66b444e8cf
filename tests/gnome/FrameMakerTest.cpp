// The GNOME layer's frames from PipeWire's pictures: the scaled pixels, and the bands a frame
// names as changed against the frame before, whether it is made in that frame's slot or another.
#include "platform/gnome/FrameMaker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace quillfen::gnome {
namespace {

constexpr std::uint32_t kGrey = 0xff808080;
constexpr std::uint32_t kRed = 0xffff0000;

// A picture of one colour that the test may paint on.
struct Canvas {
    Canvas(int width, int height, std::uint32_t colour)
        : width(width), height(height), pixels(std::size_t(width) * height, colour) {}
    void paint(int left, int top, int right, int bottom, std::uint32_t colour) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) pixels[std::size_t(y) * width + x] = colour;
    }
    Picture picture() const {
        return {reinterpret_cast<const std::uint8_t*>(pixels.data()), width, height, width * 4};
    }
    int width, height;
    std::vector<std::uint32_t> pixels;
};

std::uint32_t pixelOf(const Frame& frame, int x, int y) {
    std::uint32_t pixel;
    std::memcpy(&pixel, frame.pixels + std::size_t(y) * frame.stride + std::size_t(x) * 4, 4);
    return pixel;
}

Bands bandsOf(std::initializer_list<int> indices) {
    Bands bands;
    for (int index : indices) bands.set(std::size_t(index));
    return bands;
}

// A 200 x 160 picture halved to 100 x 80: five bands of 16 rows.
constexpr int kWidth = 100, kHeight = 80;

TEST(FrameMakerTest, TheFirstFrameIsTheWholePictureScaledWithEveryBandChanged) {
    Canvas canvas(200, 160, kGrey);
    canvas.paint(100, 80, 200, 160, kRed);
    FrameMaker maker(kWidth, kHeight);
    FrameSlot slot;
    ASSERT_TRUE(maker.make(canvas.picture(), {}, slot, nullptr));
    EXPECT_EQ(slot.frame.width, kWidth);
    EXPECT_EQ(slot.frame.height, kHeight);
    EXPECT_EQ(slot.frame.changed, bandsOf({0, 1, 2, 3, 4}));
    EXPECT_EQ(slot.frame.changedColumns, nullptr);
    EXPECT_EQ(pixelOf(slot.frame, 10, 10), kGrey);
    EXPECT_EQ(pixelOf(slot.frame, 90, 70), kRed);
}

// The second frame in the first one's slot (the pool hands it back) or in another slot.
struct Placement {
    const char* name;
    bool sameSlot;
};
constexpr Placement kPlacements[] = {{"in the same slot", true}, {"in another slot", false}};

struct Change {
    const char* name;
    std::vector<RowSpan> drawn;  // what the picture says; empty: anywhere
    Bands expected;
};

// A square painted at picture rows 100 to 110 (frame rows 50 to 55, band 3).
TEST(FrameMakerTest, AFrameNamesOnlyTheBandsThatDifferFromTheFrameBefore) {
    const Change changes[] = {
        {"damage named", {{100, 110}}, bandsOf({3})},
        // The compositor redraws more than changed: the comparison narrows it.
        {"no damage named", {}, bandsOf({3})},
        {"damage wider than the change", {{0, 160}}, bandsOf({3})},
    };
    for (const Placement& placement : kPlacements) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(placement.name) + ", " + change.name);
            Canvas canvas(200, 160, kGrey);
            FrameMaker maker(kWidth, kHeight);
            FrameSlot first, second;
            ASSERT_TRUE(maker.make(canvas.picture(), {}, first, nullptr));
            canvas.paint(20, 100, 40, 110, kRed);
            FrameSlot& slot = placement.sameSlot ? first : second;
            ASSERT_TRUE(maker.make(canvas.picture(), change.drawn, slot, &first));
            EXPECT_EQ(slot.frame.changed, change.expected);
            EXPECT_EQ(pixelOf(slot.frame, 15, 52), kRed);
            // The rest is the picture too, kept from the frame before.
            EXPECT_EQ(pixelOf(slot.frame, 50, 5), kGrey);
            EXPECT_EQ(pixelOf(slot.frame, 50, 75), kGrey);
        }
    }
}

TEST(FrameMakerTest, AnUnchangedPictureGivesAFrameWithNoBandChanged) {
    for (const Placement& placement : kPlacements) {
        SCOPED_TRACE(placement.name);
        Canvas canvas(200, 160, kGrey);
        FrameMaker maker(kWidth, kHeight);
        FrameSlot first, second;
        ASSERT_TRUE(maker.make(canvas.picture(), {}, first, nullptr));
        FrameSlot& slot = placement.sameSlot ? first : second;
        ASSERT_TRUE(maker.make(canvas.picture(), {}, slot, &first));
        EXPECT_TRUE(slot.frame.changed.none());
        EXPECT_EQ(pixelOf(slot.frame, 50, 40), kGrey);
    }
}

// A frame of a height that is no multiple of the band's: the last band is shorter, and a change
// there is found without reading past the frame.
TEST(FrameMakerTest, TheShortLastBandIsComparedToo) {
    Canvas canvas(50, 50, kGrey);
    FrameMaker maker(50, 50);
    FrameSlot slot;
    ASSERT_TRUE(maker.make(canvas.picture(), {}, slot, nullptr));
    EXPECT_EQ(slot.frame.changed, bandsOf({0, 1, 2, 3}));
    canvas.paint(0, 49, 50, 50, kRed);
    const RowSpan lastRow[] = {{49, 50}};
    ASSERT_TRUE(maker.make(canvas.picture(), lastRow, slot, &slot));
    EXPECT_EQ(slot.frame.changed, bandsOf({3}));
    EXPECT_EQ(pixelOf(slot.frame, 0, 49), kRed);
}

TEST(FrameMakerTest, UnusablePicturesMakeNoFrame) {
    Canvas canvas(40, 40, kGrey);
    const Picture good = canvas.picture();
    const Picture bad[] = {
        {nullptr, 40, 40, 160},
        {good.pixels, 0, 40, 160},
        {good.pixels, 40, 0, 160},
        {good.pixels, 40, 40, 100},  // rows shorter than their pixels
    };
    FrameMaker maker(20, 20);
    for (const Picture& picture : bad) {
        FrameSlot slot;
        EXPECT_FALSE(maker.make(picture, {}, slot, nullptr));
    }
}

}  // namespace
}  // namespace quillfen::gnome
