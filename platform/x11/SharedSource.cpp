#include "platform/x11/SharedSource.h"

#include <algorithm>

#include "platform/common/MarkedArea.h"
#include "platform/common/ScaleClip.h"
#include "platform/x11/Geometry.h"

namespace quillfen::x11 {

bool SharedSource::reset(const xcb_rectangle_t& area) {
    area_ = area;
    held_.reset();
    const int stride = area.width * 4;
    if (!segment_.resize(connection_, std::size_t(stride) * (area.height + kSpareSourceRows)))
        return false;
    view_ = {segment_.data(), area.width, area.height, stride};
    return true;
}

bool SharedSource::update(const DrawnRows& drawn) {
    const Blocks again = drawn.blocks & held_;
    held_ &= ~drawn.blocks;
    return read(again);
}

const ImageView* SharedSource::rows(int top, int bottom) {
    Blocks needed;
    markRows(needed, top, bottom, DrawnRows::blockHeight(area_.height), area_.height);
    return read(needed & ~held_) ? &view_ : nullptr;
}

bool SharedSource::read(const Blocks& blocks) {
    const int blockHeight = DrawnRows::blockHeight(area_.height);
    for (int first = 0; first < DrawnRows::kBlocks; ++first) {
        if (!blocks.test(std::size_t(first))) continue;
        int last = first;
        while (last + 1 < DrawnRows::kBlocks && blocks.test(std::size_t(last) + 1)) ++last;
        const int top = first * blockHeight;
        const int bottom = std::min((last + 1) * blockHeight, int(area_.height));
        first = last;
        if (top >= bottom) continue;
        const xcb_rectangle_t rows{area_.x, std::int16_t(area_.y + top), area_.width,
                                   std::uint16_t(bottom - top)};
        if (!segment_.read(connection_.root(), rows, std::size_t(view_.stride) * (bottom - top),
                           std::size_t(view_.stride) * top))
            return false;
        for (int block = top / blockHeight; block * blockHeight < bottom; ++block)
            held_.set(std::size_t(block));
    }
    return true;
}

}  // namespace quillfen::x11
