// Makes a BGRA frame of the stream's size from the monitor's captured pixels in one pass: a band
// of rows at a time is scaled and gets the pointer drawn in while it is still in the cache. Tells
// each frame which bands it made again.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

#include "platform/Platform.h"
#include "platform/x11/CursorOverlay.h"
#include "platform/x11/FramePool.h"

namespace quillfen::x11 {

// Every band of a frame `height` rows high.
Bands everyBand(int height);

class FrameWriter {
public:
    // `height` at most kLargestFrameSide.
    FrameWriter(int width, int height);

    // Rows [top, bottom) of the frame are made again by the next write that is not whole.
    void redoRows(int top, int bottom);

    // `source` holds the visible part of the monitor, or no pixels when none of it is; it lands
    // on `target` in the frame, black around it. `cursor`, when given, is drawn in at the frame's
    // scale. Makes the whole frame, or, when the slot holds the frame before, only the bands
    // marked since. Points the slot's frame at its own memory, its changed bands those made.
    void write(const ImageView& source, const xcb_rectangle_t& target, const CursorOverlay* cursor,
               FrameSlot& slot, bool whole = true);

    // Takes the whole frame that the server wrote straight into `pixels`, the slot's: the pointer
    // is drawn in, and every band counts as made again.
    void adopt(std::uint8_t* pixels, int stride, const CursorOverlay* cursor, FrameSlot& slot);

private:
    // Rows [top, top + rows) of the frame, `stride_` bytes apart, at `out`.
    void compose(const ImageView& source, const xcb_rectangle_t& target, int top, int rows,
                 std::uint8_t* out) const;

    const int width_;
    const int height_;
    const int stride_;
    Bands redo_;  // marked since the last write
};

}  // namespace quillfen::x11
