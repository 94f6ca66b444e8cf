// Where the host channel's bytes go: standard output in the agent, a buffer in tests.
#pragma once

#include <cerrno>
#include <cstdint>
#include <span>

#include "platform/portable/Process.h"

namespace quillfen {

enum class WriteResult {
    written,
    failed,      // part or none of it written
    readerGone,  // nobody reads any more (a broken pipe): no later write can succeed either
};

class ByteSink {
public:
    // One blocking write of the whole buffer.
    virtual WriteResult write(std::span<const std::uint8_t> bytes) = 0;

protected:
    ~ByteSink() = default;
};

class FileSink final : public ByteSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    WriteResult write(std::span<const std::uint8_t> bytes) override {
        if (writeAll(fd_, bytes.data(), bytes.size())) return WriteResult::written;
        return errno == EPIPE ? WriteResult::readerGone : WriteResult::failed;
    }

private:
    const int fd_;
};

}  // namespace quillfen
