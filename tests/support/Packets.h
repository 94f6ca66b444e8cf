// Splits a host-channel byte stream into packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quillfen::testing {

struct Packet {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;

    std::string text() const { return {payload.begin(), payload.end()}; }
    nlohmann::json json() const { return nlohmann::json::parse(payload); }
};

// Whole packets in order; an incomplete packet at the end is left out, as the host treats it.
inline std::vector<Packet> parsePackets(const std::vector<std::uint8_t>& bytes) {
    std::vector<Packet> packets;
    std::size_t at = 0;
    while (bytes.size() - at >= 5) {
        const std::uint32_t length = (std::uint32_t(bytes[at]) << 24) |
                                     (std::uint32_t(bytes[at + 1]) << 16) |
                                     (std::uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
        if (length == 0 || bytes.size() - at - 4 < length) break;
        Packet packet;
        packet.type = bytes[at + 4];
        packet.payload.assign(bytes.begin() + at + 5, bytes.begin() + at + 4 + length);
        packets.push_back(std::move(packet));
        at += 4 + length;
    }
    return packets;
}

}  // namespace quillfen::testing
