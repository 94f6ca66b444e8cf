#include "agent/Capture/Encoding/TileStream.h"

#include "agent/Capture/Encoding/JpegCompressor.h"
#include "agent/Capture/Encoding/JpegMarkers.h"

namespace quillfen {
namespace {

constexpr int kTileRows = 16;
constexpr std::size_t kTilesPerImage = std::size_t(kMaxJpegSide / kTileRows);

// Room for any coding of one tile: three bytes a pixel at the worst, its marker and padding.
std::size_t tileCapacity(int width) {
    return std::size_t(width) * kTileRows * 3 + 16;
}

}  // namespace

const std::size_t TileStream::kMostTiles = kTilesPerImage - 2;

TileStream::TileStream() : compressor_(std::make_unique<JpegCompressor>()) {}

TileStream::~TileStream() = default;

bool TileStream::encode(const Frame& frame, int width, std::span<const Tile> tiles) {
    pieces_.clear();
    if (tiles.size() > kMostTiles) return false;
    if ((width != width_ || tiles.size() + 1 > tilesLeft_) && !open(width)) return false;
    reserve(tiles.size());
    JpegCompressor& c = *compressor_;
    c.writeTo(buffer_.get(), capacity_);
    if (setjmp(c.failed) != 0) {  // NOLINT(cert-err52-cpp): see JpegCompressor
        close();
        return false;
    }
    feed(frame, tiles);
    tilesLeft_ -= tiles.size() + 1;
    if (c.overflowed || !split(c.written(buffer_.get()), tiles.size())) {
        close();
        return false;
    }
    return true;
}

// A new image, `width` pixels wide and as tall as a JPEG can be, its headers and a blank tile
// written and dropped: from then on every call's bytes begin with the end of a blank tile.
bool TileStream::open(int width) {
    close();
    JpegCompressor& c = *compressor_;
    blank_.assign(std::size_t(width) * 4, 0);
    reserve(1);
    c.writeTo(buffer_.get(), capacity_);
    if (setjmp(c.failed) != 0) {  // NOLINT(cert-err52-cpp): see JpegCompressor
        jpeg_abort_compress(&c.info);
        return false;
    }
    c.info.image_width = JDIMENSION(width);
    c.info.image_height = JDIMENSION(kTilesPerImage * kTileRows);
    c.info.restart_interval = unsigned(width / kTileRows);  // one a tile
    jpeg_start_compress(&c.info, TRUE);
    feed(Frame{}, {});
    if (c.overflowed) {
        jpeg_abort_compress(&c.info);
        return false;
    }
    width_ = width;
    tilesLeft_ = kTilesPerImage - 1;
    return true;
}

void TileStream::close() {
    if (width_) jpeg_abort_compress(&compressor_->info);
    width_ = 0;
    tilesLeft_ = 0;
}

void TileStream::feed(const Frame& frame, std::span<const Tile> tiles) {
    std::vector<JSAMPROW>& rows = compressor_->rows;
    rows.clear();
    for (const Tile& tile : tiles)
        for (int row = tile.top; row < tile.top + kTileRows; ++row)
            rows.push_back(rowOf(frame, row, tile.left));
    rows.insert(rows.end(), kTileRows, blank_.data());
    jpeg_write_scanlines(&compressor_->info, rows.data(), JDIMENSION(rows.size()));
}

void TileStream::reserve(std::size_t tiles) {
    // The headers, when the image starts, or the end of the blank tile before; the tiles; the
    // start of the blank tile after.
    const std::size_t capacity = 2048 + (tiles + 2) * tileCapacity(int(blank_.size() / 4));
    if (capacity_ >= capacity) return;
    buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    capacity_ = capacity;
}

// The bytes between the restart markers: the end of the blank tile before, each tile, the start
// of the blank tile after.
bool TileStream::split(std::size_t size, std::size_t tiles) {
    const std::uint8_t* const bytes = buffer_.get();
    std::size_t start = 0;
    bool first = true;
    // In the coded data a 0xFF byte is always followed by 0x00: every other pair is a marker.
    for (std::size_t at = 0; at + 1 < size; ++at) {
        if (bytes[at] != kMarker || bytes[at + 1] < kFirstRestart || bytes[at + 1] > kLastRestart)
            continue;
        if (!first) pieces_.push_back({start, at - start});
        first = false;
        start = at + 2;
        ++at;
    }
    return pieces_.size() == tiles;
}

}  // namespace quillfen
