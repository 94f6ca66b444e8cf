// The frames a streaming agent sends, decoded, for tests that look at what they show or wait while
// they come.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "tests/support/DecodedFrame.h"
#include "tests/support/Subprocess.h"

namespace quillfen::testing {

// The next frame packet, decoded; nothing when a message comes instead or the time is up.
inline std::optional<DecodedFrame> nextFrame(Subprocess& agent, std::chrono::milliseconds timeout) {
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
        auto frame = nextFrame(
            agent, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        if (!frame) return std::nullopt;
        if (wanted(*frame)) return frame;
    }
    return std::nullopt;
}

// Waits up to `timeout` for `condition`, reading the agent's packets meanwhile so that it never
// waits on a full pipe.
inline bool eventuallyReading(Subprocess& agent, const std::function<bool()>& condition,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (agent.nextPacket(1ms)) {
        }
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace quillfen::testing
