#include "agent/Capture/Encoding/JpegEncoder.h"

#include <algorithm>
#include <cstring>

#include "agent/Capture/Encoding/JpegCompressor.h"
#include "agent/Capture/Encoding/JpegMarkers.h"

namespace quillfen {
namespace {

bool encodable(const Frame& frame) {
    return frame.pixels && frame.width > 0 && frame.height > 0 && frame.width <= kMaxJpegSide &&
           frame.height <= kMaxJpegSide && frame.stride >= frame.width * 4;
}

int bandsOf(int height) {
    return (height + JpegEncoder::kBlockRows - 1) / JpegEncoder::kBlockRows;
}

int blocksAcross(int width) {
    return (width + JpegEncoder::kBlockRows - 1) / JpegEncoder::kBlockRows;
}

// Whether every band of the frame may differ across its whole width.
bool changedEverywhere(const Frame& frame, std::size_t bands) {
    if (frame.changed.count() < bands) return false;
    if (!frame.changedColumns) return true;
    const ColumnSpan whole{0, std::uint16_t(frame.width)};
    return std::all_of(frame.changedColumns->begin(), frame.changedColumns->begin() + bands,
                       [&](const ColumnSpan& columns) { return columns == whole; });
}

// Room for any file of these rows: three bytes a pixel of the padded blocks (luma plus 4:2:0
// chroma at their worst), each block's share of a marker and padding, and the headers.
std::size_t capacityFor(int width, int height) {
    const auto blocks = std::size_t(blocksAcross(width)) * std::size_t(bandsOf(height));
    return blocks * (16 * 16 * 3 + 4) + 2048;
}

}  // namespace

JpegEncoder::JpegEncoder(std::size_t headroom)
    : compressor_(std::make_unique<JpegCompressor>()), headroom_(headroom) {}

JpegEncoder::~JpegEncoder() = default;

int JpegEncoder::restartInterval(int width) {
    const int blocks = blocksAcross(width);
    int interval = std::min(blocks, 8);
    while (blocks % interval != 0) --interval;
    return interval;
}

std::span<std::uint8_t> JpegEncoder::encode(const Frame& frame) {
    // A frame that changed everywhere costs less whole than band by band.
    const auto bands = std::size_t(bandsOf(frame.height));
    const bool spliceable = lastValid_ && frame.width == lastWidth_ &&
                            frame.height == lastHeight_ && bands <= frame.changed.size() &&
                            !changedEverywhere(frame, bands);
    lastValid_ = false;
    if (!encodable(frame)) return {};
    interval_ = restartInterval(frame.width);
    segmentsPerBand_ = blocksAcross(frame.width) / interval_;
    if (!spliceable) reserve(last_, capacityFor(frame.width, frame.height));
    if (!(spliceable ? encodeChanged(frame) : encodeWhole(frame))) return {};
    lastValid_ = true;
    lastWidth_ = frame.width;
    lastHeight_ = frame.height;
    return {last_.bytes.get(), headroom_ + last_.size};
}

bool JpegEncoder::encodeWhole(const Frame& frame) {
    const auto segments = std::size_t(bandsOf(frame.height)) * std::size_t(segmentsPerBand_);
    std::vector<JSAMPROW>& rows = compressor_->rows;
    rows.clear();
    for (int row = 0; row < frame.height; ++row) rows.push_back(rowOf(frame, row, 0));
    return compress(frame.width, fileOf(last_), last_.capacity, last_.size) &&
           index(last_, segments);
}

// The last frame with new segments where the bands changed: in each changed band, the segments
// that hold the changed columns of any of them. Each segment's coded bytes depend on its own
// blocks alone.
bool JpegEncoder::encodeChanged(const Frame& frame) {
    const auto perBand = std::size_t(segmentsPerBand_);
    const auto bands = std::size_t(bandsOf(frame.height));
    const std::size_t segmentWidth = std::size_t(interval_) * kBlockRows;
    std::size_t first = perBand, last = 0;  // the segments of each band encoded anew
    for (std::size_t band = 0; band < bands; ++band) {
        if (!frame.changed.test(band)) continue;
        const ColumnSpan columns = frame.changedColumns ? (*frame.changedColumns)[band]
                                                        : ColumnSpan{0, std::uint16_t(frame.width)};
        if (columns.left >= columns.right) continue;
        first = std::min(first, columns.left / segmentWidth);
        last = std::max(last, std::min((columns.right + segmentWidth - 1) / segmentWidth, perBand));
    }
    NewSegments pieces;
    if (first < last && !encodeSegments(frame, first, last, pieces)) return false;

    // The last frame's file changes in place. The bytes between two new segments (the header,
    // the old segments kept, the restart markers) keep their order and move by what the new
    // segments before them grew or shrank; a marker's number follows from its place alone, so
    // each stays as it is.
    const std::size_t segments = bands * perBand;
    const auto isNew = [&](std::size_t segment) {
        const std::size_t inBand = segment % perBand;
        return frame.changed.test(segment / perBand) && inBand >= first && inBand < last;
    };
    std::vector<CodedPiece>& placed = last_.segments;
    kept_.clear();
    std::size_t encoded = 0, keptFrom = 0;
    std::ptrdiff_t shift = 0;
    for (std::size_t segment = 0; segment < segments; ++segment) {
        if (!isNew(segment)) continue;
        const CodedPiece& old = placed[segment];
        kept_.push_back(
            {keptFrom, std::size_t(std::ptrdiff_t(keptFrom) + shift), old.offset - keptFrom});
        shift += std::ptrdiff_t(pieces.coded[encoded++].size) - std::ptrdiff_t(old.size);
        keptFrom = old.offset + old.size;
    }
    kept_.push_back(
        {keptFrom, std::size_t(std::ptrdiff_t(keptFrom) + shift), last_.size - keptFrom});
    const auto size = std::size_t(std::ptrdiff_t(last_.size) + shift);
    if (size > last_.capacity) return false;

    // Those moving left go first from the start, those moving right then from the end: no run
    // lands on bytes still to move.
    std::uint8_t* const file = fileOf(last_);
    for (const Kept& run : kept_)
        if (run.to < run.from) std::memmove(file + run.to, file + run.from, run.size);
    for (auto run = kept_.rbegin(); run != kept_.rend(); ++run)
        if (run->to > run->from) std::memmove(file + run->to, file + run->from, run->size);
    encoded = 0;
    shift = 0;
    for (std::size_t segment = 0; segment < segments; ++segment) {
        CodedPiece& at = placed[segment];
        at.offset = std::size_t(std::ptrdiff_t(at.offset) + shift);
        if (!isNew(segment)) continue;
        const CodedPiece& piece = pieces.coded[encoded++];
        std::memcpy(file + at.offset, pieces.bytes + piece.offset, piece.size);
        shift += std::ptrdiff_t(piece.size) - std::ptrdiff_t(at.size);
        at.size = piece.size;
    }
    last_.size = size;
    return true;
}

// Segments [first, last) of each changed band, in order: tiles of the tile stream where all are
// whole blocks of the frame, else one image of the changed bands, one above the other.
bool JpegEncoder::encodeSegments(const Frame& frame, std::size_t first, std::size_t last,
                                 NewSegments& pieces) {
    const auto bands = std::size_t(bandsOf(frame.height));
    const int segmentWidth = interval_ * kBlockRows;
    const bool shortLastBand = frame.height % kBlockRows != 0 && frame.changed.test(bands - 1);
    const auto tiles = (last - first) * std::min(frame.changed.count(), bands);
    if (frame.width % kBlockRows == 0 && !shortLastBand && tiles <= TileStream::kMostTiles) {
        tiles_.clear();
        for (std::size_t band = 0; band < bands; ++band) {
            if (!frame.changed.test(band)) continue;
            for (std::size_t segment = first; segment < last; ++segment)
                tiles_.push_back({int(band) * kBlockRows, int(segment) * segmentWidth});
        }
        if (!tileStream_.encode(frame, segmentWidth, tiles_)) return false;
        pieces = {tileStream_.bytes(), tileStream_.pieces()};
        return true;
    }

    std::vector<JSAMPROW>& rows = compressor_->rows;
    rows.clear();
    const int left = int(first) * segmentWidth;
    // Rows past the frame's bottom are left to libjpeg, which fills the last band's blocks as in
    // the whole frame: the bottom band, when short, comes last.
    for (std::size_t band = 0; band < bands; ++band) {
        if (!frame.changed.test(band)) continue;
        const int top = int(band) * kBlockRows;
        for (int row = top; row < std::min(top + kBlockRows, frame.height); ++row)
            rows.push_back(rowOf(frame, row, left));
    }
    const int width = last == std::size_t(segmentsPerBand_) ? frame.width - left
                                                            : int(last - first) * segmentWidth;
    reserve(band_, capacityFor(width, int(rows.size())));
    if (!compress(width, fileOf(band_), band_.capacity, band_.size) ||
        !index(band_, std::size_t(bandsOf(int(rows.size()))) * (last - first)))
        return false;
    pieces = {fileOf(band_), band_.segments};
    return true;
}

bool JpegEncoder::compress(int width, std::uint8_t* into, std::size_t capacity, std::size_t& size) {
    JpegCompressor& c = *compressor_;
    c.writeTo(into, capacity);
    if (setjmp(c.failed) != 0) {  // NOLINT(cert-err52-cpp): see JpegCompressor
        jpeg_abort_compress(&c.info);
        return false;
    }
    c.info.image_width = JDIMENSION(width);
    c.info.image_height = JDIMENSION(c.rows.size());
    c.info.restart_interval = unsigned(interval_);
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        const JDIMENSION done = c.info.next_scanline;
        jpeg_write_scanlines(&c.info, &c.rows[done], c.info.image_height - done);
    }
    jpeg_finish_compress(&c.info);
    size = c.written(into);
    return !c.overflowed;
}

