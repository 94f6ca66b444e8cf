#include "platform/x11/FrameWriter.h"

#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstdint>

namespace quillfen::x11 {
namespace {

constexpr std::uint32_t kOpaqueBlack = 0xff000000;

// libyuv moves a clipped scale's destination to the clip itself: it is given the address that
// many bytes before where the clip's first pixel goes.
std::uint8_t* beforeClip(std::uint8_t* clipStart, std::size_t clipOffset) {
    // Through an integer: that address may lie before the frame, where pointer arithmetic would
    // be undefined. libyuv only adds the offset back.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(clipStart) -
                                           clipOffset);
}

}  // namespace

FrameWriter::FrameWriter(int width, int height, std::uint32_t format)
    : width_(width),
      height_(height),
      format_(format),
      stride_(width * 4),
      chromaWidth_((width + 1) / 2),
      chromaHeight_((height + 1) / 2) {
    if (planar())
        band_ = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(stride_) * kBandRows);
}

bool FrameWriter::planar() const {
    return format_ == kPixelFormatYCbCr420;
}

std::size_t FrameWriter::frameBytes() const {
    if (!planar()) return std::size_t(stride_) * height_;
    return std::size_t(width_) * height_ + 2 * std::size_t(chromaWidth_) * chromaHeight_;
}

void FrameWriter::redoRows(int top, int bottom) {
    top = std::max(top, 0);
    bottom = std::min(bottom, height_);
    for (int band = top / kBandRows; band * kBandRows < bottom; ++band)
        redo_.set(std::size_t(band));
}

void FrameWriter::write(const ImageView& source, const xcb_rectangle_t& target,
                        const CursorOverlay* cursor, FrameSlot& slot, bool whole) {
    if (!slot.frame) {
        slot.frame = std::make_unique_for_overwrite<std::uint8_t[]>(frameBytes());
        whole = true;
    }
    for (int top = 0; top < height_; top += kBandRows) {
        if (!whole && !redo_.test(std::size_t(top / kBandRows))) continue;
        const int rows = std::min(kBandRows, height_ - top);
        // A BGRA band is made in the frame itself.
        std::uint8_t* out = planar() ? band_.get() : slot.frame.get() + std::size_t(top) * stride_;
        compose(source, target, top, rows, out);
        if (cursor) cursor->drawInto({out, width_, rows, stride_, 0, top});
        if (planar()) toPlanes(out, stride_, top, rows, slot);
    }
    redo_.reset();
    if (planar()) {
        std::uint8_t* const cb = slot.frame.get() + std::size_t(width_) * height_;
        slot.image = {slot.frame.get(),
                      width_,
                      height_,
                      width_,
                      format_,
                      cb,
                      cb + std::size_t(chromaWidth_) * chromaHeight_,
                      chromaWidth_};
    } else {
        slot.image = {slot.frame.get(), width_, height_, stride_, format_};
    }
}

void FrameWriter::compose(const ImageView& source, const xcb_rectangle_t& target, int top, int rows,
                          std::uint8_t* out) const {
    const int from = std::max<int>(top, target.y);
    const int to = std::min<int>(top + rows, target.y + target.height);
    if (!source.pixels || from >= to) {
        libyuv::ARGBRect(out, stride_, 0, 0, width_, rows, kOpaqueBlack);
        return;
    }
    // Black where the band shows parts of the monitor off the screen.
    const int right = target.x + target.width;
    libyuv::ARGBRect(out, stride_, 0, 0, width_, from - top, kOpaqueBlack);
    libyuv::ARGBRect(out, stride_, 0, to - top, width_, top + rows - to, kOpaqueBlack);
    libyuv::ARGBRect(out, stride_, 0, from - top, target.x, to - from, kOpaqueBlack);
    libyuv::ARGBRect(out, stride_, right, from - top, width_ - right, to - from, kOpaqueBlack);

    const int clipY = from - target.y;
    std::uint8_t* const clipStart =
        out + std::size_t(from - top) * stride_ + std::size_t(target.x) * 4;
    libyuv::ARGBScaleClip(source.pixels, source.stride, source.width, source.height,
                          beforeClip(clipStart, std::size_t(clipY) * stride_), stride_,
                          target.width, target.height, 0, clipY, target.width, to - from,
                          libyuv::kFilterBox);
}

// Full-range BT.601, the JPEG's own conversion, so the encoder takes the planes as they are.
void FrameWriter::toPlanes(const std::uint8_t* bgra, int stride, int top, int rows,
                           FrameSlot& slot) const {
    std::uint8_t* const luma = slot.frame.get();
    std::uint8_t* const cb = luma + std::size_t(width_) * height_;
    std::uint8_t* const cr = cb + std::size_t(chromaWidth_) * chromaHeight_;
    const std::size_t chromaRow = std::size_t(top / 2) * chromaWidth_;
    libyuv::ARGBToJ420(bgra, stride, luma + std::size_t(top) * width_, width_, cb + chromaRow,
                       chromaWidth_, cr + chromaRow, chromaWidth_, width_, rows);
}

}  // namespace quillfen::x11
