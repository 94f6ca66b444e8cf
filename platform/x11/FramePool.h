// The fixed set of frames that may be on their way to the stream's output at once. Frames are
// made once and reused; when every one is still with the output, the next frame is not taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Platform.h"
#include "platform/x11/ShmSegment.h"

namespace quillfen::x11 {

struct FrameSlot {
    // Owned by the capture thread while free, by the output's queue while in flight.
    ShmSegment segment;  // the server writes BGRA frames of its size straight here
    std::unique_ptr<std::uint8_t[]> frame;  // other frames; made on first need
    PixelBuffer image;
    Sample sample;
    std::atomic<bool> inFlight{false};
};

class FramePool {
public:
    explicit FramePool(int depth);
    // Waits until the output has returned every frame: they point into this pool.
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // Before the capture starts.
    void connect(StreamOutput& output, SerialQueue& queue);
    bool connected() const { return output_ != nullptr; }

    // Capture thread. A frame the output is done with, or none.
    FrameSlot* freeSlot();
    // Capture thread. Hands the frame to the output on its queue; it is free again once the
    // output has returned from it.
    void send(FrameSlot& slot);

private:
    std::vector<std::unique_ptr<FrameSlot>> slots_;  // fixed after construction
    StreamOutput* output_ = nullptr;                 // set before the capture starts
    SerialQueue* queue_ = nullptr;
};

}  // namespace quillfen::x11