bool JpegEncoder::index(Output& output, std::size_t segments) const {
    const std::uint8_t* const file = fileOf(output);
    const std::size_t size = output.size;
    // Markers up to the start of scan carry their length; the scan's data follows its header.
    std::size_t at = 2;
    for (;;) {
        if (at + 4 > size || file[at] != kMarker) return false;
        const std::uint8_t marker = file[at + 1];
        const std::size_t length = std::size_t(file[at + 2]) << 8 | file[at + 3];
        at += 2 + length;
        if (marker == kStartOfScan) break;
    }
    output.segments.clear();
    // In the coded data a 0xFF byte is always followed by 0x00: every other pair is a marker.
    std::size_t start = at;
    for (; at + 1 < size; ++at) {
        if (file[at] != kMarker || file[at + 1] == 0) continue;
        output.segments.push_back({start, at - start});
        if (file[at + 1] == kEndOfImage) break;
        start = at + 2;
        ++at;
    }
    return output.segments.size() == segments && at + 2 == size;
}

void JpegEncoder::reserve(Output& output, std::size_t capacity) const {
    if (output.capacity >= capacity) return;
    // Left uninitialised: only the pages an image reaches become resident.
    output.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(headroom_ + capacity);
    output.capacity = capacity;
}

}  // namespace quillfen
