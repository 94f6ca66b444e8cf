// The host channel's packet format and the catalogue of messages the agent sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace quillfen {

inline constexpr std::uint8_t kMessagePacket = 1;
inline constexpr std::uint8_t kFramePacket = 2;
inline constexpr std::size_t kPacketHeaderSize = 5;  // big-endian length, then the type byte
inline constexpr std::size_t kMaxPayloadSize = std::size_t{4} * 1024 * 1024;

inline constexpr std::string_view kPermissionErrorText =
    "Allow Quillfen screen recording and accessibility on your Mac.";
inline constexpr std::string_view kStartFailureText =
    "Screen sharing could not start. Check Quillfen\xE2\x80\x99s permissions on your Mac.";
inline constexpr std::string_view kStreamStoppedText = "Screen sharing stopped on the Mac.";

inline nlohmann::json errorMessage(std::string_view text) {
    return {{"error", text}};
}

inline nlohmann::json sizeMessage(int width, int height) {
    return {{"width", width}, {"height", height}};
}

}  // namespace quillfen
