#include "agent/Capture/JpegEncoder.h"

#include <turbojpeg.h>

namespace quillfen {
namespace {

// The largest side a JPEG can have; bigger images would only waste the output buffer.
constexpr int kMaxJpegSide = 65500;

}  // namespace

JpegEncoder::JpegEncoder(std::size_t headroom)
    : compressor_(tjInitCompress()), headroom_(headroom) {}

JpegEncoder::~JpegEncoder() {
    if (compressor_) tjDestroy(compressor_);
}

std::span<std::uint8_t> JpegEncoder::encode(const PixelBuffer& image) {
    if (!compressor_ || !image.pixels || image.width <= 0 || image.height <= 0 ||
        image.width > kMaxJpegSide || image.height > kMaxJpegSide || image.stride < image.width * 4)
        return {};
    const unsigned long capacity = tjBufSize(image.width, image.height, TJSAMP_420);
    if (capacity == static_cast<unsigned long>(-1)) return {};
    if (buffer_.size() < headroom_ + capacity) buffer_.resize(headroom_ + capacity);

    unsigned char* jpeg = buffer_.data() + headroom_;
    unsigned long jpegSize = capacity;
    if (tjCompress2(compressor_, image.pixels, image.width, image.stride, image.height, TJPF_BGRA,
                    &jpeg, &jpegSize, TJSAMP_420, kQuality, TJFLAG_NOREALLOC) != 0)
        return {};
    return {buffer_.data(), headroom_ + jpegSize};
}

}  // namespace quillfen
