#include "platform/common/FramePool.h"

#include <future>

#include "platform/portable/SerialQueue.h"

namespace quillfen {

FramePool::FramePool(int depth, Handover handover) : handover_(handover) {
    for (int i = 0; i < depth; ++i) slots_.push_back(std::make_unique<FrameSlot>());
}

FramePool::~FramePool() {
    if (!queue_) return;
    // The queue runs its jobs in order: once this one has run, no earlier frame is in use.
    auto drained = std::make_shared<std::promise<void>>();
    std::future<void> done = drained->get_future();
    queue_->async([drained] { drained->set_value(); });
    done.wait();
}

void FramePool::connect(StreamOutput& output, SerialQueue& queue) {
    output_ = &output;
    queue_ = &queue;
}

FrameSlot* FramePool::freeSlot(const FrameSlot* preferred) {
    FrameSlot* found = nullptr;
    for (auto& slot : slots_)
        if (!slot->inFlight.load(std::memory_order_acquire) && (!found || slot.get() == preferred))
            found = slot.get();
    return found;
}

void FramePool::send(FrameSlot& slot) {
    slot.inFlight.store(true, std::memory_order_relaxed);
    // Two pointers fit std::function's own storage: handing a frame over allocates nothing.
    SerialQueue::Job deliver = [output = output_, held = &slot] {
        output->didOutputFrame(held->frame);
        held->inFlight.store(false, std::memory_order_release);
    };
    if (handover_ == Handover::onSenderWhenIdle)
        queue_->runOrAsync(std::move(deliver));
    else
        queue_->async(std::move(deliver));
}

}  // namespace quillfen
