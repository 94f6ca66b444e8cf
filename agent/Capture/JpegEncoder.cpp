#include "agent/Capture/JpegEncoder.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace quillfen {
namespace {

// The largest side a JPEG can have; bigger images would only waste the output buffer.
constexpr int kMaxJpegSide = 65500;
constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kEndOfImage = 0xD9;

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

// Row `row` of `frame` from column `left` on. libjpeg only reads the rows; its interface has no
// const.
JSAMPROW rowOf(const Frame& frame, int row, int left) {
    return const_cast<JSAMPROW>(frame.pixels + std::size_t(row) * std::size_t(frame.stride) +
                                std::size_t(left) * 4);
}

}  // namespace

// libjpeg's compressor, set up once with every option explicit: nothing in the environment can
// change the bytes it makes.
struct JpegEncoder::Compressor {
    Compressor() {
        info.err = jpeg_std_error(&errors);
        // libjpeg's way back from an error; its frames between hold nothing to destroy.
        errors.error_exit = [](j_common_ptr common) {
            // NOLINTNEXTLINE(cert-err52-cpp)
            std::longjmp(static_cast<Compressor*>(common->client_data)->failed, 1);
        };
        errors.output_message = [](j_common_ptr) {};  // the agent writes nothing to stderr
        info.client_data = this;
        jpeg_create_compress(&info);
        destination.init_destination = [](j_compress_ptr) {};
        destination.empty_output_buffer = [](j_compress_ptr compressing) -> boolean {
            // Past the room given: the file is lost, the rest goes nowhere.
            auto* self = static_cast<Compressor*>(compressing->client_data);
            self->overflowed = true;
            self->destination.next_output_byte = self->discard;
            self->destination.free_in_buffer = sizeof self->discard;
            return TRUE;
        };
        destination.term_destination = [](j_compress_ptr) {};
        info.dest = &destination;
        configure();
    }
    ~Compressor() { jpeg_destroy_compress(&info); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // Once: libjpeg keeps the settings from one image to the next, and only the size and the
    // restart interval vary.
    void configure() {
        info.input_components = 4;
        info.in_color_space = JCS_EXT_BGRA;
        jpeg_set_defaults(&info);
        jpeg_set_colorspace(&info, JCS_YCbCr);
        jpeg_set_quality(&info, kQuality, TRUE);
        info.comp_info[0].h_samp_factor = 2;  // 4:2:0
        info.comp_info[0].v_samp_factor = 2;
        for (int chroma = 1; chroma < 3; ++chroma) {
            info.comp_info[chroma].h_samp_factor = 1;
            info.comp_info[chroma].v_samp_factor = 1;
        }
        info.dct_method = JDCT_IFAST;
        info.optimize_coding = FALSE;  // the standard tables: the same for every band
        info.arith_code = FALSE;
        info.smoothing_factor = 0;  // smoothing would mix neighbouring bands
        info.restart_in_rows = 0;
        info.write_JFIF_header = TRUE;
    }

    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::jmp_buf failed{};
    bool overflowed = false;
    std::uint8_t discard[4096]{};
    std::vector<JSAMPROW> rows;
};

JpegEncoder::JpegEncoder(std::size_t headroom)
    : compressor_(std::make_unique<Compressor>()), headroom_(headroom) {}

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

// The last frame with new segments where the bands changed. The changed bands are encoded as one
// image, one above the other, over the segments that hold the changed columns of any of them:
// each segment's coded bytes depend on its own blocks alone.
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
    std::vector<JSAMPROW>& rows = compressor_->rows;
    rows.clear();
    const int left = int(first * segmentWidth);
    if (first < last) {
        // Rows past the frame's bottom are left to libjpeg, which fills the last band's blocks
        // as in the whole frame: the bottom band, when short, comes last.
        for (std::size_t band = 0; band < bands; ++band) {
            if (!frame.changed.test(band)) continue;
            const int top = int(band) * kBlockRows;
            for (int row = top; row < std::min(top + kBlockRows, frame.height); ++row)
                rows.push_back(rowOf(frame, row, left));
        }
        const int width = last == perBand ? frame.width - left : int((last - first) * segmentWidth);
        reserve(band_, capacityFor(width, int(rows.size())));
        if (!compress(width, fileOf(band_), band_.capacity, band_.size) ||
            !index(band_, std::size_t(bandsOf(int(rows.size()))) * (last - first)))
            return false;
    }

    // The last frame's file changes in place. The bytes between two new segments (the header,
    // the old segments kept, the restart markers) keep their order and move by what the new
    // segments before them grew or shrank; a marker's number follows from its place alone, so
    // each stays as it is.
    const std::size_t segments = bands * perBand;
    const auto isNew = [&](std::size_t segment) {
        const std::size_t inBand = segment % perBand;
        return frame.changed.test(segment / perBand) && inBand >= first && inBand < last;
    };
    std::vector<Segment>& placed = last_.segments;
    kept_.clear();
    std::size_t encoded = 0, keptFrom = 0;
    std::ptrdiff_t shift = 0;
    for (std::size_t segment = 0; segment < segments; ++segment) {
        if (!isNew(segment)) continue;
        const Segment& old = placed[segment];
        kept_.push_back(
            {keptFrom, std::size_t(std::ptrdiff_t(keptFrom) + shift), old.offset - keptFrom});
        shift += std::ptrdiff_t(band_.segments[encoded++].size) - std::ptrdiff_t(old.size);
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
        Segment& at = placed[segment];
        at.offset = std::size_t(std::ptrdiff_t(at.offset) + shift);
        if (!isNew(segment)) continue;
        const Segment& piece = band_.segments[encoded++];
        std::memcpy(file + at.offset, fileOf(band_) + piece.offset, piece.size);
        shift += std::ptrdiff_t(piece.size) - std::ptrdiff_t(at.size);
        at.size = piece.size;
    }
    last_.size = size;
    return true;
}

bool JpegEncoder::compress(int width, std::uint8_t* into, std::size_t capacity, std::size_t& size) {
    Compressor& c = *compressor_;
    c.destination.next_output_byte = into;
    c.destination.free_in_buffer = capacity;
    c.overflowed = false;
    if (setjmp(c.failed) != 0) {  // NOLINT(cert-err52-cpp): see error_exit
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
    size = capacity - c.destination.free_in_buffer;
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
    output.headerSize = at;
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
