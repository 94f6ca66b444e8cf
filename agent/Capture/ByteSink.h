// Where the host channel's bytes go: standard output in the agent, a buffer in tests.
#pragma once

#include <cstdint>
#include <span>

#include "platform/portable/Process.h"

namespace quillfen {

class ByteSink {
public:
    // One blocking write of the whole buffer; false when it failed part-way or entirely.
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;

protected:
    ~ByteSink() = default;
};

class FileSink final : public ByteSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    bool write(std::span<const std::uint8_t> bytes) override {
        return writeAll(fd_, bytes.data(), bytes.size());
    }

private:
    const int fd_;
};

}  // namespace quillfen
