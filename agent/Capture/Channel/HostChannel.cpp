#include "agent/Capture/Channel/HostChannel.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/Capture/Channel/Messages.h"

namespace quillfen {
namespace {

// The header's room, then the payload.
std::vector<std::uint8_t> withHeaderRoom(std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> framed(kPacketHeaderSize + payload.size());
    if (!payload.empty())
        std::memcpy(framed.data() + kPacketHeaderSize, payload.data(), payload.size());
    return framed;
}

// Compact JSON; nothing for text that is not UTF-8, which cannot be sent.
std::optional<std::string> serialised(const nlohmann::json& object) {
    try {
        return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

HostChannel::HostChannel(ByteSink& output, std::function<void()> hostGone)
    : output(output), hostGone_(std::move(hostGone)) {}

void HostChannel::packet(std::uint8_t type, std::span<const std::uint8_t> payload) {
    if (payload.size() > kMaxPayloadSize) return;
    std::vector<std::uint8_t> framed = withHeaderRoom(payload);
    packetInPlace(type, framed);
}

void HostChannel::message(const nlohmann::json& object) {
    if (const auto text = serialised(object)) packet(kMessagePacket, bytesOf(*text));
}

void HostChannel::packetInPlace(std::uint8_t type, std::span<std::uint8_t> framed) {
    if (!frame(type, framed)) return;
    MutexLock lock(outputLock);
    if (closed_) return;
    write(framed);
}

bool HostChannel::close(const nlohmann::json* lastMessage) {
    if (closed_.exchange(true)) return false;
    const auto text = lastMessage ? serialised(*lastMessage) : std::nullopt;
    if (!text) return true;
    std::vector<std::uint8_t> framed = withHeaderRoom(bytesOf(*text));
    if (!frame(kMessagePacket, framed)) return true;
    MutexLock lock(outputLock);  // behind the packet in flight, ahead of any that checks the gate
    write(framed);
    return true;
}

void HostChannel::awaitPacketInFlight(std::chrono::steady_clock::time_point deadline) {
    // The writer holds the lock for exactly one packet, and none starts once the gate is closed.
    while (!outputLock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    outputLock.unlock();
}

bool HostChannel::frame(std::uint8_t type, std::span<std::uint8_t> framed) {
    const std::size_t payloadSize = framed.size() - kPacketHeaderSize;
    if (payloadSize > kMaxPayloadSize) return false;
    const auto length = static_cast<std::uint32_t>(payloadSize + 1);
    framed[0] = static_cast<std::uint8_t>(length >> 24);
    framed[1] = static_cast<std::uint8_t>(length >> 16);
    framed[2] = static_cast<std::uint8_t>(length >> 8);
    framed[3] = static_cast<std::uint8_t>(length);
    framed[4] = type;
    return true;
}

void HostChannel::write(std::span<const std::uint8_t> framed) {
    // Any other failed write is dropped: the next packet starts afresh with its length.
    if (output.write(framed) == WriteResult::readerGone) hostGone_();
}

}  // namespace quillfen
