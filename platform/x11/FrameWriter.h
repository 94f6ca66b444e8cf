// Makes a frame of the stream's size and pixel format from the monitor's captured pixels in one
// pass: a band of rows at a time is scaled in BGRA, gets the pointer drawn in and, for Y'CbCr,
// is converted to the frame's planes while it is still in the cache.
#pragma once

#include <xcb/xcb.h>

#include <bitset>
#include <cstdint>
#include <memory>

#include "platform/x11/CursorOverlay.h"
#include "platform/x11/FramePool.h"

namespace quillfen::x11 {

class FrameWriter {
public:
    static constexpr int kBandRows = 16;  // even: each band starts on a chroma row
    static constexpr int kMostBands = 8192 / kBandRows;

    // `format` is kPixelFormatBGRA or kPixelFormatYCbCr420; `height` at most 8192.
    FrameWriter(int width, int height, std::uint32_t format);

    // Rows [top, bottom) of the frame are made again by the next write that is not whole.
    void redoRows(int top, int bottom);

    // `source` holds the visible part of the monitor, or no pixels when none of it is; it lands
    // on `target` in the frame, black around it. `cursor`, when given, is drawn in at the frame's
    // scale. Makes the whole frame, or, when the slot holds the frame before, only the rows
    // marked since. Points the slot's image at the frame in the slot's own memory.
    void write(const ImageView& source, const xcb_rectangle_t& target, const CursorOverlay* cursor,
               FrameSlot& slot, bool whole = true);

private:
    bool planar() const;
    std::size_t frameBytes() const;
    // Rows [top, top + rows) of the frame as BGRA, `stride_` bytes apart, at `out`.
    void compose(const ImageView& source, const xcb_rectangle_t& target, int top, int rows,
                 std::uint8_t* out) const;
    void toPlanes(const std::uint8_t* bgra, int stride, int top, int rows, FrameSlot& slot) const;

    const int width_;
    const int height_;
    const std::uint32_t format_;
    const int stride_;  // of BGRA rows
    const int chromaWidth_;
    const int chromaHeight_;
    std::unique_ptr<std::uint8_t[]> band_;  // Y'CbCr only: one band of BGRA rows
    std::bitset<kMostBands> redo_;          // bands marked since the last write
};

}  // namespace quillfen::x11
