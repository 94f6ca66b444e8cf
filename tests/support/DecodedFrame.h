// A JPEG frame from the agent, decoded to RGB so that tests can look at its pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quillfen::testing {

struct Colour {
    int red = 0, green = 0, blue = 0;
};

inline Colour colourOf(std::uint32_t rgb) {
    return {int(rgb >> 16 & 0xff), int(rgb >> 8 & 0xff), int(rgb & 0xff)};
}

struct DecodedFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    Colour at(int x, int y) const;
    // Within `tolerance` on every channel: JPEG shifts colours a little.
    bool looksLike(int x, int y, std::uint32_t expected, int tolerance = 40) const;
    // Some pixel in the square of `radius` around (x, y) is far from `background`.
    bool differsNear(int x, int y, int radius, std::uint32_t background) const;
};

std::optional<DecodedFrame> decodeJpeg(const std::vector<std::uint8_t>& jpeg);

}  // namespace quillfen::testing
