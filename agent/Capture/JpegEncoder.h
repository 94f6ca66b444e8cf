// JPEG encoding of BGRA or Y'CbCr 4:2:0 frames with one long-lived TurboJPEG compressor and one
// reused buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/Platform.h"

namespace quillfen {

class JpegEncoder {
public:
    static constexpr int kQuality = 65;

    // `headroom` bytes are kept free in front of every image, for the caller's packet header.
    explicit JpegEncoder(std::size_t headroom);
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // The headroom followed by the JPEG file, valid until the next call; empty when encoding
    // fails. Allocates only when the frame size grows.
    std::span<std::uint8_t> encode(const PixelBuffer& image);

private:
    void* compressor_;  // tjhandle
    const std::size_t headroom_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t bufferSize_ = 0;
};

}  // namespace quillfen
