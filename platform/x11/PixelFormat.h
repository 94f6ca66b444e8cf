// How the server stores the root window's pixels in a Z-format image, and their conversion to
// the BGRA that the stream hands out.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace quillfen::x11 {

class PixelFormat {
public:
    enum class Layout : std::uint8_t {
        bgrx,        // 24 or 32 bits of depth in 32-bit pixels: already BGRA
        x2rgb10,     // depth 30
        rgb565,      // depth 16
        xrgb1555,    // depth 15
        trueColour8  // depth 8 with a TrueColor visual, any masks
    };

    // The root window's format; nothing for what cannot be captured (colour maps, other byte
    // orders or bit layouts).
    static std::optional<PixelFormat> ofRoot(const xcb_setup_t& setup, const xcb_screen_t& screen);

    bool isBgra() const { return layout_ == Layout::bgrx; }
    // Bytes of one row of `width` pixels, padding included.
    int stride(int width) const;
    std::size_t bytes(int width, int height) const { return std::size_t(stride(width)) * height; }

    void toBgra(const std::uint8_t* source, int sourceStride, std::uint8_t* target,
                int targetStride, int width, int height) const;

private:
    PixelFormat(Layout layout, int bitsPerPixel, int scanlinePad)
        : layout_(layout), bitsPerPixel_(bitsPerPixel), scanlinePad_(scanlinePad) {}
    void fillPalette(std::uint32_t red, std::uint32_t green, std::uint32_t blue);

    Layout layout_;
    int bitsPerPixel_;
    int scanlinePad_;                        // bits
    std::array<std::uint32_t, 256> bgra_{};  // trueColour8: each pixel value as BGRA
};

}  // namespace quillfen::x11
