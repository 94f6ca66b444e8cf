// Makes the stream's BGRA frames from the output's captured picture, which the compositor copies
// whole into one buffer: the areas the compositor reports damaged are scaled again into the frame
// before, the rest is kept; each frame names the bands and columns it made again.
#pragma once

#include <cstdint>

#include "platform/Platform.h"
#include "platform/common/FramePool.h"
#include "platform/common/MarkedArea.h"

namespace quillfen::wlroots {

// The captured picture: 4 bytes a pixel, blue, green, red, then alpha or padding.
struct Picture {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // negative when the rows run bottom up
};

class FrameScaler {
public:
    // Frames of width x height, each side at most kLargestFrameSide.
    FrameScaler(int width, int height);

    // Pixels x, y, width, height of the picture changed since the last write.
    void damage(int x, int y, int width, int height, int pictureWidth, int pictureHeight);
    void damageAll() { whole_ = true; }

    // Writes the frame into `slot`: all of it when `slot` does not hold the last frame written
    // or all is damaged, else only the bands the damage reaches. False when the memory cannot be
    // had. Forgets the damage.
    bool write(const Picture& picture, FrameSlot& slot);
    // The slot holding the last frame written, where the next one is cheapest.
    const FrameSlot* lastWritten() const { return lastWritten_; }

private:
    const int width_;
    const int height_;
    const int stride_;
    bool whole_ = true;  // the first frame is whole
    MarkedArea<kMostBands> redo_;  // bands of the frame, marked since the last write
    const FrameSlot* lastWritten_ = nullptr;
};

}  // namespace quillfen::wlroots
