// What the layers that scale with libyuv share about its clipped scale (ARGBScaleClip).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillfen {

// libyuv's filtered rows read the row after the last one they blend, past a picture's last row
// too (seen at the bottom band of clipped scales): a picture handed to it has this many readable
// rows to spare after its last, or the read may cross into an unmapped page.
inline constexpr int kSpareSourceRows = 1;

// libyuv moves a clipped scale's destination to the clip itself: it is given the address that
// many bytes before where the clip's first pixel goes.
inline std::uint8_t* beforeClip(std::uint8_t* clipStart, std::size_t clipOffset) {
    // Through an integer: that address may lie before the buffer, where pointer arithmetic would
    // be undefined. libyuv only adds the offset back.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(clipStart) -
                                           clipOffset);
}

}  // namespace quillfen
