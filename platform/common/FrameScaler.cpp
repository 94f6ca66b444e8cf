#include "platform/common/FrameScaler.h"

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstring>

#include "platform/common/ScaleClip.h"

namespace quillfen {

FrameScaler::FrameScaler(int width, int height)
    : width_(width), height_(height), stride_(width * 4) {}

void FrameScaler::scale(const Picture& picture, int top, int rows, ColumnSpan columns,
                        std::uint8_t* memory) const {
    const std::size_t clipOffset = std::size_t(top) * stride_ + std::size_t(columns.left) * 4;
    libyuv::ARGBScaleClip(picture.pixels, picture.stride, picture.width, picture.height,
                          beforeClip(memory + clipOffset, clipOffset), stride_, width_, height_,
                          columns.left, top, columns.right - columns.left, rows,
                          libyuv::kFilterBox);
}

bool FrameScaler::write(const Picture& picture, const FrameArea* redo, FrameSlot& slot,
                        const FrameSlot* previous) {
    if (!readable(picture)) return false;
    if (!slot.memory) {
        if (previous == &slot) previous = nullptr;
        slot.memory = FrameMemory(std::size_t(stride_) * height_);
        if (!slot.memory) return false;
    }
    if (previous &&
        (!previous->memory || previous->frame.width != width_ || previous->frame.height != height_))
        previous = nullptr;
    const bool whole = !redo || !previous;
    const bool inPlace = previous == &slot;
    const ColumnSpan everyColumn{0, std::uint16_t(width_)};

    Bands changed;
    for (int top = 0; top < height_; top += kBandRows) {
        const auto band = std::size_t(top / kBandRows);
        const int rows = std::min(kBandRows, height_ - top);
        ColumnSpan columns = everyColumn;
        if (!whole) {
            columns = redo->blocks.test(band) ? redo->columns[band] : ColumnSpan{};
            columns.right = std::min(columns.right, everyColumn.right);
            if (columns.left >= columns.right) columns = {};
            // What is not made again is as in the frame before, which another slot may hold.
            const std::size_t offset = std::size_t(top) * stride_;
            if (!inPlace && columns != everyColumn)
                std::memcpy(slot.memory.get() + offset, previous->memory.get() + offset,
                            std::size_t(rows) * stride_);
            if (columns.left >= columns.right) continue;
        }
        scale(picture, top, rows, columns, slot.memory.get());
        changed.set(band);
        slot.changedColumns[band] = columns;
    }
    slot.frame = {slot.memory.get(), width_, height_, stride_, changed};
    slot.frame.changedColumns = whole ? nullptr : &slot.changedColumns;
    return true;
}

}  // namespace quillfen
