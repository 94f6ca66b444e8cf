// How a picture's pixels map onto a frame of another size, for every layer that scales: where a
// pixel lands, and how far the box filter carries a change around it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/Platform.h"
#include "platform/common/MarkedArea.h"

namespace quillfen {

// A picture to scale: 4 bytes a pixel, blue, green, red, then alpha or padding.
struct Picture {
    const std::uint8_t* pixels = nullptr;  // its top row
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes from a row to the next; negative when the rows run bottom up
};

// Pixels to read, rows no shorter than their pixels.
inline bool readable(const Picture& picture) {
    return picture.pixels && picture.width > 0 && picture.height > 0 &&
           std::abs(std::int64_t(picture.stride)) >= std::int64_t(picture.width) * 4;
}

// Columns x to x + width, rows y to y + height of a picture, in its pixels.
struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Area&) const = default;
};

// What a frame makes again, in its bands.
using FrameArea = MarkedArea<kMostBands>;

// Where `offset` pixels along a side of `from` pixels lie once that side is `to` pixels long,
// rounded down; `scaledUp` rounds up.
inline int scaled(std::int64_t offset, int from, int to) {
    return int(offset * to / std::max(from, 1));
}
inline int scaledUp(std::int64_t offset, int from, int to) {
    const std::int64_t divisor = std::max(from, 1);
    return int((offset * to + divisor - 1) / divisor);
}

// The box filter blends neighbouring pixels: a change reaches a margin of one picture pixel's
// size and then some around where it lands, along a side of `from` pixels scaled to `to`.
inline int filterMargin(int from, int to) {
    return to / std::max(from, 1) + 2;
}

// Frame rows [top, bottom) and columns [left, right), unclipped.
struct FrameReach {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
};

// What `changed`, an area of a picture `pictureWidth` x `pictureHeight`, reaches in a frame (or
// the part of one it is shown in) `frameWidth` x `frameHeight` once scaled, the filter's margin
// included.
inline FrameReach reachOf(const Area& changed, int pictureWidth, int pictureHeight, int frameWidth,
                          int frameHeight) {
    const int rowMargin = filterMargin(pictureHeight, frameHeight);
    const int columnMargin = filterMargin(pictureWidth, frameWidth);
    return {
        scaled(changed.y, pictureHeight, frameHeight) - rowMargin,
        scaledUp(std::int64_t(changed.y) + changed.height, pictureHeight, frameHeight) + rowMargin,
        scaled(changed.x, pictureWidth, frameWidth) - columnMargin,
        scaledUp(std::int64_t(changed.x) + changed.width, pictureWidth, frameWidth) + columnMargin};
}

// Marks in `frame` what `changed` reaches in it.
inline void markReach(FrameArea& frame, const Area& changed, int pictureWidth, int pictureHeight,
                      int frameWidth, int frameHeight) {
    if (changed.width <= 0 || changed.height <= 0) return;
    const FrameReach reach = reachOf(changed, pictureWidth, pictureHeight, frameWidth, frameHeight);
    frame.mark(reach.top, reach.bottom, reach.left, reach.right, kBandRows, frameWidth,
               frameHeight);
}

}  // namespace quillfen
