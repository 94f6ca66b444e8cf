// Makes a BGRA frame of the stream's size from the monitor's captured pixels in one pass: a band
// of rows at a time is scaled and gets the pointer drawn in while it is still in the cache. Tells
// each frame which bands it made again.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <utility>

#include "platform/Platform.h"
#include "platform/common/MarkedArea.h"
#include "platform/x11/CursorOverlay.h"
#include "platform/common/FramePool.h"

namespace quillfen::x11 {

// Every band of a frame `height` rows high.
Bands everyBand(int height);

// Where a write takes the captured pixels from, as the bands of the frame need them: from the
// top down, each band's rows asked for before it is made.
class RowSource {
public:
    // Rows of the captured area.
    virtual int height() const = 0;
    // A view of the whole captured area in which rows [top, bottom) hold its pixels; the others
    // need not. `top` never goes back within a frame. Nothing when the rows cannot be had.
    virtual const ImageView* rows(int top, int bottom) = 0;

protected:
    ~RowSource() = default;
};

// Captured pixels held whole: every row at once.
class WholeImage final : public RowSource {
public:
    explicit WholeImage(const ImageView& view) : view_(view) {}
    int height() const override { return view_.height; }
    const ImageView* rows(int, int) override { return &view_; }

private:
    ImageView view_;
};

class FrameWriter {
public:
    // `height` at most kLargestFrameSide.
    FrameWriter(int width, int height);

    // Columns [left, right) of rows [top, bottom) of the frame are made again by the next write
    // that is not whole; a band marked more than once is made again over the columns from the
    // leftmost to the rightmost marked.
    void redoArea(int top, int bottom, int left, int right);
    void redoRows(int top, int bottom) { redoArea(top, bottom, 0, width_); }

    // `source` gives the visible part of the monitor, or no rows when none of it is; it lands
    // on `target` in the frame, black around it. `cursor`, when given, is drawn in at the frame's
    // scale. Makes the whole frame, or, when the slot holds the frame before, only the areas
    // marked since. Points the slot's frame at its own memory, its changed bands and columns
    // those made. False when the source fails: the slot then holds no frame to build on.
    bool write(RowSource& source, const xcb_rectangle_t& target, const CursorOverlay* cursor,
               FrameSlot& slot, bool whole = true);

    // The rows of a source `sourceHeight` rows high that scaling it onto `target` reads to make
    // frame rows [top, bottom) of the target: with the filter's reach, within the source.
    static std::pair<int, int> sourceRowsFor(const xcb_rectangle_t& target, int sourceHeight,
                                             int top, int bottom);

private:
    // Columns `span` of rows [top, top + rows) of the frame, `stride_` bytes apart, at `out`.
    bool compose(RowSource& picture, const xcb_rectangle_t& target, int top, int rows,
                 ColumnSpan span, std::uint8_t* out) const;

    const int width_;
    const int height_;
    const int stride_;
    MarkedArea<kMostBands> redo_;  // since the last write
};

}  // namespace quillfen::x11
