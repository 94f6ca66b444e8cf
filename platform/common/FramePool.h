// The fixed set of frames that may be on their way to the stream's output at once. Frames are
// made once and reused; when every one is still with the output, the next frame is not taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Platform.h"
#include "platform/common/FrameMemory.h"

namespace quillfen {

struct FrameSlot {
    // Owned by the capture thread while free, by the output's queue while in flight.
    FrameMemory memory;          // made on first need
    Frame frame;                 // in the memory
    BandColumns changedColumns;  // the frame's, where it names them
    std::atomic<bool> inFlight{false};
};

class FramePool {
public:
    // How a frame reaches the output's queue: always through the queue's thread, or at once on
    // the sending thread when the queue has nothing else to do (SerialQueue::runOrAsync), which
    // spares a thread's wake-up per frame but holds the sender while the output works.
    enum class Handover { queued, onSenderWhenIdle };

    explicit FramePool(int depth, Handover handover = Handover::queued);
    // Waits until the output has returned every frame: they point into this pool.
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // Before the capture starts.
    void connect(StreamOutput& output, SerialQueue& queue);
    bool connected() const { return output_ != nullptr; }

    // Capture thread. A slot the output is done with, or none: `preferred` when it is free, so
    // that a frame made from what changed finds the frame before it in its slot.
    FrameSlot* freeSlot(const FrameSlot* preferred = nullptr);
    // Capture thread. Hands the slot's frame to the output on its queue; the slot is free again
    // once the output has returned.
    void send(FrameSlot& slot);

private:
    std::vector<std::unique_ptr<FrameSlot>> slots_;  // fixed after construction
    const Handover handover_;
    StreamOutput* output_ = nullptr;  // set before the capture starts
    SerialQueue* queue_ = nullptr;
};

}  // namespace quillfen
