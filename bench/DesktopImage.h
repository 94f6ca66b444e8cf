// Test pictures for the micro-benchmarks: something like a desktop, a gradient background, a flat
// window and rows of dark strokes standing in for text, so that scaling and encoding see both
// flat and busy areas. BGRA, rows packed.
#pragma once

#include <cstdint>
#include <vector>

namespace quillfen::bench {

inline std::vector<std::uint8_t> desktopImage(int width, int height) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];
            const bool window =
                x > width / 8 && x < width * 6 / 7 && y > height / 9 && y < height * 7 / 8;
            std::uint8_t b = std::uint8_t(120 + y * 100 / height), g = std::uint8_t(60 + x / 12),
                         r = 40;
            if (window) b = g = r = 245;
            noise = noise * 1664525u + 1013904223u;
            const bool textRow =
                window && ((y - height / 9) % 18 < 11) && x > width / 6 && x < width * 4 / 5;
            if (textRow && (noise >> 24) < 90) b = g = r = 30;
            p[0] = b, p[1] = g, p[2] = r, p[3] = 0xFF;
        }
    }
    return pixels;
}

}  // namespace quillfen::bench
