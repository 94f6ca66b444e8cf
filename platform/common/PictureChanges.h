// Which damage is real. Compositors report more than was drawn (a whole surface for one changed
// word, a whole monitor for a moved pointer, sway its whole output at every frame while a client
// hides the pointer): each area reported is compared with the picture the frame before was made
// from, row by row, before anything is scaled. Each run of changed rows counts with the columns
// from its leftmost to its rightmost changed pixel; the frame makes again what those reach.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/common/ScaleClip.h"
#include "platform/common/Scaling.h"

namespace quillfen {

// Pixels [0, count) of two rows: the first that differs, or count.
inline int firstDifferentPixel(const std::uint8_t* a, const std::uint8_t* b, int count) {
    for (int pixel = 0; pixel < count; ++pixel, a += 4, b += 4)
        if (std::memcmp(a, b, 4) != 0) return pixel;
    return count;
}
// One past the last that differs, or 0.
inline int endOfDifferentPixels(const std::uint8_t* a, const std::uint8_t* b, int count) {
    a += std::ptrdiff_t(count) * 4;
    b += std::ptrdiff_t(count) * 4;
    for (int end = count; end > 0; --end) {
        a -= 4;
        b -= 4;
        if (std::memcmp(a, b, 4) != 0) return end;
    }
    return 0;
}

// `now` and `before` are pictures of 4 bytes a pixel whose rows lie `nowStride` and
// `beforeStride` bytes apart; `area` lies within both. Calls `changed(Area)` for each run of
// changed rows, top down, and copies the changed pixels into `before`; returns whether there was
// any.
template <typename Changed>
bool takePictureChanges(const std::uint8_t* now, std::ptrdiff_t nowStride, std::uint8_t* before,
                        std::ptrdiff_t beforeStride, const Area& area, Changed&& changed) {
    bool any = false;
    int runTop = -1, runLeft = 0, runRight = 0;
    const auto endRun = [&](int row) {
        if (runTop < 0) return;
        changed(Area{runLeft, runTop, runRight - runLeft, row - runTop});
        runTop = -1;
        any = true;
    };
    const std::size_t rowBytes = std::size_t(area.width) * 4;
    for (int row = area.y; row < area.y + area.height; ++row) {
        const std::uint8_t* const rowNow = now + row * nowStride + std::ptrdiff_t(area.x) * 4;
        std::uint8_t* const rowBefore = before + row * beforeStride + std::ptrdiff_t(area.x) * 4;
        if (std::memcmp(rowNow, rowBefore, rowBytes) == 0) {
            endRun(row);
            continue;
        }
        const int left = firstDifferentPixel(rowNow, rowBefore, area.width);
        const int right = endOfDifferentPixels(rowNow, rowBefore, area.width);
        std::memcpy(rowBefore + std::ptrdiff_t(left) * 4, rowNow + std::ptrdiff_t(left) * 4,
                    std::size_t(right - left) * 4);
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

// Keeps the picture the last frame was made from and marks what the next frame makes again.
class PictureChanges {
public:
    // For frames of frameWidth x frameHeight.
    PictureChanges(int frameWidth, int frameHeight);

    // All of `picture` is kept, and all of the next frame made again: for the first picture, and
    // for any the frame before was not made from.
    void takeWhole(const Picture& picture);
    // Compares `reported`, an area of `picture` the compositor says was drawn on, with the
    // picture kept; what changed is kept and marked. A picture of another size, or any while
    // all of the frame is to be made again, is taken whole.
    void take(const Picture& picture, Area reported);

    // The picture kept, top down, with rows to spare for the scaler: as the picture taken
    // wherever the frame is made again.
    Picture kept() const { return {kept_.data(), width_, height_, width_ * 4}; }
    // What the next frame makes again: none of it when nothing is marked, all when null.
    const FrameArea* toRedo() const { return whole_ ? nullptr : &marked_; }
    bool any() const { return whole_ || marked_.blocks.any(); }
    // Once the frame is made.
    void clear();

private:
    const int frameWidth_;
    const int frameHeight_;
    int width_ = 0;  // of the picture kept
    int height_ = 0;
    std::vector<std::uint8_t> kept_;  // its rows top down, without padding, then spare rows
    bool whole_ = true;
    FrameArea marked_;
};

}  // namespace quillfen
