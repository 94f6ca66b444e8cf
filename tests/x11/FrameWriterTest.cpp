#include <gtest/gtest.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "platform/common/ScaleClip.h"
#include "platform/x11/FrameWriter.h"
#include "tests/support/GuardedPixels.h"

namespace quillfen::x11 {
namespace {

struct Case {
    const char* name;
    int sourceWidth, sourceHeight;
    int width, height;
    xcb_rectangle_t target;
};

std::vector<std::uint8_t> noise(std::size_t bytes) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> result(bytes);
    for (auto& byte : result) byte = std::uint8_t(random());
    return result;
}

// The frame made the plain way: black, then the whole picture scaled onto the target at once.
std::vector<std::uint8_t> reference(const Case& test, const std::uint8_t* source) {
    const int stride = test.width * 4;
    std::vector<std::uint8_t> bgra(std::size_t(stride) * test.height);
    libyuv::ARGBRect(bgra.data(), stride, 0, 0, test.width, test.height, 0xff000000);
    libyuv::ARGBScale(
        source, test.sourceWidth * 4, test.sourceWidth, test.sourceHeight,
        bgra.data() + std::size_t(test.target.y) * stride + std::size_t(test.target.x) * 4, stride,
        test.target.width, test.target.height, libyuv::kFilterBox);
    return bgra;
}

Bands bands(std::initializer_list<std::size_t> numbers) {
    Bands result;
    for (std::size_t band : numbers) result.set(band);
    return result;
}

// Gives each band only the rows it asks for, in a block of their own: a read outside them is a
// heap overflow under the address sanitizer, and a band that asks too few rows gets wrong pixels.
class RowsAsAsked final : public RowSource {
public:
    explicit RowsAsAsked(const ImageView& whole) : whole_(whole) {}
    int height() const override { return whole_.height; }
    const ImageView* rows(int top, int bottom) override {
        EXPECT_GE(top, lastTop_) << "rows asked for again";
        EXPECT_LE(0, top);
        EXPECT_LT(top, bottom);
        EXPECT_LE(bottom, whole_.height);
        lastTop_ = top;
        const auto rowBytes = std::size_t(whole_.stride);
        held_ = std::make_unique<std::uint8_t[]>(rowBytes * std::size_t(bottom - top));
        std::copy_n(whole_.pixels + rowBytes * std::size_t(top), rowBytes * (bottom - top),
                    held_.get());
        view_ = whole_;
        // Row 0's address, which lies before the block: the writer only adds back held rows.
        view_.pixels = reinterpret_cast<std::uint8_t*>(  // NOLINT(performance-no-int-to-ptr)
            reinterpret_cast<std::uintptr_t>(held_.get()) - rowBytes * std::size_t(top));
        return &view_;
    }

private:
    ImageView whole_, view_;
    std::unique_ptr<std::uint8_t[]> held_;
    int lastTop_ = 0;
};

// Made a band at a time, from the picture whole or from only the rows each band asks for: the
// frame made at once.
TEST(FrameWriterTest, BandedFrameIsByteForByteTheWholeFrameMadeAtOnce) {
    const Case cases[] = {
        {"scaled down", 301, 203, 200, 135, {0, 0, 200, 135}},
        {"1920 x 1080 to 1280 x 720", 1920, 1080, 1280, 720, {0, 0, 1280, 720}},
        {"3840 x 2160 to 1280 x 720", 3840, 2160, 1280, 720, {0, 0, 1280, 720}},
        {"1440 x 900 to 1280 x 800", 1440, 900, 1280, 800, {0, 0, 1280, 800}},
        {"1366 x 768 to 1280 x 720", 1366, 768, 1280, 720, {0, 0, 1280, 720}},
        {"partly off screen", 150, 190, 200, 135, {100, 8, 100, 127}},
        {"scaled up", 64, 40, 130, 81, {0, 0, 130, 81}},
        {"same size", 201, 33, 201, 33, {0, 0, 201, 33}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto source = noise(std::size_t(test.sourceWidth) * test.sourceHeight * 4);
        const std::vector<std::uint8_t> expected = reference(test, source.data());
        const ImageView picture{source.data(), test.sourceWidth, test.sourceHeight,
                                test.sourceWidth * 4};
        WholeImage whole(picture);
        RowsAsAsked asked(picture);
        for (RowSource* rows : {static_cast<RowSource*>(&whole), static_cast<RowSource*>(&asked)}) {
            FrameWriter writer(test.width, test.height);
            FrameSlot slot;
            ASSERT_TRUE(writer.write(*rows, test.target, nullptr, slot));
            const Frame& frame = slot.frame;
            ASSERT_EQ(frame.width, test.width);
            ASSERT_EQ(frame.height, test.height);
            ASSERT_EQ(frame.stride, test.width * 4);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame.pixels));
            EXPECT_EQ(frame.changed, everyBand(test.height));
            EXPECT_EQ(frame.changed.count(), std::size_t(test.height + kBandRows - 1) / kBandRows);
        }
    }
}

