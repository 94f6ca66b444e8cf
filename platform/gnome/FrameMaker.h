// Makes the stream's BGRA frames of the configured size from the monitor's pictures, as PipeWire
// hands them over, and finds the bands that changed. A picture may say which of its areas were
// drawn on (damage); only the frame rows those reach are made again, the others kept from the
// frame before. A picture that says nothing counts as drawn on everywhere. Either way each band
// made is compared with the frame before, so that a frame names only the bands that differ: the
// compositor redraws more than changes (a whole monitor for a moved pointer).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/Platform.h"
#include "platform/common/FramePool.h"

namespace quillfen::gnome {

// The monitor's picture, four bytes a pixel in the frame's byte order.
struct Picture {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// Rows [top, bottom) of a picture.
struct RowSpan {
    int top = 0;
    int bottom = 0;
};

class FrameMaker {
public:
    // `height` at most kLargestFrameSide.
    FrameMaker(int width, int height);

    // Makes the slot's frame from `picture`; `drawn` names the picture's rows drawn on since the
    // picture before, all of them when empty. `previous` holds the last frame made, or is null.
    // The frame's changed bands are those that differ from `previous` (every band when there is
    // none). False when the frame's memory cannot be had or the picture is unusable.
    bool make(const Picture& picture, std::span<const RowSpan> drawn, FrameSlot& slot,
              const FrameSlot* previous);

private:
    // Frame rows [top, top + rows) of the picture scaled to the frame, at `out`.
    void scaleBand(const Picture& picture, int top, int rows, std::uint8_t* out) const;

    const int width_;
    const int height_;
    const int stride_;
    std::vector<std::uint8_t> band_;  // one band scaled, before it is compared
};

}  // namespace quillfen::gnome
