// The JPEG marker codes the encoders look for in what libjpeg writes. The host and the page cut
// frames at the same codes.
#pragma once

#include <cstdint>

namespace quillfen {

inline constexpr std::uint8_t kMarker = 0xFF;        // every marker's first byte
inline constexpr std::uint8_t kFirstRestart = 0xD0;  // RST0 to RST7, a cycle of eight
inline constexpr std::uint8_t kLastRestart = 0xD7;
inline constexpr std::uint8_t kEndOfImage = 0xD9;
inline constexpr std::uint8_t kStartOfScan = 0xDA;

}  // namespace quillfen
