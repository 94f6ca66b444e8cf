// Makes the stream's BGRA frames of one size from whole pictures of any size, with libyuv's box
// filter, a band of rows at a time: the whole frame, or the frame before with only a marked area
// made again. Each frame names the bands, and where it can the columns, it made again.
#pragma once

#include <cstdint>

#include "platform/Platform.h"
#include "platform/common/FramePool.h"
#include "platform/common/Scaling.h"

namespace quillfen {

class FrameScaler {
public:
    // Frames of width x height, each side at most kLargestFrameSide.
    FrameScaler(int width, int height);

    // Makes the slot's frame from `picture`. With `redo` and a frame of this size in `previous`
    // (this slot or another), that frame with the area `redo` marks made again; otherwise all of
    // it. False when the picture is unreadable or the frame's memory cannot be had.
    bool write(const Picture& picture, const FrameArea* redo, FrameSlot& slot,
               const FrameSlot* previous);

private:
    // Columns `columns` of frame rows [top, top + rows), scaled from the picture.
    void scale(const Picture& picture, int top, int rows, ColumnSpan columns,
               std::uint8_t* memory) const;

    const int width_;
    const int height_;
    const int stride_;
};

}  // namespace quillfen
