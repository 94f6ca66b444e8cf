#include "agent/Capture/JpegEncoder.h"

#include <turbojpeg.h>

namespace quillfen {
namespace {

// The largest side a JPEG can have; bigger images would only waste the output buffer.
constexpr int kMaxJpegSide = 65500;

bool encodable(const PixelBuffer& image) {
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.width > kMaxJpegSide ||
        image.height > kMaxJpegSide)
        return false;
    if (image.format == kPixelFormatBGRA) return image.stride >= image.width * 4;
    return image.format == kPixelFormatYCbCr420 && image.cb && image.cr &&
           image.stride >= image.width && image.chromaStride >= (image.width + 1) / 2;
}

}  // namespace

JpegEncoder::JpegEncoder(std::size_t headroom)
    : compressor_(tjInitCompress()), headroom_(headroom) {}

JpegEncoder::~JpegEncoder() {
    if (compressor_) tjDestroy(compressor_);
}

std::span<std::uint8_t> JpegEncoder::encode(const PixelBuffer& image) {
    if (!compressor_ || !encodable(image)) return {};
    const unsigned long capacity = tjBufSize(image.width, image.height, TJSAMP_420);
    if (capacity == static_cast<unsigned long>(-1)) return {};
    // Left uninitialised: only the pages an image reaches become resident.
    if (bufferSize_ < headroom_ + capacity) {
        buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(headroom_ + capacity);
        bufferSize_ = headroom_ + capacity;
    }

    unsigned char* jpeg = buffer_.get() + headroom_;
    unsigned long jpegSize = capacity;
    int failed = 0;
    if (image.format == kPixelFormatYCbCr420) {
        const unsigned char* planes[3] = {image.pixels, image.cb, image.cr};
        const int strides[3] = {image.stride, image.chromaStride, image.chromaStride};
        failed = tjCompressFromYUVPlanes(compressor_, planes, image.width, strides, image.height,
                                         TJSAMP_420, &jpeg, &jpegSize, kQuality, TJFLAG_NOREALLOC);
    } else {
        failed = tjCompress2(compressor_, image.pixels, image.width, image.stride, image.height,
                             TJPF_BGRA, &jpeg, &jpegSize, TJSAMP_420, kQuality, TJFLAG_NOREALLOC);
    }
    if (failed) return {};
    return {buffer_.get(), headroom_ + jpegSize};
}

}  // namespace quillfen
