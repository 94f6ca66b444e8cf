// A host channel that keeps what is written, and can be told to fail writes, to stop reading
// for a while, or to go away.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "agent/Capture/Channel/ByteSink.h"

namespace quillfen::testing {

class MemorySink final : public ByteSink {
public:
    WriteResult write(std::span<const std::uint8_t> bytes) override {
        std::unique_lock lock(mutex_);
        ++writes_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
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
        std::lock_guard lock(mutex_);
        failNext_ = true;
    }
    // Every write from now on finds nobody reading.
    void goAway() {
        std::lock_guard lock(mutex_);
        readerGone_ = true;
    }
    // Writes block, as on a full pipe, until resume().
    void stopReading() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void resume() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    // Waits until `count` writes have started.
    void awaitWrites(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return writes_ >= count; });
    }

    std::vector<std::uint8_t> bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    int writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        bytes_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint8_t> bytes_;
    int writes_ = 0;
    bool failNext_ = false;
    bool readerGone_ = false;
    bool holding_ = false;
};

}  // namespace quillfen::testing
