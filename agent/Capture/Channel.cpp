#include <cstring>
#include <vector>

#include "agent/Capture/Capture.h"
#include "agent/Capture/Messages.h"

namespace quillfen {

void Capture::packet(std::uint8_t type, std::span<const std::uint8_t> payload) {
    send(type, payload, false);
}

bool Capture::send(std::uint8_t type, std::span<const std::uint8_t> payload, bool last) {
    if (payload.size() > kMaxPayloadSize) return false;
    std::vector<std::uint8_t> framed(kPacketHeaderSize + payload.size());
    if (!payload.empty())
        std::memcpy(framed.data() + kPacketHeaderSize, payload.data(), payload.size());
    return writeFramed(type, framed, last);
}

bool Capture::writeFramed(std::uint8_t type, std::span<std::uint8_t> framed, bool last) {
    const std::size_t payloadSize = framed.size() - kPacketHeaderSize;
    if (payloadSize > kMaxPayloadSize) return false;
    const auto length = static_cast<std::uint32_t>(payloadSize + 1);
    framed[0] = static_cast<std::uint8_t>(length >> 24);
    framed[1] = static_cast<std::uint8_t>(length >> 16);
    framed[2] = static_cast<std::uint8_t>(length >> 8);
    framed[3] = static_cast<std::uint8_t>(length);
    framed[4] = type;
    std::lock_guard lock(outputLock);
    if (ending_) return false;
    ending_ = last;
    // Any other failed write is dropped: the next packet starts afresh with its length.
    if (output.write(framed) == WriteResult::readerGone) hostGone();
    return true;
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
