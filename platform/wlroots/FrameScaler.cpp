#include "platform/wlroots/FrameScaler.h"

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstdint>

#include "platform/common/ScaleClip.h"

namespace quillfen::wlroots {
namespace {

// Where `offset` pixels along a side of `from` pixels lie once that side is `to` pixels long.
int scaled(std::int64_t offset, int from, int to) {
    return int(offset * to / std::max(from, 1));
}

}  // namespace

FrameScaler::FrameScaler(int width, int height)
    : width_(width), height_(height), stride_(width * 4) {}

void FrameScaler::damage(int x, int y, int width, int height, int pictureWidth,
                         int pictureHeight) {
    if (width <= 0 || height <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return;
    // The box filter blends neighbouring pixels: a margin of one picture pixel's size and then
    // some.
    const int rowMargin = height_ / pictureHeight + 2;
    const int columnMargin = width_ / pictureWidth + 2;
    redo_.mark(scaled(y, pictureHeight, height_) - rowMargin,
               scaled(std::int64_t(y) + height, pictureHeight, height_) + rowMargin,
               scaled(x, pictureWidth, width_) - columnMargin,
               scaled(std::int64_t(x) + width, pictureWidth, width_) + columnMargin, kBandRows,
               width_, height_);
}

bool FrameScaler::write(const Picture& picture, FrameSlot& slot) {
    if (!slot.memory) {
        slot.memory = FrameMemory(std::size_t(stride_) * height_);
        if (!slot.memory) return false;
        whole_ = true;
    }
    if (&slot != lastWritten_) whole_ = true;
    if (whole_) {
        redo_.blocks.reset();
        redo_.mark(0, height_, 0, width_, kBandRows, width_, height_);
    }
    for (int top = 0; top < height_; top += kBandRows) {
        const auto band = std::size_t(top / kBandRows);
        if (!redo_.blocks.test(band)) continue;
        const ColumnSpan span = redo_.columns[band];
        slot.changedColumns[band] = span;
        const int rows = std::min(kBandRows, height_ - top);
        std::uint8_t* const clipStart = slot.memory.get() + std::size_t(top) * stride_ +
                                        std::size_t(span.left) * 4;
        libyuv::ARGBScaleClip(picture.pixels, picture.stride, picture.width, picture.height,
                              beforeClip(clipStart, std::size_t(top) * stride_ +
                                                        std::size_t(span.left) * 4),
                              stride_, width_, height_, span.left, top, span.right - span.left,
                              rows, libyuv::kFilterBox);
    }
    slot.frame = {slot.memory.get(), width_, height_, stride_, redo_.blocks};
    slot.frame.changedColumns = whole_ ? nullptr : &slot.changedColumns;
    redo_.blocks.reset();
    whole_ = false;
    lastWritten_ = &slot;
    return true;
}

}  // namespace quillfen::wlroots
