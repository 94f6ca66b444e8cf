// The encoder's files: whole, or made of the last frame with only the changed bands encoded
// again, byte for byte the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "agent/Capture/Encoding/JpegEncoder.h"
#include "tests/support/DecodedFrame.h"

namespace quillfen {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kHeadroom = 5;

// A picture of noise and edges, the hardest for the coder, with `padding` bytes after each row.
class Picture {
public:
    Picture(int width, int height, unsigned seed, int padding = 4)
        : width_(width), height_(height), stride_(width * 4 + padding) {
        pixels_.resize(std::size_t(stride_) * std::size_t(height));
        std::mt19937 random(seed);
        for (auto& byte : pixels_) byte = std::uint8_t(random());
    }
    // Paints columns [left, right) of rows [top, bottom) anew; every column when `right` is 0.
    void repaint(int top, int bottom, unsigned seed, int left = 0, int right = 0) {
        if (right == 0) right = width_;
        std::mt19937 random(seed);
        for (int row = top; row < bottom; ++row)
            for (int x = left * 4; x < right * 4; ++x)
                pixels_[std::size_t(row) * std::size_t(stride_) + std::size_t(x)] =
                    std::uint8_t(random());
    }
    // Paints rows [top, bottom) one grey, which codes to far fewer bytes than noise.
    void flatten(int top, int bottom) {
        for (int row = top; row < bottom; ++row)
            std::fill_n(&pixels_[std::size_t(row) * std::size_t(stride_)], width_ * 4, 0x80);
    }
    Frame frame(const Bands& changed, const BandColumns* columns = nullptr) const {
        return {pixels_.data(), width_, height_, stride_, changed, columns};
    }

private:
    int width_, height_, stride_;
    Bytes pixels_;
};

Bytes fileOf(std::span<const std::uint8_t> encoded) {
    EXPECT_GT(encoded.size(), kHeadroom);
    return {encoded.begin() + kHeadroom, encoded.end()};
}

Bytes wholeEncode(const Frame& frame) {
    JpegEncoder encoder(kHeadroom);
    return fileOf(encoder.encode(frame));
}

Bands bandsOf(std::initializer_list<int> bands) {
    Bands set;
    for (int band : bands) set.set(std::size_t(band));
    return set;
}

TEST(JpegEncoderTest, OnlyTheChangedBandsEncodedGiveTheWholeEncodesBytes) {
    // Columns [left, right) of a band painted anew in the second frame; the whole band when
    // `right` is 0. Cases with columns name them to the encoder.
    struct Area {
        int band, left = 0, right = 0;
    };
    struct Case {
        const char* name;
        int width, height;
        std::vector<Area> changed;
    };
    const std::vector<Case> cases = {
        {"the top band", 1280, 720, {{0}}},
        {"the bottom band", 1280, 720, {{44}}},
        {"a partial last band", 1366, 770, {{48}}},  // 770 = 48 x 16 + 2
        {"scattered bands", 1918, 1078, {{0}, {3}, {4}, {9}, {40}, {67}}},
        {"more than eight, restart numbers wrap",
         640,
         480,
         {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}, {11}}},
        {"every band", 333, 47, {{0}, {1}, {2}}},
        {"no band", 1280, 720, {}},
        {"one band only in all", 17, 9, {{0}}},
        {"one character", 1280, 720, {{20, 600, 606}, {21, 600, 606}}},
        {"far apart in one band", 1280, 720, {{20, 10, 20}, {20, 1200, 1210}}},
        {"other columns in other bands", 1280, 720, {{3, 0, 40}, {30, 1000, 1100}}},
        {"the partial right edge and the short last band",
         1366,
         770,
         {{10, 1340, 1366}, {48, 1350, 1366}}},
        {"the left edge of a short last band", 1918, 1078, {{2, 0, 5}, {67, 0, 5}}},
        {"a band wholly and a few columns", 1100, 300, {{5}, {9, 500, 501}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Picture picture(test.width, test.height, 1);
        JpegEncoder encoder(kHeadroom);
        ASSERT_FALSE(encoder.encode(picture.frame(Bands().set())).empty());

        Bands changed;
        BandColumns columns;
        bool namesColumns = false;
        for (const Area& area : test.changed) {
            const int top = area.band * 16, bottom = std::min(top + 16, test.height);
            picture.repaint(top, bottom, 100 + unsigned(area.band), area.left, area.right);
            const int right = area.right ? area.right : test.width;
            ColumnSpan& span = columns[std::size_t(area.band)];
            span = changed.test(std::size_t(area.band))
                       ? ColumnSpan{std::min<std::uint16_t>(span.left, area.left),
                                    std::max<std::uint16_t>(span.right, right)}
                       : ColumnSpan{std::uint16_t(area.left), std::uint16_t(right)};
            changed.set(std::size_t(area.band));
            namesColumns |= area.right != 0;
        }
        const Frame second = picture.frame(changed, namesColumns ? &columns : nullptr);
        const Bytes spliced = fileOf(encoder.encode(second));
        EXPECT_EQ(spliced, wholeEncode(second));
        const auto decoded = testing::decodeJpeg(spliced);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, test.width);
        EXPECT_EQ(decoded->height, test.height);
    }
}

// Each frame is made from the one before: segments that grow and shrink in one frame move the
// bytes between them both ways.
TEST(JpegEncoderTest, FramesMadeOneFromTheOtherStayTheWholeEncodesBytes) {
    Picture picture(1280, 720, 7);
    picture.flatten(0, 360);
    JpegEncoder encoder(kHeadroom);
    ASSERT_FALSE(encoder.encode(picture.frame(Bands().set())).empty());
    struct Step {
        std::vector<int> noisy, flat;  // bands painted with noise, bands painted grey
    };
    const std::vector<Step> steps = {
        {{2}, {30}}, {{30, 31}, {2}}, {{5, 40}, {25}}, {{}, {5, 31, 40}}, {{0, 44}, {1, 43}}};
    unsigned seed = 50;
    for (std::size_t at = 0; at < steps.size(); ++at) {
        const Step& step = steps[at];
        Bands changed;
        for (int band : step.noisy) picture.repaint(band * 16, band * 16 + 16, ++seed);
        for (int band : step.flat) picture.flatten(band * 16, band * 16 + 16);
        for (int band : step.noisy) changed.set(std::size_t(band));
        for (int band : step.flat) changed.set(std::size_t(band));
        const Frame frame = picture.frame(changed);
        const Bytes spliced = fileOf(encoder.encode(frame));
        EXPECT_EQ(spliced, wholeEncode(frame)) << "step " << at;
    }
}

// Frames of whole blocks have their segments coded as tiles of one long image, which starts
// again when full (a few thousand tiles); a change in a short last band goes the other way. Both
// in turn, in one encoder, over more tiles than one image holds.
TEST(JpegEncoderTest, SegmentsCodedEitherWayStayTheWholeEncodesBytes) {
    constexpr int kBands = 49;  // 776 = 48 x 16 + 8
    Picture picture(1280, 776, 3);
    JpegEncoder encoder(kHeadroom);
    ASSERT_FALSE(encoder.encode(picture.frame(Bands().set())).empty());
    for (int step = 0; step < 15; ++step) {
        Bands changed;
        if (step % 3 == 2) {
            changed.set(kBands - 1).set(std::size_t(step));
        } else {
            for (int band = 0; band < kBands - 1; ++band) changed.set(std::size_t(band));
            changed.reset(std::size_t(step));
        }
        for (int band = 0; band < kBands; ++band)
            if (changed.test(std::size_t(band)))
                picture.repaint(band * 16, std::min(band * 16 + 16, 776), unsigned(step * 100 + band));
        const Frame frame = picture.frame(changed);
        const Bytes spliced = fileOf(encoder.encode(frame));
        ASSERT_EQ(spliced, wholeEncode(frame)) << "step " << step;
    }
}

TEST(JpegEncoderTest, WholeAgainAfterASizeChangeOrAFailure) {
    JpegEncoder encoder(kHeadroom);
    Picture small(64, 48, 1), large(96, 64, 2);
    ASSERT_FALSE(encoder.encode(small.frame(Bands().set())).empty());
    // Another size: the bands named are not all that differ.
    EXPECT_EQ(fileOf(encoder.encode(large.frame(bandsOf({1})))),
              wholeEncode(large.frame(Bands().set())));

    // A frame that cannot be encoded: the next one cannot build on it.
    const Frame broken{nullptr, 96, 64, 384, Bands().set()};
    EXPECT_TRUE(encoder.encode(broken).empty());
    large.repaint(0, 64, 3);
    EXPECT_EQ(fileOf(encoder.encode(large.frame(bandsOf({0})))),
              wholeEncode(large.frame(Bands().set())));
}

TEST(JpegEncoderTest, TheEnvironmentChangesNothing) {
    const Picture picture(200, 100, 7);
    const Bytes plain = wholeEncode(picture.frame(Bands().set()));
    const std::vector<std::pair<const char*, const char*>> settings = {
        {"TJ_OPTIMIZE", "1"},    {"TJ_ARITHMETIC", "1"}, {"TJ_RESTART", "1"},
        {"TJ_PROGRESSIVE", "1"}, {"JPEGMEM", "1"},
    };
    for (const auto& [name, value] : settings) setenv(name, value, 1);
    const Bytes underSettings = wholeEncode(picture.frame(Bands().set()));
    for (const auto& [name, value] : settings) unsetenv(name);
    EXPECT_EQ(underSettings, plain);
}

TEST(JpegEncoderTest, EveryFileIsBaselineWithRestartMarkersThatDivideEachBandEvenly) {
    struct Case {
        int width;
        int piecesPerBand;  // a row of 16 x 16 blocks cut into at most 8 blocks a piece
    };
    const std::vector<Case> cases = {
        {1280, 10},  // 80 blocks: 8 a piece
        {100, 1},    // 7 blocks: one piece
        {1366, 43},  // 86 blocks: only 2 divides them below 8
        {1100, 23},  // 69 blocks: 3 a piece
        {16, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.width);
        const Picture picture(test.width, 50, 9);  // 4 bands
        const Bytes file = wholeEncode(picture.frame(Bands().set()));
        ASSERT_GE(file.size(), 4u);
        EXPECT_EQ(file[0], 0xFF);
        EXPECT_EQ(file[1], 0xD8);
        EXPECT_EQ(file[file.size() - 2], 0xFF);
        EXPECT_EQ(file[file.size() - 1], 0xD9);
        int baseline = 0, progressive = 0, restarts = 0;
        for (std::size_t at = 0; at + 1 < file.size(); ++at) {
            if (file[at] != 0xFF) continue;
            baseline += file[at + 1] == 0xC0;
            progressive += file[at + 1] == 0xC2;
            restarts += file[at + 1] >= 0xD0 && file[at + 1] <= 0xD7;
        }
        EXPECT_EQ(baseline, 1);
        EXPECT_EQ(progressive, 0);
        EXPECT_EQ(restarts, 4 * test.piecesPerBand - 1);
    }
}

}  // namespace
}  // namespace quillfen
