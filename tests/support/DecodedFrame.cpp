#include "tests/support/DecodedFrame.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>

namespace quillfen::testing {

Colour DecodedFrame::at(int x, int y) const {
    const std::size_t at = (std::size_t(y) * width + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

bool DecodedFrame::looksLike(int x, int y, std::uint32_t expected, int tolerance) const {
    const Colour seen = at(x, y), wanted = colourOf(expected);
    return std::abs(seen.red - wanted.red) <= tolerance &&
           std::abs(seen.green - wanted.green) <= tolerance &&
           std::abs(seen.blue - wanted.blue) <= tolerance;
}

bool DecodedFrame::differsNear(int x, int y, int radius, std::uint32_t background) const {
    for (int row = std::max(0, y - radius); row <= std::min(height - 1, y + radius); ++row)
        for (int column = std::max(0, x - radius); column <= std::min(width - 1, x + radius);
             ++column)
            if (!looksLike(column, row, background, 80)) return true;
    return false;
}

std::optional<DecodedFrame> decodeJpeg(const std::vector<std::uint8_t>& jpeg) {
    tjhandle decoder = tjInitDecompress();
    if (!decoder) return std::nullopt;
    DecodedFrame frame;
    int subsampling = 0, colourspace = 0;
    bool decoded = tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &frame.width,
                                       &frame.height, &subsampling, &colourspace) == 0;
    if (decoded) {
        frame.rgb.resize(std::size_t(frame.width) * frame.height * 3);
        decoded = tjDecompress2(decoder, jpeg.data(), jpeg.size(), frame.rgb.data(), frame.width, 0,
                                frame.height, TJPF_RGB, 0) == 0;
    }
    tjDestroy(decoder);
    if (!decoded) return std::nullopt;
    return frame;
}

}  // namespace quillfen::testing
