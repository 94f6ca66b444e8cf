#include <cstring>
#include <vector>

#include "agent/Capture/Capture.h"
#include "agent/Capture/Messages.h"

namespace quillfen {

void Capture::packet(std::uint8_t type, std::span<const std::uint8_t> payload) {
    if (payload.size() > kMaxPayloadSize) return;
    std::vector<std::uint8_t> framed(kPacketHeaderSize + payload.size());
    if (!payload.empty())
        std::memcpy(framed.data() + kPacketHeaderSize, payload.data(), payload.size());
    writeFramed(type, framed);
}

void Capture::writeFramed(std::uint8_t type, std::span<std::uint8_t> framed) {
    const std::size_t payloadSize = framed.size() - kPacketHeaderSize;
    if (payloadSize > kMaxPayloadSize) return;
    const auto length = static_cast<std::uint32_t>(payloadSize + 1);
    framed[0] = static_cast<std::uint8_t>(length >> 24);
    framed[1] = static_cast<std::uint8_t>(length >> 16);
    framed[2] = static_cast<std::uint8_t>(length >> 8);
    framed[3] = static_cast<std::uint8_t>(length);
    framed[4] = type;
    std::lock_guard lock(outputLock);
    [[maybe_unused]] bool written = output.write(framed);  // a failed write is dropped
}

void Capture::message(const nlohmann::json& object) {
    std::string text;
    try {
        text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return;  // text that is not UTF-8 cannot be sent
    }
    packet(kMessagePacket, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace quillfen
