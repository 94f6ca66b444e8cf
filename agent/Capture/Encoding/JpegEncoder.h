// JPEG encoding of BGRA frames with one long-lived libjpeg compressor. Every frame is a complete
// baseline JPEG with a restart marker after every few 16 x 16 blocks, a whole number of times
// per row of blocks, so that each piece's coded bytes depend on its own pixels alone: a frame
// whose changed bands are known is made by encoding only those rows and splicing them into the
// last frame's bytes, the same file a whole encode gives; and a small change on the screen
// changes a few short pieces of the file, which is all a viewer needs to be sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "agent/Capture/Encoding/TileStream.h"
#include "platform/Platform.h"

namespace quillfen {

class JpegEncoder {
public:
    static constexpr int kQuality = 65;
    // Rows of one band of blocks with 4:2:0 chroma; the frame's own bands match them.
    static constexpr int kBlockRows = 16;
    static_assert(kBlockRows == kBandRows);

    // Blocks between restart markers for frames `width` pixels wide: the most, up to 8 (128
    // pixels, a word or two of text), that divide a row of blocks evenly. Finer pieces cost more
    // markers in every whole frame; 8 adds about 1.5% to a 1280 x 720 desktop.
    static int restartInterval(int width);

    // `headroom` bytes are kept free in front of every image, for the caller's packet header.
    explicit JpegEncoder(std::size_t headroom);
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // The headroom followed by the JPEG file, valid until the next call; empty when encoding
    // fails. `frame.changed` and `frame.changedColumns` name the bands and columns that differ
    // from the frame encoded last; a frame after a failure, of another size, or the first is
    // encoded whole. Allocates only when the frame size grows.
    std::span<std::uint8_t> encode(const Frame& frame);

private:
    // Where a file lies in a buffer, and its entropy-coded segments.
    struct Output {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t capacity = 0;  // after the headroom
        std::size_t size = 0;      // of the file
        std::vector<CodedPiece> segments;
    };

    // Into last_.
    bool encodeWhole(const Frame& frame);
    bool encodeChanged(const Frame& frame);
    // The coded segments a splice puts in.
    struct NewSegments {
        const std::uint8_t* bytes = nullptr;
        std::span<const CodedPiece> coded;
    };
    bool encodeSegments(const Frame& frame, std::size_t first, std::size_t last,
                        NewSegments& pieces);
    // The compressor's rows, `width` pixels of each, as a file of their own in `into`, from its
    // start.
    bool compress(int width, std::uint8_t* into, std::size_t capacity, std::size_t& size);
    // Finds the header's end and the segments of the file in `output`; false when the file does
    // not have `segments` of them.
    bool index(Output& output, std::size_t segments) const;
    std::uint8_t* fileOf(const Output& output) const { return output.bytes.get() + headroom_; }
    void reserve(Output& output, std::size_t capacity) const;

    std::unique_ptr<JpegCompressor> compressor_;
    const std::size_t headroom_;
    // Bytes of the last frame that a splice keeps: from where they were to where they go.
    struct Kept {
        std::size_t from = 0;
        std::size_t to = 0;
        std::size_t size = 0;
    };

    Output last_;             // the frame encoded last, valid while lastValid_
    Output band_;             // the changed bands encoded on their own
    TileStream tileStream_;   // or their segments, where all are whole blocks
    std::vector<TileStream::Tile> tiles_;
    std::vector<Kept> kept_;  // a splice's, kept for its capacity
    bool lastValid_ = false;
    int lastWidth_ = 0;
    int lastHeight_ = 0;
    int interval_ = 0;         // blocks between restart markers, for the frame being encoded
    int segmentsPerBand_ = 0;  // for the frame being encoded
};

}  // namespace quillfen
