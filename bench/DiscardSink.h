// A host channel that counts what would have been written and keeps nothing.
#pragma once

#include <cstdint>
#include <span>

#include "agent/Capture/Channel/ByteSink.h"

namespace quillfen::bench {

class DiscardSink final : public ByteSink {
public:
    WriteResult write(std::span<const std::uint8_t> bytes) override {
        written += bytes.size();
        return WriteResult::written;
    }
    std::uint64_t written = 0;
};

}  // namespace quillfen::bench
