// libjpeg's compressor, set up once with every option explicit, so that nothing in the
// environment can change the bytes it makes: BGRA in, 4:2:0, the standard Huffman tables, no
// smoothing. Only the encoder's own files include this.
#pragma once

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Platform.h"

namespace quillfen {

// The largest side a JPEG can have.
inline constexpr int kMaxJpegSide = 65500;

struct JpegCompressor {
    JpegCompressor();
    ~JpegCompressor();
    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;

    // Where the next bytes go. Past `capacity` they are dropped and `overflowed` is set.
    void writeTo(std::uint8_t* into, std::size_t capacity);
    std::size_t written(const std::uint8_t* into) const {
        return std::size_t(destination.next_output_byte - into);
    }

    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    // libjpeg's errors come back here (longjmp); each call into libjpeg sets it first.
    std::jmp_buf failed{};
    bool overflowed = false;
    std::uint8_t discard[4096]{};
    std::vector<JSAMPROW> rows;
};

// Row `row` of `frame` from column `left` on. libjpeg only reads the rows; its interface has no
// const.
inline JSAMPROW rowOf(const Frame& frame, int row, int left) {
    return const_cast<JSAMPROW>(frame.pixels + std::size_t(row) * std::size_t(frame.stride) +
                                std::size_t(left) * 4);
}

}  // namespace quillfen
