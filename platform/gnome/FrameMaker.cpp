#include "platform/gnome/FrameMaker.h"

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstring>

#include "platform/common/ScaleClip.h"

namespace quillfen::gnome {

FrameMaker::FrameMaker(int width, int height)
    : width_(width),
      height_(height),
      stride_(width * 4),
      band_(std::size_t(stride_) * kBandRows) {}

void FrameMaker::scaleBand(const Picture& picture, int top, int rows, std::uint8_t* out) const {
    libyuv::ARGBScaleClip(picture.pixels, picture.stride, picture.width, picture.height,
                          beforeClip(out, std::size_t(top) * stride_), stride_, width_, height_, 0,
                          top, width_, rows, libyuv::kFilterBox);
}

bool FrameMaker::make(const Picture& picture, std::span<const RowSpan> drawn, FrameSlot& slot,
                      const FrameSlot* previous) {
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0 ||
        picture.stride < picture.width * 4)
        return false;
    if (!slot.memory) {
        slot.memory = FrameMemory(std::size_t(stride_) * height_);
        if (!slot.memory) return false;
    }
    if (previous && (!previous->memory || previous->frame.width != width_ ||
                     previous->frame.height != height_))
        previous = nullptr;

    // The bands the drawn rows reach once scaled, with the filter's reach around them.
    Bands redo;
    if (drawn.empty() || !previous) {
        for (int band = 0; band * kBandRows < height_; ++band) redo.set(std::size_t(band));
    } else {
        const int margin = height_ / picture.height + 2;
        for (const RowSpan& rows : drawn) {
            const int top = std::max<int>(
                0, int(std::int64_t(rows.top) * height_ / picture.height) - margin);
            const int bottom = std::min<int>(
                height_,
                int((std::int64_t(rows.bottom) * height_ + picture.height - 1) / picture.height) +
                    margin);
            for (int band = top / kBandRows; band * kBandRows < bottom; ++band)
                redo.set(std::size_t(band));
        }
    }

    Bands changed;
    const bool inPlace = previous == &slot;
    for (int top = 0; top < height_; top += kBandRows) {
        const auto band = std::size_t(top / kBandRows);
        const std::size_t offset = std::size_t(top) * stride_;
        const std::size_t bytes = std::size_t(std::min(kBandRows, height_ - top)) * stride_;
        std::uint8_t* const out = slot.memory.get() + offset;
        const std::uint8_t* const before = previous ? previous->memory.get() + offset : nullptr;
        if (!redo.test(band)) {
            // As in the frame before, which another slot may hold.
            if (!inPlace) std::memcpy(out, before, bytes);
            continue;
        }
        // Into the slot at once when nothing there is needed for the comparison.
        std::uint8_t* const target = inPlace ? band_.data() : out;
        scaleBand(picture, top, int(bytes / stride_), target);
        const bool differs = !before || std::memcmp(target, before, bytes) != 0;
        if (differs) changed.set(band);
        if (inPlace && differs) std::memcpy(out, target, bytes);
    }
    slot.frame = {slot.memory.get(), width_, height_, stride_, changed};
    return true;
}

}  // namespace quillfen::gnome
