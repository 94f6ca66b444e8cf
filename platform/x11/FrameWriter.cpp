#include "platform/x11/FrameWriter.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstdint>

#include "platform/common/ScaleClip.h"
#include "platform/x11/Geometry.h"

namespace quillfen::x11 {
namespace {

constexpr std::uint32_t kOpaqueBlack = 0xff000000;

}  // namespace

Bands everyBand(int height) {
    Bands bands;
    markRows(bands, 0, height, kBandRows, height);
    return bands;
}

FrameWriter::FrameWriter(int width, int height)
    : width_(width), height_(height), stride_(width * 4) {}

void FrameWriter::redoArea(int top, int bottom, int left, int right) {
    redo_.mark(top, bottom, left, right, kBandRows, width_, height_);
}

bool FrameWriter::write(RowSource& source, const xcb_rectangle_t& target,
                        const CursorOverlay* cursor, FrameSlot& slot, bool whole) {
    if (!slot.memory) {
        slot.memory = FrameMemory(std::size_t(stride_) * height_);
        if (!slot.memory) return false;
        whole = true;
    }
    if (whole) redoRows(0, height_);
    for (int top = 0; top < height_; top += kBandRows) {
        const auto band = std::size_t(top / kBandRows);
        if (!redo_.blocks.test(band)) continue;
        const ColumnSpan span = redo_.columns[band];
        if (!whole) slot.changedColumns[band] = span;
        const int rows = std::min(kBandRows, height_ - top);
        std::uint8_t* const out = slot.memory.get() + std::size_t(top) * stride_;
        if (!compose(source, target, top, rows, span, out)) return false;
        if (cursor)
            cursor->drawInto({out + std::size_t(span.left) * 4, span.right - span.left, rows,
                              stride_, span.left, top});
    }
    slot.frame = {slot.memory.get(), width_, height_, stride_, redo_.blocks};
    if (!whole) slot.frame.changedColumns = &slot.changedColumns;
    redo_.blocks.reset();
    return true;
}

std::pair<int, int> FrameWriter::sourceRowsFor(const xcb_rectangle_t& target, int sourceHeight,
                                               int top, int bottom) {
    // The filter reads the two source rows around each frame row's centre; two more each way
    // cover the rounding of its fixed-point steps.
    constexpr int kReach = 2;
    const auto at = [&](int row) {
        return std::int64_t(row - target.y) * sourceHeight / std::max<int>(target.height, 1);
    };
    const std::int64_t first = at(top) - kReach;
    const std::int64_t last = at(bottom) + 1 + kReach;
    return {int(std::clamp<std::int64_t>(first, 0, sourceHeight)),
            int(std::clamp<std::int64_t>(last, 0, sourceHeight))};
}

bool FrameWriter::compose(RowSource& picture, const xcb_rectangle_t& target, int top, int rows,
                          ColumnSpan span, std::uint8_t* out) const {
    // The part of the area that shows the visible part of the monitor; black around it.
    const int left = span.left, right = span.right;
    const xcb_rectangle_t area{std::int16_t(left), std::int16_t(top), std::uint16_t(right - left),
                               std::uint16_t(rows)};
    const xcb_rectangle_t shown = intersection(area, target);
    if (picture.height() == 0 || shown.height == 0) {
        libyuv::ARGBRect(out, stride_, left, 0, right - left, rows, kOpaqueBlack);
        return true;
    }
    const int from = shown.y, to = shown.y + shown.height;
    const int shownLeft = shown.x, shownRight = shown.x + shown.width;
    const auto [first, last] = sourceRowsFor(target, picture.height(), from, to);
    const ImageView* const held = picture.rows(first, last);
    if (!held || !held->pixels) return false;
    const ImageView& source = *held;
    libyuv::ARGBRect(out, stride_, left, 0, right - left, from - top, kOpaqueBlack);
    libyuv::ARGBRect(out, stride_, left, to - top, right - left, top + rows - to, kOpaqueBlack);
    libyuv::ARGBRect(out, stride_, left, from - top, shownLeft - left, to - from, kOpaqueBlack);
    libyuv::ARGBRect(out, stride_, shownRight, from - top, right - shownRight, to - from,
                     kOpaqueBlack);

    const int clipX = shownLeft - target.x, clipY = from - target.y;
    std::uint8_t* const clipStart =
        out + std::size_t(from - top) * stride_ + std::size_t(shownLeft) * 4;
    libyuv::ARGBScaleClip(
        source.pixels, source.stride, source.width, source.height,
        beforeClip(clipStart, std::size_t(clipY) * stride_ + std::size_t(clipX) * 4), stride_,
        target.width, target.height, clipX, clipY, shown.width, to - from, libyuv::kFilterBox);
    return true;
}

}  // namespace quillfen::x11
