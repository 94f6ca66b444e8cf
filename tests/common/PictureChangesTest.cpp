// Which parts of a reported area really changed: runs of changed rows with their changed columns,
// the picture before brought up to date.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/common/PictureChanges.h"

namespace quillfen {
namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 30;

TEST(PictureChangesTest, RunsOfChangedRowsWithTheirChangedColumns) {
    struct Pixel {
        int x, y;
    };
    const struct {
        const char* name;
        Area reported;
        std::vector<Pixel> painted;
        std::vector<Area> changes;
    } cases[] = {
        {"nothing changed", {0, 0, kWidth, kHeight}, {}, {}},
        {"one pixel", {0, 0, kWidth, kHeight}, {{7, 9}}, {{7, 9, 1, 1}}},
        {"the first and the last pixel of the area",
         {5, 5, 10, 10},
         {{5, 5}, {14, 14}},
         {{5, 5, 1, 1}, {14, 14, 1, 1}}},
        {"rows touching: one run, its columns united",
         {0, 0, kWidth, kHeight},
         {{3, 10}, {20, 11}, {12, 12}},
         {{3, 10, 18, 3}}},
        {"a row between them unchanged: two runs",
         {0, 0, kWidth, kHeight},
         {{3, 10}, {20, 12}},
         {{3, 10, 1, 1}, {20, 12, 1, 1}}},
        {"outside the reported area: not looked at", {0, 0, 10, 10}, {{20, 20}}, {}},
        {"the last row and column of the picture",
         {0, 0, kWidth, kHeight},
         {{kWidth - 1, kHeight - 1}},
         {{kWidth - 1, kHeight - 1, 1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> before(std::size_t(kWidth) * kHeight, 0xff102030);
        std::vector<std::uint32_t> now = before;
        for (const Pixel& pixel : c.painted)
            now[std::size_t(pixel.y) * kWidth + std::size_t(pixel.x)] = 0xffffff00;
        std::vector<Area> changes;
        const auto bytes = [](std::vector<std::uint32_t>& pixels) {
            return reinterpret_cast<std::uint8_t*>(pixels.data());
        };
        constexpr auto kStride = std::ptrdiff_t(kWidth) * 4;
        const bool any = takePictureChanges(bytes(now), kStride, bytes(before), kStride, c.reported,
                                            [&](const Area& area) { changes.push_back(area); });
        EXPECT_EQ(any, !c.changes.empty());
        EXPECT_EQ(changes, c.changes);
        // What was looked at is up to date: the same area again shows nothing.
        EXPECT_FALSE(takePictureChanges(bytes(now), kStride, bytes(before), kStride, c.reported,
                                        [](const Area&) {}));
    }
}

}  // namespace
}  // namespace quillfen
