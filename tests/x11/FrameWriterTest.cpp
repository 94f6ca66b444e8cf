#include <gtest/gtest.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/x11/FrameWriter.h"

namespace quillfen::x11 {
namespace {

struct Case {
    const char* name;
    int sourceWidth, sourceHeight;
    int width, height;
    xcb_rectangle_t target;
    std::uint32_t format;
};

std::vector<std::uint8_t> noise(std::size_t bytes) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> result(bytes);
    for (auto& byte : result) byte = std::uint8_t(random());
    return result;
}

// The frame made the plain way: black, the whole picture scaled onto the target at once, then
// converted as a whole.
std::vector<std::uint8_t> reference(const Case& test, const std::uint8_t* source) {
    const int stride = test.width * 4;
    std::vector<std::uint8_t> bgra(std::size_t(stride) * test.height);
    libyuv::ARGBRect(bgra.data(), stride, 0, 0, test.width, test.height, 0xff000000);
    libyuv::ARGBScale(
        source, test.sourceWidth * 4, test.sourceWidth, test.sourceHeight,
        bgra.data() + std::size_t(test.target.y) * stride + std::size_t(test.target.x) * 4, stride,
        test.target.width, test.target.height, libyuv::kFilterBox);
    if (test.format == kPixelFormatBGRA) return bgra;
    const int chromaWidth = (test.width + 1) / 2, chromaHeight = (test.height + 1) / 2;
    const std::size_t luma = std::size_t(test.width) * test.height;
    const std::size_t chroma = std::size_t(chromaWidth) * chromaHeight;
    std::vector<std::uint8_t> planes(luma + 2 * chroma);
    libyuv::ARGBToJ420(bgra.data(), stride, planes.data(), test.width, planes.data() + luma,
                       chromaWidth, planes.data() + luma + chroma, chromaWidth, test.width,
                       test.height);
    return planes;
}

TEST(FrameWriterTest, BandedFrameIsByteForByteTheWholeFrameMadeAtOnce) {
    const Case cases[] = {
        {"scaled down", 301, 203, 200, 135, {0, 0, 200, 135}, kPixelFormatYCbCr420},
        {"partly off screen", 150, 190, 200, 135, {100, 8, 100, 127}, kPixelFormatYCbCr420},
        {"scaled up", 64, 40, 130, 81, {0, 0, 130, 81}, kPixelFormatYCbCr420},
        {"same size", 201, 33, 201, 33, {0, 0, 201, 33}, kPixelFormatYCbCr420},
        {"BGRA, partly off screen", 150, 190, 200, 135, {100, 8, 100, 127}, kPixelFormatBGRA},
        {"BGRA, scaled down", 301, 203, 200, 135, {0, 0, 200, 135}, kPixelFormatBGRA},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto source = noise(std::size_t(test.sourceWidth) * test.sourceHeight * 4);
        const std::vector<std::uint8_t> expected = reference(test, source.data());

        FrameWriter writer(test.width, test.height, test.format);
        FrameSlot slot;
        writer.write({source.data(), test.sourceWidth, test.sourceHeight, test.sourceWidth * 4},
                     test.target, nullptr, slot);
        const PixelBuffer& image = slot.image;
        ASSERT_EQ(image.format, test.format);
        ASSERT_EQ(image.width, test.width);
        ASSERT_EQ(image.height, test.height);
        const std::vector<std::uint8_t> written(image.pixels, image.pixels + expected.size());
        EXPECT_TRUE(written == expected);
        if (test.format == kPixelFormatYCbCr420) {
            const std::size_t luma = std::size_t(test.width) * test.height;
            EXPECT_EQ(image.cb, image.pixels + luma);
            EXPECT_EQ(image.cr - image.cb,
                      std::ptrdiff_t(image.chromaStride) * ((test.height + 1) / 2));
        }
    }
}

TEST(FrameWriterTest, RowsMadeAgainBringTheFrameUpToDateAndLeaveTheRestAlone) {
    for (const std::uint32_t format : {kPixelFormatYCbCr420, kPixelFormatBGRA}) {
        SCOPED_TRACE(format == kPixelFormatBGRA ? "BGRA" : "Y'CbCr 4:2:0");
        const Case test{"scaled down", 301, 203, 200, 135, {0, 0, 200, 135}, format};
        auto source = noise(std::size_t(test.sourceWidth) * test.sourceHeight * 4);
        FrameWriter writer(test.width, test.height, test.format);
        FrameSlot slot;
        const ImageView view{source.data(), test.sourceWidth, test.sourceHeight,
                             test.sourceWidth * 4};
        writer.write(view, test.target, nullptr, slot);

        // Source rows 60 to 80 change: frame rows 40 to 53, with a margin for the filter.
        for (int row = 60; row < 80; ++row)
            std::fill_n(source.begin() + std::ptrdiff_t(row) * test.sourceWidth * 4,
                        test.sourceWidth * 4, std::uint8_t(row));
        writer.redoRows(36, 58);
        writer.write(view, test.target, nullptr, slot, /*whole=*/false);
        const std::vector<std::uint8_t> expected = reference(test, source.data());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), slot.image.pixels));

        // Unmarked rows are left as they were, even when the source says otherwise.
        std::fill(source.begin(), source.end(), std::uint8_t(0));
        writer.redoRows(0, 2);
        writer.write(view, test.target, nullptr, slot, /*whole=*/false);
        const std::ptrdiff_t row = format == kPixelFormatBGRA ? test.width * 4 : test.width;
        const std::ptrdiff_t band = row * FrameWriter::kBandRows;
        EXPECT_TRUE(std::equal(expected.begin() + band, expected.begin() + row * test.height,
                               slot.image.pixels + band));
        EXPECT_FALSE(std::equal(expected.begin(), expected.begin() + band, slot.image.pixels));
    }
}

TEST(FrameWriterTest, NothingVisibleIsAllBlack) {
    FrameWriter writer(20, 10, kPixelFormatYCbCr420);
    FrameSlot slot;
    writer.write({}, {0, 0, 20, 10}, nullptr, slot);
    for (int i = 0; i < 20 * 10; ++i) ASSERT_EQ(slot.image.pixels[i], 0);
    for (int i = 0; i < 10 * 5; ++i) {
        ASSERT_EQ(slot.image.cb[i], 128);
        ASSERT_EQ(slot.image.cr[i], 128);
    }
}

}  // namespace
}  // namespace quillfen::x11
