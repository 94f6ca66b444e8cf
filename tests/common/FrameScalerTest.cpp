// Frames made from whole pictures as the Wayland layers make them: the damage reported compared
// with the picture before, what really changed made again once scaled, in the slot of the frame
// before or in another. A frame made from what changed is the frame the whole picture makes, and
// names every band and column that differs from the frame before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/FrameScaler.h"
#include "platform/common/PictureChanges.h"
#include "platform/common/ScaleClip.h"
#include "tests/support/GuardedPixels.h"

namespace quillfen {
namespace {

// A BGRA picture of one colour per quadrant (0xRRGGBB: top left, top right, bottom left, bottom
// right) that a test may paint on, held top down or bottom up.
struct Canvas {
    Canvas(int width, int height, const std::uint32_t (&colours)[4], bool bottomUp = false)
        : width(width), height(height), bottomUp(bottomUp), bytes(std::size_t(width) * height * 4) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                paint(x, y, 1, 1, colours[(x >= width / 2) + 2 * (y >= height / 2)]);
    }
    void paint(int left, int top, int columns, int rows, std::uint32_t rgb) {
        for (int y = top; y < top + rows; ++y)
            for (int x = left; x < left + columns; ++x) {
                const int stored = bottomUp ? height - 1 - y : y;
                std::uint8_t* pixel = &bytes[(std::size_t(stored) * width + x) * 4];
                pixel[0] = rgb & 0xff;
                pixel[1] = rgb >> 8 & 0xff;
                pixel[2] = rgb >> 16 & 0xff;
                pixel[3] = 0xff;
            }
    }
    Picture picture() const {
        if (!bottomUp) return {bytes.data(), width, height, width * 4};
        return {bytes.data() + std::size_t(height - 1) * width * 4, width, height, -width * 4};
    }
    int width, height;
    bool bottomUp;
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

std::vector<std::uint8_t> pixelsOf(const Frame& frame) {
    return {frame.pixels, frame.pixels + std::size_t(frame.stride) * frame.height};
}

// The columns in which row `y` of two frames differ, or none.
std::optional<ColumnSpan> differingColumns(const Frame& a, const std::vector<std::uint8_t>& b,
                                           int y) {
    std::optional<ColumnSpan> span;
    for (int x = 0; x < a.width; ++x) {
        const std::size_t at = std::size_t(y) * a.stride + std::size_t(x) * 4;
        if (std::memcmp(a.pixels + at, b.data() + at, 4) == 0) continue;
        if (!span) span = ColumnSpan{std::uint16_t(x), std::uint16_t(x + 1)};
        span->right = std::uint16_t(x + 1);
    }
    return span;
}

// What a layer holds: the picture the frame before was made from, and the scaler.
struct Maker {
    Maker(int width, int height) : changes(width, height), scaler(width, height) {}
    // The first frame, all of the picture.
    bool first(const Picture& picture, FrameSlot& slot) {
        changes.takeWhole(picture);
        return next(picture, slot, nullptr);
    }
    // The next, from what `changes` took.
    bool next(const Picture& picture, FrameSlot& slot, const FrameSlot* previous) {
        const bool made = scaler.write(picture, changes.toRedo(), slot, previous);
        changes.clear();
        return made;
    }
    PictureChanges changes;
    FrameScaler scaler;
};

constexpr std::uint32_t kColours[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
constexpr std::uint32_t kYellow = 0xffff00;

TEST(FrameScalerTest, TheFirstFrameIsThePictureScaledWhole) {
    const struct {
        const char* name;
        int pictureWidth, pictureHeight, frameWidth, frameHeight;
        bool bottomUp;
    } cases[] = {
        {"down", 1600, 1000, 1280, 800, false},
        {"down, rows bottom up", 1600, 1000, 1280, 800, true},
        {"the same size", 640, 480, 640, 480, false},
        {"up, a short last band", 320, 240, 500, 250, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Canvas canvas(c.pictureWidth, c.pictureHeight, kColours, c.bottomUp);
        Maker maker(c.frameWidth, c.frameHeight);
        FrameSlot slot;
        ASSERT_TRUE(maker.first(canvas.picture(), slot));
        const Frame& frame = slot.frame;
        EXPECT_EQ(frame.width, c.frameWidth);
        EXPECT_EQ(frame.height, c.frameHeight);
        EXPECT_EQ(int(frame.changed.count()), (c.frameHeight + kBandRows - 1) / kBandRows);
        EXPECT_EQ(frame.changedColumns, nullptr);
        const int left = c.frameWidth / 4, right = 3 * c.frameWidth / 4;
        const int top = c.frameHeight / 4, bottom = 3 * c.frameHeight / 4;
        EXPECT_TRUE(near(rgbAt(frame, left, top), kColours[0]))
            << std::hex << rgbAt(frame, left, top);
        EXPECT_TRUE(near(rgbAt(frame, right, top), kColours[1]));
        EXPECT_TRUE(near(rgbAt(frame, left, bottom), kColours[2]));
        EXPECT_TRUE(near(rgbAt(frame, right, bottom), kColours[3]));
    }
}

// A change painted on the picture the first frame was made from, and what the compositor says.
struct Change {
    const char* name;
    int pictureWidth, pictureHeight;  // the frame is 640 x 480
    Area painted;                     // in yellow
    std::vector<Area> reported;
    Bands bands;         // that the next frame names
    ColumnSpan columns;  // of each of them
};

// clang-format off
const Change kChanges[] = {
    {"nothing reported", 640, 480, {100, 100, 1, 1}, {}, {}, {}},
    {"reported, nothing changed", 640, 480, {}, {{0, 0, 640, 480}}, {}, {}},
    {"one pixel", 640, 480, {100, 100, 1, 1}, {{0, 0, 640, 480}}, bandsOf({6}), {97, 104}},
    {"across a band's edge", 640, 480, {0, 15, 10, 2}, {{0, 10, 640, 20}},
        bandsOf({0, 1}), {0, 13}},
    {"the first pixel", 640, 480, {0, 0, 1, 1}, {{0, 0, 1, 1}}, bandsOf({0}), {0, 4}},
    {"halved", 1280, 960, {200, 200, 4, 4}, {{0, 0, 1280, 960}}, bandsOf({6}), {98, 104}},
    {"halved, the last pixels", 1280, 960, {1270, 950, 10, 10}, {{1200, 900, 80, 60}},
        bandsOf({29}), {633, 640}},
    {"doubled", 320, 240, {10, 10, 1, 1}, {{0, 0, 320, 240}}, bandsOf({1}), {16, 26}},
    {"two reported, one changed", 640, 480, {100, 100, 1, 1}, {{100, 100, 1, 1}, {300, 300, 1, 1}},
        bandsOf({6}), {97, 104}},
    {"reported past the picture", 640, 480, {639, 479, 1, 1}, {{600, 400, 100, 100}},
        bandsOf({29}), {636, 640}},
};
// clang-format on

TEST(FrameScalerTest, AFrameRemakesWhatReallyChangedOnceScaled) {
    for (const Change& c : kChanges) {
        for (const bool bottomUp : {false, true}) {
            for (const bool sameSlot : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (bottomUp ? ", rows bottom up" : "") +
                             (sameSlot ? ", in the same slot" : ", in another slot"));
                Canvas canvas(c.pictureWidth, c.pictureHeight, kColours, bottomUp);
                Maker maker(640, 480);
                FrameSlot first, second;
                ASSERT_TRUE(maker.first(canvas.picture(), first));
                const std::vector<std::uint8_t> before = pixelsOf(first.frame);

                canvas.paint(c.painted.x, c.painted.y, c.painted.width, c.painted.height, kYellow);
                for (const Area& area : c.reported) maker.changes.take(canvas.picture(), area);
                EXPECT_EQ(maker.changes.any(), c.bands.any());
                FrameSlot& slot = sameSlot ? first : second;
                ASSERT_TRUE(maker.next(canvas.picture(), slot, &first));
                const Frame& frame = slot.frame;
                EXPECT_EQ(frame.changed, c.bands);
                ASSERT_NE(frame.changedColumns, nullptr);
                if (c.reported.empty()) {
                    // Nothing was said to change: the frame stays the one before.
                    EXPECT_EQ(pixelsOf(frame), before);
                    continue;
                }
                for (std::size_t band = 0; band < c.bands.size(); ++band)
                    if (c.bands.test(band)) {
                        EXPECT_EQ((*frame.changedColumns)[band], c.columns) << band;
                    }

                // The frame is the one the whole picture makes, where it changed and elsewhere.
                FrameSlot whole;
                ASSERT_TRUE(maker.scaler.write(canvas.picture(), nullptr, whole, nullptr));
                EXPECT_EQ(pixelsOf(frame), pixelsOf(whole.frame));
                // What differs from the frame before lies in the bands and columns named.
                for (int y = 0; y < frame.height; ++y) {
                    const auto differs = differingColumns(frame, before, y);
                    if (!differs) continue;
                    const auto band = std::size_t(y / kBandRows);
                    ASSERT_TRUE(frame.changed.test(band)) << "row " << y;
                    EXPECT_LE((*frame.changedColumns)[band].left, differs->left) << "row " << y;
                    EXPECT_GE((*frame.changedColumns)[band].right, differs->right) << "row " << y;
                }
            }
        }
    }
}

TEST(FrameScalerTest, APictureNotComparedIsMadeWhole) {
    const Canvas small(320, 240, kColours), large(640, 480, kColours);
    Maker maker(320, 240);
    FrameSlot slot, fresh;
    ASSERT_TRUE(maker.first(small.picture(), slot));

    // Of another size than the picture before: nothing to compare it with.
    maker.changes.take(large.picture(), {0, 0, 1, 1});
    EXPECT_EQ(maker.changes.toRedo(), nullptr);
    maker.changes.clear();
    // A slot without a frame, though the frame before is named: there is nothing to build on.
    FrameArea oneBand;
    oneBand.mark(0, 1, 0, 1, kBandRows, 320, 240);
    ASSERT_TRUE(maker.scaler.write(small.picture(), &oneBand, fresh, &fresh));
    EXPECT_EQ(int(fresh.frame.changed.count()), 15);
    EXPECT_EQ(fresh.frame.changedColumns, nullptr);
}

// The picture kept while all of the frame is to be made again is the last one taken, so that the
// next comparison is with what the frame shows.
TEST(FrameScalerTest, ComparisonsAreWithThePictureTheFrameWasMadeFrom) {
    Canvas canvas(64, 64, kColours);
    PictureChanges changes(64, 64);
    changes.takeWhole(canvas.picture());
    canvas.paint(10, 10, 1, 1, kYellow);
    // This picture is the frame made, whatever the compositor says of it.
    changes.take(canvas.picture(), {0, 0, 1, 1});
    EXPECT_EQ(changes.toRedo(), nullptr);
    changes.clear();

    canvas.paint(10, 10, 1, 1, kColours[0]);  // as it was first
    changes.take(canvas.picture(), {0, 0, 64, 64});
    ASSERT_NE(changes.toRedo(), nullptr);
    EXPECT_EQ(changes.toRedo()->blocks, bandsOf({0}));
}

// libyuv's filtered rows read past the picture's last row: the rows to spare after it (as the
// picture PictureChanges keeps has them) are all it reads there, whatever the last band's columns.
TEST(FrameScalerTest, TheLastBandReadsNoFurtherThanTheRowsToSpare) {
    const struct {
        int width, height, frameWidth, frameHeight;
    } cases[] = {{1920, 1080, 1280, 720},
                 {1600, 1000, 1280, 800},
                 {1366, 768, 1280, 719},
                 {1281, 721, 1280, 720},
                 {640, 480, 1280, 960}};
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + "x" + std::to_string(test.height));
        const std::size_t stride = std::size_t(test.width) * 4;
        testing::GuardedPixels memory(stride * std::size_t(test.height + kSpareSourceRows));
        ASSERT_NE(memory.data(), nullptr);
        const Picture picture{memory.data(), test.width, test.height, int(stride)};
        FrameScaler scaler(test.frameWidth, test.frameHeight);
        FrameSlot slot;
        ASSERT_TRUE(scaler.write(picture, nullptr, slot, nullptr));
        const int lastBand = (test.frameHeight - 1) / kBandRows * kBandRows;
        for (int left = test.frameWidth - 1; left >= test.frameWidth - 200; --left) {
            FrameArea redo;
            redo.mark(lastBand, test.frameHeight, left, test.frameWidth, kBandRows, test.frameWidth,
                      test.frameHeight);
            ASSERT_TRUE(scaler.write(picture, &redo, slot, &slot));
        }
    }
}

TEST(FrameScalerTest, UnreadablePicturesMakeNoFrame) {
    const Canvas canvas(40, 40, kColours);
    const Picture good = canvas.picture();
    const struct {
        const char* name;
        Picture picture;
    } bad[] = {
        {"no pixels", {nullptr, 40, 40, 160}},
        {"no columns", {good.pixels, 0, 40, 160}},
        {"no rows", {good.pixels, 40, 0, 160}},
        {"rows shorter than their pixels", {good.pixels, 40, 40, 100}},
        {"the same, bottom up", {good.pixels, 40, 40, -100}},
    };
    FrameScaler scaler(20, 20);
    for (const auto& [name, picture] : bad) {
        SCOPED_TRACE(name);
        PictureChanges changes(20, 20);
        changes.takeWhole(picture);  // keeps nothing of it
        FrameSlot slot;
        EXPECT_FALSE(scaler.write(picture, changes.toRedo(), slot, nullptr));
    }
}

}  // namespace
}  // namespace quillfen
