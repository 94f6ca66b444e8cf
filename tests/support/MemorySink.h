// A host channel that keeps what is written, and can be told to fail writes, to stop reading
// for a while, or to go away.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "agent/Capture/Channel/ByteSink.h"
#include "platform/portable/ThreadSafety.h"

namespace quillfen::testing {

class MemorySink final : public ByteSink {
public:
    WriteResult write(std::span<const std::uint8_t> bytes) override {
        MutexLock lock(mutex_);
        ++writes_;
        changed_.notify_all();
        changed_.wait(lock, [this]() REQUIRES(mutex_) { return !holding_; });
        if (readerGone_) return WriteResult::readerGone;
        if (failNext_) {
            failNext_ = false;
            // Part of the buffer gets out before the error, as a broken pipe would leave it.
            bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + bytes.size() / 2);
            return WriteResult::failed;
        }
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return WriteResult::written;
    }

    void failNextWrite() {
        MutexLock lock(mutex_);
        failNext_ = true;
    }
    // Every write from now on finds nobody reading.
    void goAway() {
        MutexLock lock(mutex_);
        readerGone_ = true;
    }
    // Writes block, as on a full pipe, until resume().
    void stopReading() {
        MutexLock lock(mutex_);
        holding_ = true;
    }
    void resume() {
        MutexLock lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    // Waits until `count` writes have started.
    void awaitWrites(int count) {
        MutexLock lock(mutex_);
        changed_.wait(lock, [&]() REQUIRES(mutex_) { return writes_ >= count; });
    }

    std::vector<std::uint8_t> bytes() const {
        MutexLock lock(mutex_);
        return bytes_;
    }
    int writes() const {
        MutexLock lock(mutex_);
        return writes_;
    }
    void clear() {
        MutexLock lock(mutex_);
        bytes_.clear();
    }

private:
    mutable Mutex mutex_;
    Condition changed_;
    std::vector<std::uint8_t> bytes_ GUARDED_BY(mutex_);
    int writes_ GUARDED_BY(mutex_) = 0;
    bool failNext_ GUARDED_BY(mutex_) = false;
    bool readerGone_ GUARDED_BY(mutex_) = false;
    bool holding_ GUARDED_BY(mutex_) = false;
};

}  // namespace quillfen::testing
