#include "bench/FrameReader.h"

#include <turbojpeg.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bench/CpuTime.h"
#include "bench/FrameStamp.h"

namespace quillfen::bench {
namespace {

constexpr std::size_t kMaxPayload = std::size_t{4} * 1024 * 1024;
constexpr tjscalingfactor kQuarter{1, 4};

}  // namespace

std::optional<std::size_t> jpegLength(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2) return 0;
    if (bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
    std::size_t at = 2;
    while (at + 2 <= bytes.size()) {
        if (bytes[at] != 0xFF) return std::nullopt;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) return at + 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length field
            at += 2;
            continue;
        }
        if (at + 4 > bytes.size()) return 0;
        at += 2 + (std::size_t(bytes[at + 2]) << 8 | bytes[at + 3]);
        if (marker != 0xDA) continue;
        // Entropy-coded data runs to the first marker that is neither a stuffed 0xFF nor a
        // restart marker.
        for (;; ++at) {
            if (at + 2 > bytes.size()) return 0;
            const std::uint8_t next = bytes[at + 1];
            if (bytes[at] == 0xFF && next != 0x00 && (next < 0xD0 || next > 0xD7)) break;
        }
    }
    return 0;
}

FrameReader::FrameReader(int fd, pid_t pid, Format format, int width, int height, int screenWidth,
                         int screenHeight)
    : fd_(fd),
      pid_(pid),
      format_(format),
      width_(width),
      height_(height),
      screenWidth_(screenWidth),
      screenHeight_(screenHeight),
      decompressor_(tjInitDecompress()),
      grey_(std::size_t(TJSCALED(width, kQuarter)) * TJSCALED(height, kQuarter)),
      thread_([this] { read(); }) {}

FrameReader::~FrameReader() {
    finish();
    if (decompressor_) tjDestroy(decompressor_);
}

void FrameReader::finish() {
    if (thread_.joinable()) thread_.join();
}

std::vector<Frame> FrameReader::frames() const {
    MutexLock lock(mutex_);
    return frames_;
}

std::size_t FrameReader::frameCount() const {
    MutexLock lock(mutex_);
    return frames_.size();
}

bool FrameReader::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const {
    MutexLock lock(mutex_);
    return arrived_.waitFor(lock, timeout,
                            [&]() REQUIRES(mutex_) { return frames_.size() >= count; });
}

double FrameReader::cpuAtFirstFrameMs() const {
    MutexLock lock(mutex_);
    return cpuAtFirstFrameMs_;
}

StreamFaults FrameReader::faults() const {
    MutexLock lock(mutex_);
    return faults_;
}

int FrameReader::subsampling() const {
    MutexLock lock(mutex_);
    return subsampling_;
}

void FrameReader::read() {
    std::vector<std::uint8_t> pending;
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        const auto got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0) return;  // an incomplete unit at the end counts as absent
        const auto arrival = Clock::now();
        // Until the first frame, the writer's CPU as its bytes arrive: the start-up's cost.
        if (frameCount() == 0) cpuAtRead_ = cpuMilliseconds(pid_);
        pending.insert(pending.end(), buffer, buffer + got);
        const std::size_t used = take(pending, arrival);
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(used));
    }
}

// Handles every whole unit at the start of `bytes`; returns how many bytes they took.
std::size_t FrameReader::take(std::span<const std::uint8_t> bytes, Clock::time_point arrival) {
    std::size_t used = 0;
    while (!broken_) {
        const auto rest = bytes.subspan(used);
        if (format_ == Format::jpegs) {
            const auto length = jpegLength(rest);
            if (!length) {
                MutexLock lock(mutex_);
                ++faults_.badJpegs;
                broken_ = true;
                return bytes.size();
            }
            if (*length == 0) return used;
            checkJpeg(rest.first(*length), arrival);
            used += *length;
            continue;
        }
        if (rest.size() < 5) return used;
        const std::size_t length = std::size_t(rest[0]) << 24 | std::size_t(rest[1]) << 16 |
                                   std::size_t(rest[2]) << 8 | rest[3];
        if (length == 0 || length > kMaxPayload + 1 || (rest[4] != 1 && rest[4] != 2)) {
            MutexLock lock(mutex_);
            ++faults_.badPackets;
            broken_ = true;
            return bytes.size();
        }
        if (rest.size() < 4 + length) return used;
        checkPacket(rest[4], rest.subspan(5, length - 1), arrival);
        used += 4 + length;
    }
    return bytes.size();
}

void FrameReader::checkPacket(std::uint8_t type, std::span<const std::uint8_t> payload,
                              Clock::time_point arrival) {
    const bool first = packets_++ == 0;
    if (type == 2) {
        if (first || jpegLength(payload) != payload.size()) {
            MutexLock lock(mutex_);
            ++faults_.badPackets;
            return;
        }
        return checkJpeg(payload, arrival);
    }
    // The one message a run that works sends: the size, first.
    const auto message = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
    const bool size = first && message == nlohmann::json{{"width", width_}, {"height", height_}};
    MutexLock lock(mutex_);
    if (size)
        faults_.sizeMessage = true;
    else
        ++faults_.badPackets;
}

void FrameReader::checkJpeg(std::span<const std::uint8_t> jpeg, Clock::time_point arrival) {
    int width = 0, height = 0, subsampling = -1, colours = 0;
    auto* data = const_cast<unsigned char*>(jpeg.data());
    const int scaledWidth = TJSCALED(width_, kQuarter), scaledHeight = TJSCALED(height_, kQuarter);
    const bool good = decompressor_ &&
                      tjDecompressHeader3(decompressor_, data, jpeg.size(), &width, &height,
                                          &subsampling, &colours) == 0 &&
                      width == width_ && height == height_ &&
                      tjDecompress2(decompressor_, data, jpeg.size(), grey_.data(), scaledWidth,
                                    scaledWidth, scaledHeight, TJPF_GRAY, 0) == 0;
    Frame frame{arrival, jpeg.size(), std::nullopt};
    if (good)
        frame.stamp = FrameStamp::read(grey_.data(), scaledWidth, scaledHeight, scaledWidth,
                                       screenWidth_, screenHeight_);
    MutexLock lock(mutex_);
    if (!good) {
        ++faults_.badJpegs;
        return;
    }
    if (frames_.empty()) {
        cpuAtFirstFrameMs_ = cpuAtRead_;
        subsampling_ = subsampling;
    }
    frames_.push_back(frame);
    arrived_.notify_all();
}

}  // namespace quillfen::bench
