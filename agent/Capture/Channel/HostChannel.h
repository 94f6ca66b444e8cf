// The host channel: packets to standard output, one whole packet at a time from any thread, and
// the gate that an ending closes so that no packet starts after it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string_view>

#include "agent/Capture/Channel/ByteSink.h"
#include "platform/portable/ThreadSafety.h"

namespace quillfen {

class HostChannel {
public:
    // `hostGone` runs once, on the writing thread with outputLock held, when a write finds that
    // nobody reads any more.
    HostChannel(ByteSink& output, std::function<void()> hostGone);

    // Any thread. Oversized payloads and failed writes are dropped silently, and so is everything
    // once the gate is closed.
    void packet(std::uint8_t type, std::span<const std::uint8_t> payload) EXCLUDES(outputLock);
    void message(const nlohmann::json& object) EXCLUDES(outputLock);
    // A payload that already sits behind kPacketHeaderSize bytes of room at the start of `framed`,
    // so that a frame goes out without another copy.
    void packetInPlace(std::uint8_t type, std::span<std::uint8_t> framed) EXCLUDES(outputLock);

    // Any thread. Closes the gate; true for the first caller only, whose `lastMessage`, when not
    // empty, goes out after every packet already begun.
    bool close(const nlohmann::json* lastMessage = nullptr) EXCLUDES(outputLock);
    // Returns once no packet is being written, or at `deadline` when one still is.
    void awaitPacketInFlight(std::chrono::steady_clock::time_point deadline) EXCLUDES(outputLock);

    Mutex outputLock;  // held for the write of each packet, nothing else

private:
    // `type` and the payload's length go into the room at the start of `framed`; false when the
    // payload is too big.
    static bool frame(std::uint8_t type, std::span<std::uint8_t> framed);
    void write(std::span<const std::uint8_t> framed) REQUIRES(outputLock);

    ByteSink& output GUARDED_BY(outputLock);
    const std::function<void()> hostGone_;
    // The gate: set once, by the first ending; read under outputLock before every packet.
    std::atomic<bool> closed_{false};
};

}  // namespace quillfen
