// A host channel that keeps what is written, and can be told to fail writes.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "agent/Capture/ByteSink.h"

namespace quillfen::testing {

class MemorySink final : public ByteSink {
public:
    bool write(std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(mutex_);
        ++writes_;
        if (failNext_) {
            failNext_ = false;
            // Part of the buffer gets out before the error, as a broken pipe would leave it.
            bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + bytes.size() / 2);
            return false;
        }
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }

    void failNextWrite() {
        std::lock_guard lock(mutex_);
        failNext_ = true;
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
    std::vector<std::uint8_t> bytes_;
    int writes_ = 0;
    bool failNext_ = false;
};

}  // namespace quillfen::testing
