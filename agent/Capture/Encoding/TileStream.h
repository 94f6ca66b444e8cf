// Pieces of frames coded as the tiles of one long JPEG image that is never finished. A tile is
// 16 rows by one restart interval of a frame's blocks and is a whole restart interval of that
// image, so its coded bytes are the ones the same pixels have in the frame's own file. libjpeg
// is started once per tile width and a few thousand tiles, not once per frame: a small change
// on the screen costs the coding of its own blocks and little more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/Platform.h"

namespace quillfen {

struct JpegCompressor;

// Coded bytes at `offset` in some buffer.
struct CodedPiece {
    std::size_t offset = 0;
    std::size_t size = 0;
};

class TileStream {
public:
    struct Tile {
        int top = 0;  // in the frame, in pixels
        int left = 0;
    };
    // Tiles that one call can take.
    static const std::size_t kMostTiles;

    TileStream();
    ~TileStream();
    TileStream(const TileStream&) = delete;
    TileStream& operator=(const TileStream&) = delete;

    // Codes `tiles` of `frame`, each `width` pixels wide (a multiple of 16) and 16 rows high,
    // wholly inside the frame. False when libjpeg fails or there are more than kMostTiles.
    bool encode(const Frame& frame, int width, std::span<const Tile> tiles);
    // The tiles' coded bytes, in their order, in bytes(); valid until the next call.
    const std::vector<CodedPiece>& pieces() const { return pieces_; }
    const std::uint8_t* bytes() const { return buffer_.get(); }

private:
    bool open(int width);
    void close();
    // Rows for libjpeg: those of each tile, then a blank tile whose restart marker ends the last
    // one (libjpeg writes a marker before the tile it starts, and holds the last bits of a tile
    // until then).
    void feed(const Frame& frame, std::span<const Tile> tiles);
    void reserve(std::size_t tiles);
    bool split(std::size_t size, std::size_t tiles);

    std::unique_ptr<JpegCompressor> compressor_;
    int width_ = 0;              // of the image being written; 0 when none is
    std::size_t tilesLeft_ = 0;  // before the image's last row
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::vector<std::uint8_t> blank_;  // a row of the blank tile
    std::vector<CodedPiece> pieces_;
};

}  // namespace quillfen
