// The commands read and not yet applied, on their way from the reader's thread to the main
// thread: the reader hands them over a read at a time, and one main-queue job applies what waits,
// in line order, then ends the run once the input has ended and every command has applied.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "agent/Capture/Commands/Command.h"
#include "platform/portable/ThreadSafety.h"

namespace quillfen {

class Capture;

// Commands handed over and not yet applied, at most. While that many wait the reader reads
// nothing, so a host that writes faster than commands apply is held back by its own pipe.
inline constexpr std::size_t kMaxWaitingCommands = 256;

// Shared by the reader and the jobs it posts, which may outlive it: made with make_shared.
class CommandBacklog : public std::enable_shared_from_this<CommandBacklog> {
public:
    explicit CommandBacklog(Capture& capture) : capture_(capture) {}

    // Reader thread. Waits while the backlog is full; what is added goes to the main thread at
    // the next handOver() at the latest.
    void add(const Command& command) EXCLUDES(mutex_);
    void handOver() EXCLUDES(mutex_);
    // Reader thread, once: the run ends behind every command added.
    void endOfInput() EXCLUDES(mutex_);

private:
    bool handOverLocked() REQUIRES(mutex_);
    void postApply();
    void applyWaiting() EXCLUDES(mutex_);  // main thread

    Capture& capture_;
    Mutex mutex_;
    Condition room_;  // the reader waits on it for the main thread to catch up
    // Slots by count modulo their number: those from applied_ to handedOver_ belong to the main
    // thread, the rest to the reader.
    std::array<Command, kMaxWaitingCommands> slots_{};
    std::size_t applied_ GUARDED_BY(mutex_) = 0;
    std::size_t handedOver_ GUARDED_BY(mutex_) = 0;
    bool readerWaits_ GUARDED_BY(mutex_) = false;
    bool ended_ GUARDED_BY(mutex_) = false;
    bool scheduled_ GUARDED_BY(mutex_) = false;    // a job to apply them is posted
    std::size_t added_ = 0;                        // reader thread
    std::size_t roomUntil_ = kMaxWaitingCommands;  // reader thread: added_ may grow up to it
};

}  // namespace quillfen
