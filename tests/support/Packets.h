// Reads a host-channel byte stream strictly: whole, well-formed packets, a packet still arriving,
// or a stream that breaks the framing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/Capture/Channel/Messages.h"

namespace quillfen::testing {

struct Packet {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;

    std::string text() const { return {payload.begin(), payload.end()}; }
    nlohmann::json json() const { return nlohmann::json::parse(payload); }
    bool operator==(const Packet&) const = default;
};

enum class Framing : std::uint8_t {
    whole,      // packets and nothing else
    partial,    // a packet whose bytes have not all arrived; fine so far
    malformed,  // a length of 0 or over the payload limit, or a type no one writes
};

struct FirstPacket {
    Framing framing = Framing::partial;  // `whole` when `packet` was read
    Packet packet;
    std::size_t size = 0;  // bytes the packet took, header included
};

// The packet at the start of `bytes`. A header is judged as soon as its bytes are there, so a
// malformed stream is caught before its claimed length has arrived.
inline FirstPacket readFirstPacket(std::span<const std::uint8_t> bytes) {
    FirstPacket first;
    if (bytes.size() < 4) return first;
    const std::uint32_t length = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                                 (std::uint32_t(bytes[2]) << 8) | bytes[3];
    const bool knownType =
        bytes.size() < 5 || bytes[4] == kMessagePacket || bytes[4] == kFramePacket;
    if (length == 0 || length > kMaxPayloadSize + 1 || !knownType) {
        first.framing = Framing::malformed;
        return first;
    }
    if (bytes.size() - 4 < length) return first;
    first.framing = Framing::whole;
    first.packet.type = bytes[4];
    first.packet.payload.assign(bytes.begin() + 5, bytes.begin() + 4 + length);
    first.size = 4 + std::size_t(length);
    return first;
}

struct PacketStream {
    std::vector<Packet> packets;  // every whole packet before the end or the fault
    Framing framing = Framing::whole;
};

inline PacketStream readPackets(std::span<const std::uint8_t> bytes) {
    PacketStream stream;
    while (!bytes.empty()) {
        FirstPacket first = readFirstPacket(bytes);
        if (first.framing != Framing::whole) {
            stream.framing = first.framing;
            break;
        }
        stream.packets.push_back(std::move(first.packet));
        bytes = bytes.subspan(first.size);
    }
    return stream;
}

// The packets of a stream that must hold whole packets and nothing else.
inline std::vector<Packet> parsePackets(std::span<const std::uint8_t> bytes) {
    PacketStream stream = readPackets(bytes);
    if (stream.framing != Framing::whole) throw std::runtime_error("host channel framing broken");
    return std::move(stream.packets);
}

}  // namespace quillfen::testing