TEST(FrameWriterTest, RowsMadeAgainBringTheFrameUpToDateAndAreTheBandsNamedChanged) {
    const Case test{"scaled down", 301, 203, 200, 135, {0, 0, 200, 135}};
    auto source = noise(std::size_t(test.sourceWidth) * test.sourceHeight * 4);
    FrameWriter writer(test.width, test.height);
    FrameSlot slot;
    WholeImage view({source.data(), test.sourceWidth, test.sourceHeight, test.sourceWidth * 4});
    writer.write(view, test.target, nullptr, slot);

    // Source rows 60 to 80 change: frame rows 40 to 53, with a margin for the filter.
    for (int row = 60; row < 80; ++row)
        std::fill_n(source.begin() + std::ptrdiff_t(row) * test.sourceWidth * 4,
                    test.sourceWidth * 4, std::uint8_t(row));
    writer.redoRows(36, 58);
    writer.write(view, test.target, nullptr, slot, /*whole=*/false);
    const std::vector<std::uint8_t> expected = reference(test, source.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), slot.frame.pixels));
    EXPECT_EQ(slot.frame.changed, bands({2, 3}));

    // Unmarked rows are left as they were, even when the source says otherwise.
    std::fill(source.begin(), source.end(), std::uint8_t(0));
    writer.redoRows(0, 2);
    writer.write(view, test.target, nullptr, slot, /*whole=*/false);
    EXPECT_EQ(slot.frame.changed, bands({0}));
    const std::ptrdiff_t band = std::ptrdiff_t(test.width) * 4 * kBandRows;
    EXPECT_TRUE(std::equal(expected.begin() + band, expected.end(), slot.frame.pixels + band));
    EXPECT_FALSE(std::equal(expected.begin(), expected.begin() + band, slot.frame.pixels));

    // Part of a band: only its columns are made again, and named.
    for (int row = 100; row < 104; ++row)
        std::fill_n(source.begin() + (std::ptrdiff_t(row) * test.sourceWidth + 150) * 4, 30 * 4,
                    std::uint8_t(7));
    const std::vector<std::uint8_t> painted = reference(test, source.data());
    writer.redoArea(64, 72, 96, 123);  // source rows 100 to 104, columns 150 to 180, and margins
    writer.write(view, test.target, nullptr, slot, /*whole=*/false);
    EXPECT_EQ(slot.frame.changed, bands({4}));
    ASSERT_NE(slot.frame.changedColumns, nullptr);
    EXPECT_EQ((*slot.frame.changedColumns)[4], (ColumnSpan{96, 123}));
    const auto row = [&](const std::uint8_t* pixels, int y) {
        return std::vector<std::uint8_t>(pixels + std::ptrdiff_t(y) * test.width * 4,
                                         pixels + std::ptrdiff_t(y + 1) * test.width * 4);
    };
    for (int y = 64; y < 80; ++y) {
        std::vector<std::uint8_t> expectedRow = row(expected.data(), y);
        const std::vector<std::uint8_t> paintedRow = row(painted.data(), y);
        const std::ptrdiff_t left = std::ptrdiff_t{96} * 4, right = std::ptrdiff_t{123} * 4;
        std::copy(paintedRow.begin() + left, paintedRow.begin() + right,
                  expectedRow.begin() + left);
        EXPECT_EQ(row(slot.frame.pixels, y), expectedRow) << "row " << y;
    }

    // Nothing marked: nothing made again, nothing named.
    writer.write(view, test.target, nullptr, slot, /*whole=*/false);
    EXPECT_TRUE(slot.frame.changed.none());
}

// libyuv's filtered rows read past the captured area's last row: the rows to spare after it (as
// the shared memory and the strips have them) are all it reads there, whatever the columns.
TEST(FrameWriterTest, TheLastBandReadsNoFurtherThanTheRowsToSpare) {
    const Case test{"scaled down", 1920, 1080, 1280, 720, {0, 0, 1280, 720}};
    const std::size_t stride = std::size_t(test.sourceWidth) * 4;
    testing::GuardedPixels memory(stride * std::size_t(test.sourceHeight + kSpareSourceRows));
    ASSERT_NE(memory.data(), nullptr);
    WholeImage view({memory.data(), test.sourceWidth, test.sourceHeight, int(stride)});
    FrameWriter writer(test.width, test.height);
    FrameSlot slot;
    ASSERT_TRUE(writer.write(view, test.target, nullptr, slot));
    const int lastBand = (test.height - 1) / kBandRows * kBandRows;
    for (int left = test.width - 1; left >= test.width - 200; --left) {
        writer.redoArea(lastBand, test.height, left, test.width);
        ASSERT_TRUE(writer.write(view, test.target, nullptr, slot, /*whole=*/false));
    }
}

TEST(FrameWriterTest, ASlotWithoutTheFrameBeforeGetsItWhole) {
    const Case test{"same size", 40, 20, 40, 20, {0, 0, 40, 20}};
    auto source = noise(std::size_t(test.sourceWidth) * test.sourceHeight * 4);
    FrameWriter writer(test.width, test.height);
    FrameSlot slot;
    writer.redoRows(0, 1);
    WholeImage image({source.data(), 40, 20, 160});
    writer.write(image, test.target, nullptr, slot, /*whole=*/false);
    EXPECT_EQ(slot.frame.changed, bands({0, 1}));
    EXPECT_TRUE(std::equal(source.begin(), source.end(), slot.frame.pixels));
}

TEST(FrameWriterTest, NothingVisibleIsAllBlack) {
    FrameWriter writer(20, 10);
    FrameSlot slot;
    WholeImage nothing({});
    writer.write(nothing, {0, 0, 20, 10}, nullptr, slot);
    const auto* pixels = slot.frame.pixels;
    for (int i = 0; i < 20 * 10; ++i) {
        const std::uint8_t black[] = {0, 0, 0, 0xff};
        ASSERT_TRUE(std::equal(black, black + 4, pixels + std::ptrdiff_t(i) * 4)) << i;
    }
}

}  // namespace
}  // namespace quillfen::x11
