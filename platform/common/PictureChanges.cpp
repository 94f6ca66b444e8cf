#include "platform/common/PictureChanges.h"

#include <algorithm>

namespace quillfen {

PictureChanges::PictureChanges(int frameWidth, int frameHeight)
    : frameWidth_(frameWidth), frameHeight_(frameHeight) {}

void PictureChanges::takeWhole(const Picture& picture) {
    whole_ = true;
    // One that cannot be read is kept as none: the frame made from it fails, and the next is whole.
    const bool keep = readable(picture);
    width_ = keep ? picture.width : 0;
    height_ = keep ? picture.height : 0;
    const std::size_t rowBytes = std::size_t(width_) * 4;
    kept_.resize(rowBytes * std::size_t(height_ + kSpareSourceRows));
    for (int row = 0; row < height_; ++row)
        std::memcpy(kept_.data() + std::size_t(row) * rowBytes,
                    picture.pixels + std::ptrdiff_t(row) * picture.stride, rowBytes);
}

void PictureChanges::take(const Picture& picture, Area reported) {
    // All of the frame made again is made from this picture: it is kept whole.
    if (whole_ || picture.width != width_ || picture.height != height_ || !readable(picture))
        return takeWhole(picture);
    const int left = std::clamp(reported.x, 0, width_);
    const int top = std::clamp(reported.y, 0, height_);
    const int right =
        int(std::clamp<std::int64_t>(std::int64_t(reported.x) + reported.width, left, width_));
    const int bottom =
        int(std::clamp<std::int64_t>(std::int64_t(reported.y) + reported.height, top, height_));
    const Area area{left, top, right - left, bottom - top};
    if (area.width == 0 || area.height == 0) return;
    takePictureChanges(picture.pixels, picture.stride, kept_.data(), std::ptrdiff_t(width_) * 4,
                       area, [&](const Area& changed) {
                           markReach(marked_, changed, width_, height_, frameWidth_, frameHeight_);
                       });
}

void PictureChanges::clear() {
    whole_ = false;
    marked_.blocks.reset();
}

}  // namespace quillfen
