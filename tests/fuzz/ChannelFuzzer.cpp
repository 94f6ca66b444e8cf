// The host channel from both ends: what the packet writer sends, the strict reader takes back
// exactly, whole or cut anywhere; and no byte stream makes the reader accept a packet that the
// writer could not have sent.
//
// Input: a list of packets to send, each a control byte and then its payload:
//   control bit 0      the type: message or frame packet
//   control bit 1      a message: the payload is a JSON string value, sent with message()
//   control bits 2..7  the payload: n < 63, the next n bytes of the input; 63, a pattern of the
//                      limit - 2, - 1, + 0 or + 1 bytes as the next byte's low bits say, in a
//                      frame packet (once in an input, being slow; else an empty payload)
// The whole input is also read by the strict reader as a channel of its own.
#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "agent/Capture/Capture.h"
#include "agent/Capture/Channel/Messages.h"
#include "tests/fuzz/Invariant.h"
#include "tests/sim/SimPlatform.h"
#include "tests/support/Packets.h"

namespace quillfen {
namespace {

using fuzz::check;
using testing::Framing;
using testing::Packet;
using testing::readPackets;

constexpr std::size_t kLargePayloadCode = 63;

// The channel's bytes, kept without copies or reallocations: payloads near the limit are large.
struct ChannelBytes final : ByteSink {
    WriteResult write(std::span<const std::uint8_t> written) override {
        bytes.insert(bytes.end(), written.begin(), written.end());
        return WriteResult::written;
    }
    std::vector<std::uint8_t> bytes;
};

std::span<const std::uint8_t> largePayload(std::size_t size) {
    static const std::vector<std::uint8_t> pattern = [] {
        std::vector<std::uint8_t> bytes(kMaxPayloadSize + 1);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 131 + 7);
        return bytes;
    }();
    return std::span(pattern).first(size);
}

std::vector<std::uint8_t> framed(const std::vector<Packet>& packets) {
    std::vector<std::uint8_t> bytes;
    for (const Packet& packet : packets) {
        const auto length = std::uint32_t(packet.payload.size() + 1);
        bytes.insert(bytes.end(), {std::uint8_t(length >> 24), std::uint8_t(length >> 16),
                                   std::uint8_t(length >> 8), std::uint8_t(length), packet.type});
        bytes.insert(bytes.end(), packet.payload.begin(), packet.payload.end());
    }
    return bytes;
}

bool startsWith(const std::vector<Packet>& whole, const std::vector<Packet>& prefix) {
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// Whatever the reader accepts from arbitrary bytes is packets the writer would frame the same
// way; a whole stream is nothing but those packets.
void readArbitraryBytes(std::span<const std::uint8_t> bytes) {
    const auto stream = readPackets(bytes);
    std::size_t consumed = 0;
    for (const Packet& packet : stream.packets) {
        check(packet.type == kMessagePacket || packet.type == kFramePacket, "a known type");
        check(packet.payload.size() <= kMaxPayloadSize, "no payload over the limit");
        consumed += kPacketHeaderSize + packet.payload.size();
    }
    const auto again = framed(stream.packets);
    check(std::equal(again.begin(), again.end(), bytes.begin()), "packets read as written");
    check((stream.framing == Framing::whole) == (consumed == bytes.size()),
          "whole means every byte is in a packet");
}

}  // namespace
}  // namespace quillfen

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillfen;
    readArbitraryBytes({data, size});

    static ChannelBytes sink;  // keeps its capacity from one input to the next
    sink.bytes.clear();
    sim::SimPlatform platform;
    Capture capture(platform, sink);
    const std::vector<std::uint8_t>& channel = sink.bytes;
    std::vector<Packet> sent;
    std::vector<std::size_t> ends;  // where each packet sent ends in the channel
    bool largePayloadSent = false;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t control = data[at++];
        const std::uint8_t type = control & 1 ? kFramePacket : kMessagePacket;
        const std::size_t sizeCode = control >> 2;
        std::span<const std::uint8_t> payload;
        if (sizeCode < kLargePayloadCode) {
            payload = {data + at, std::min(sizeCode, size - at)};
            at += payload.size();
        } else if (!largePayloadSent && !(control & 2) && at < size) {
            payload = largePayload(kMaxPayloadSize - 2 + (data[at++] & 3));
            largePayloadSent = true;
        }

        const std::size_t written = channel.size();
        if (control & 2) {
            const std::string text(payload.begin(), payload.end());
            capture.channel.message({{"error", text}});
            // cppcheck-suppress knownConditionTrueFalse ; message() writes to channel through sink
            if (channel.size() == written) continue;  // not UTF-8, or too large
            const auto message = readPackets(std::span(channel).subspan(written));
            check(message.framing == Framing::whole && message.packets.size() == 1 &&
                      message.packets[0].type == kMessagePacket,
                  "a message is one packet of type 1");
            check(message.packets[0].json() == nlohmann::json{{"error", text}},
                  "a message reads back as the object sent");
            sent.push_back(message.packets[0]);
        } else {
            capture.packet(type, payload);
            if (payload.size() > kMaxPayloadSize) continue;
            sent.push_back({type, {payload.begin(), payload.end()}});
        }
        ends.push_back(channel.size());
    }

    const auto stream = readPackets(channel);
    check(stream.framing == Framing::whole, "the writer's channel reads whole");
    check(stream.packets == sent, "every packet read back as sent");

    // Cut at a packet's end, the channel is whole; cut inside a packet, it is partial. Around the
    // last few ends only: each cut reads the channel again.
    constexpr std::size_t kCutPackets = 4;
    const std::size_t firstCut = ends.size() > kCutPackets ? ends.size() - kCutPackets : 0;
    for (std::size_t i = firstCut; i < ends.size(); ++i) {
        for (std::size_t cut : {ends[i] - 1, ends[i], ends[i] + 1}) {
            if (cut > channel.size()) continue;
            const auto prefix = readPackets(std::span(channel).first(cut));
            const bool atEnd = cut == 0 || std::find(ends.begin(), ends.end(), cut) != ends.end();
            check(prefix.framing == (atEnd ? Framing::whole : Framing::partial),
                  "a cut channel is partial, never malformed");
            check(startsWith(sent, prefix.packets), "a cut channel reads as the packets before");
        }
    }
    return 0;
}
