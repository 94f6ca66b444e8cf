#include "platform/x11/PixelFormat.h"

#include <libyuv/convert_argb.h>

#include <bit>
#include <cstring>

namespace quillfen::x11 {
namespace {

struct Masks {
    std::uint32_t red, green, blue;
    bool operator==(const Masks&) const = default;
};

const xcb_visualtype_t* rootVisual(const xcb_screen_t& screen) {
    for (auto depth = xcb_screen_allowed_depths_iterator(&screen); depth.rem;
         xcb_depth_next(&depth))
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual))
            if (visual.data->visual_id == screen.root_visual) return visual.data;
    return nullptr;
}

// The channel under `mask` of `pixel`, scaled to 0..255.
std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask) {
    if (!mask) return 0;
    const std::uint32_t largest = mask >> std::countr_zero(mask);
    return ((pixel & mask) >> std::countr_zero(mask)) * 255 / largest;
}

}  // namespace

std::optional<PixelFormat> PixelFormat::ofRoot(const xcb_setup_t& setup,
                                               const xcb_screen_t& screen) {
    const xcb_visualtype_t* visual = rootVisual(screen);
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR ||
        setup.image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return std::nullopt;
    int bitsPerPixel = 0, scanlinePad = 0;
    for (auto format = xcb_setup_pixmap_formats_iterator(&setup); format.rem;
         xcb_format_next(&format))
        if (format.data->depth == screen.root_depth) {
            bitsPerPixel = format.data->bits_per_pixel;
            scanlinePad = format.data->scanline_pad;
        }
    if (scanlinePad % 8 != 0 || scanlinePad == 0) return std::nullopt;

    const Masks masks{visual->red_mask, visual->green_mask, visual->blue_mask};
    const auto format = [&](Layout layout) {
        return PixelFormat(layout, bitsPerPixel, scanlinePad);
    };
    if (bitsPerPixel == 32 && masks == Masks{0xff0000, 0xff00, 0xff}) return format(Layout::bgrx);
    if (bitsPerPixel == 32 && masks == Masks{0x3ff00000, 0xffc00, 0x3ff})
        return format(Layout::x2rgb10);
    if (bitsPerPixel == 16 && masks == Masks{0xf800, 0x7e0, 0x1f}) return format(Layout::rgb565);
    if (bitsPerPixel == 16 && masks == Masks{0x7c00, 0x3e0, 0x1f}) return format(Layout::xrgb1555);
    if (bitsPerPixel == 8 && masks.red && masks.green && masks.blue) {
        PixelFormat eightBits = format(Layout::trueColour8);
        eightBits.fillPalette(masks.red, masks.green, masks.blue);
        return eightBits;
    }
    return std::nullopt;
}

int PixelFormat::stride(int width) const {
    const int padBytes = scanlinePad_ / 8;
    const int bytes = width * bitsPerPixel_ / 8;
    return (bytes + padBytes - 1) / padBytes * padBytes;
}

void PixelFormat::fillPalette(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    for (std::uint32_t pixel = 0; pixel < bgra_.size(); ++pixel)
        bgra_[pixel] = 0xff000000 | channel(pixel, red) << 16 | channel(pixel, green) << 8 |
                       channel(pixel, blue);
}

void PixelFormat::toBgra(const std::uint8_t* source, int sourceStride, std::uint8_t* target,
                         int targetStride, int width, int height) const {
    switch (layout_) {
        case Layout::bgrx:
            libyuv::ARGBCopy(source, sourceStride, target, targetStride, width, height);
            break;
        case Layout::x2rgb10:
            libyuv::AR30ToARGB(source, sourceStride, target, targetStride, width, height);
            break;
        case Layout::rgb565:
            libyuv::RGB565ToARGB(source, sourceStride, target, targetStride, width, height);
            break;
        case Layout::xrgb1555:
            libyuv::ARGB1555ToARGB(source, sourceStride, target, targetStride, width, height);
            break;
        case Layout::trueColour8:
            for (int row = 0; row < height; ++row) {
                const std::uint8_t* from = source + std::size_t(row) * sourceStride;
                auto* to = target + std::size_t(row) * targetStride;
                for (int column = 0; column < width; ++column)
                    std::memcpy(to + std::size_t(column) * 4, &bgra_[from[column]], 4);
            }
            break;
    }
}

}  // namespace quillfen::x11
