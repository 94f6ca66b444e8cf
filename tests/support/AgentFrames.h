// The frames a streaming agent sends, decoded, for tests that look at what they show.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "tests/support/DecodedFrame.h"
#include "tests/support/Subprocess.h"

namespace quillfen::testing {

// The next frame packet, decoded; nothing when a message comes instead or the time is up.
inline std::optional<DecodedFrame> nextFrame(Subprocess& agent,
                                             std::chrono::milliseconds timeout) {
    const auto packet = agent.nextPacket(timeout);
    if (!packet) return std::nullopt;
    EXPECT_EQ(packet->type, 2) << packet->text();
    if (packet->type != 2) return std::nullopt;
    return decodeJpeg(packet->payload);
}

// The first frame for which `wanted` holds; frames keep coming while the picture changes.
inline std::optional<DecodedFrame> frameWhere(
    Subprocess& agent, const std::function<bool(const DecodedFrame&)>& wanted,
    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        auto frame = nextFrame(agent, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          deadline - Clock::now()));
        if (!frame) return std::nullopt;
        if (wanted(*frame)) return frame;
    }
    return std::nullopt;
}

}  // namespace quillfen::testing
