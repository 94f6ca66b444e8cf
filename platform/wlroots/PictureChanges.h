// What really changed in an area the compositor reports damaged: clients often report more than
// they drew (a whole surface for one changed word), and sway reports its whole output at every
// frame while a client hides the pointer. The area is compared with the picture before, row by
// row; each run of changed rows counts with the columns from its leftmost to its rightmost
// changed pixel, and the picture before takes the changes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace quillfen::wlroots {

struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Area&) const = default;
};

// `now` and `before` are pictures of `stride` pixels a row; `area` lies within both. Calls
// `changed(Area)` for each run of changed rows, top down; returns whether there was any.
template <typename Changed>
bool takePictureChanges(const std::uint32_t* now, std::uint32_t* before, std::size_t stride,
                        const Area& area, Changed&& changed) {
    bool any = false;
    int runTop = -1, runLeft = 0, runRight = 0;
    const auto endRun = [&](int row) {
        if (runTop < 0) return;
        changed(Area{runLeft, runTop, runRight - runLeft, row - runTop});
        runTop = -1;
        any = true;
    };
    for (int row = area.y; row < area.y + area.height; ++row) {
        const std::size_t offset = std::size_t(row) * stride + std::size_t(area.x);
        const std::uint32_t* const rowNow = now + offset;
        std::uint32_t* const rowBefore = before + offset;
        if (std::memcmp(rowNow, rowBefore, std::size_t(area.width) * 4) == 0) {
            endRun(row);
            continue;
        }
        const std::uint32_t* const end = rowNow + area.width;
        const int left = int(std::mismatch(rowNow, end, rowBefore).first - rowNow);
        const auto fromRight = std::mismatch(std::make_reverse_iterator(end),
                                             std::make_reverse_iterator(rowNow),
                                             std::make_reverse_iterator(rowBefore + area.width));
        const int right = int(fromRight.first.base() - rowNow);
        std::copy(rowNow + left, rowNow + right, rowBefore + left);
        if (runTop < 0) {
            runTop = row;
            runLeft = area.x + left;
            runRight = area.x + right;
        } else {
            runLeft = std::min(runLeft, area.x + left);
            runRight = std::max(runRight, area.x + right);
        }
    }
    endRun(area.y + area.height);
    return any;
}

}  // namespace quillfen::wlroots
