#include "agent/Capture/Commands/CommandBacklog.h"

#include "agent/Capture/Capture.h"
#include "platform/portable/MainQueue.h"

namespace quillfen {
namespace {

// A full backlog wakes its reader once half of it has applied, not once for every command.
constexpr std::size_t kResumeAtWaiting = kMaxWaitingCommands / 2;

}  // namespace

void CommandBacklog::add(const Command& command) {
    if (added_ == roomUntil_) {
        MutexLock lock(mutex_);
        const bool post = handOverLocked();
        readerWaits_ = true;
        lock.unlock();
        if (post) postApply();
        lock.lock();
        while (handedOver_ - applied_ > kResumeAtWaiting) room_.wait(lock);
        readerWaits_ = false;
        roomUntil_ = applied_ + kMaxWaitingCommands;
    }
    slots_[added_ % kMaxWaitingCommands] = command;
    ++added_;
}

void CommandBacklog::handOver() {
    bool post = false;
    {
        MutexLock lock(mutex_);
        post = handOverLocked();
        roomUntil_ = applied_ + kMaxWaitingCommands;
    }
    if (post) postApply();
}

void CommandBacklog::endOfInput() {
    MutexLock lock(mutex_);
    handedOver_ = added_;
    ended_ = true;
    const bool post = !scheduled_;
    scheduled_ = true;
    lock.unlock();
    if (post) postApply();
}

// True when a job must be posted to apply what now waits.
bool CommandBacklog::handOverLocked() {
    if (handedOver_ == added_) return false;
    handedOver_ = added_;
    if (scheduled_) return false;
    scheduled_ = true;
    return true;
}

void CommandBacklog::postApply() {
    mainQueue().post([self = shared_from_this()] { self->applyWaiting(); });
}

// Applies what waited when it began; what comes meanwhile gets a job of its own behind the other
// jobs, so that a flood of commands never keeps them waiting for long.
void CommandBacklog::applyWaiting() {
    MutexLock lock(mutex_);
    const std::size_t end = handedOver_;
    std::size_t next = applied_;
    lock.unlock();
    while (next != end) {
        if (mainQueue().priorityWorkWaits()) return postApply();
        capture_.input(slots_[next % kMaxWaitingCommands]);
        ++next;
        lock.lock();
        applied_ = next;
        const bool wake = readerWaits_ && handedOver_ - applied_ <= kResumeAtWaiting;
        if (wake) readerWaits_ = false;  // one wake is enough
        lock.unlock();
        if (wake) room_.notify_one();
    }

    lock.lock();
    if (handedOver_ != applied_) {
        lock.unlock();
        return postApply();
    }
    if (!ended_) {
        scheduled_ = false;
        return;
    }
    lock.unlock();
    capture_.ending.finish();  // the last job: scheduled_ stays set, as nothing more comes
}

}  // namespace quillfen
