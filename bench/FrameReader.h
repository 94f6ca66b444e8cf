// Reads what one measured program writes, on a thread of its own, and checks all of it: the
// agent's packets (a size message first, then JPEG frames) or a stream of bare JPEG images. Every
// JPEG is decoded (at a quarter of its size, in grey, which is cheap and still reads every byte of
// its entropy-coded data) and must have the expected size; its frame stamp is read on the way.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/portable/ThreadSafety.h"

namespace quillfen::bench {

using Clock = std::chrono::steady_clock;

struct Frame {
    Clock::time_point arrival;  // when its last byte was read
    std::size_t bytes = 0;      // of the JPEG
    std::optional<std::uint16_t> stamp;
};

struct StreamFaults {
    int badPackets = 0;        // a length, type or message that the channel never carries
    int badJpegs = 0;          // not decodable, or not of the expected size
    bool sizeMessage = false;  // packets only: the first packet said the expected size
    bool clean(bool packets) const {
        return badPackets == 0 && badJpegs == 0 && (sizeMessage || !packets);
    }
};

// The length of the whole JPEG image at the start of `bytes`: 0 while it is incomplete, nothing
// when the bytes are not a JPEG image.
std::optional<std::size_t> jpegLength(std::span<const std::uint8_t> bytes);

class FrameReader {
public:
    enum class Format { packets, jpegs };

    // Starts reading `fd` until its end; `pid` is the writer, whose CPU time is taken as its first
    // frame arrives. Frames are expected at width x height of a screen of the given size.
    FrameReader(int fd, pid_t pid, Format format, int width, int height, int screenWidth,
                int screenHeight);
    ~FrameReader();  // waits for the end of the stream
    // Waits for the end of the stream; everything it held is counted then.
    void finish();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    std::vector<Frame> frames() const;
    std::size_t frameCount() const;
    // Waits until `count` frames have come, or `timeout`; false on time-out.
    bool waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const;
    double cpuAtFirstFrameMs() const;
    StreamFaults faults() const;
    int subsampling() const;  // TurboJPEG's TJSAMP of the first frame, -1 before it

private:
    void read();
    std::size_t take(std::span<const std::uint8_t> bytes, Clock::time_point arrival);
    void checkPacket(std::uint8_t type, std::span<const std::uint8_t> payload,
                     Clock::time_point arrival);
    void checkJpeg(std::span<const std::uint8_t> jpeg, Clock::time_point arrival);

    const int fd_;
    const pid_t pid_;
    const Format format_;
    const int width_, height_, screenWidth_, screenHeight_;
    void* decompressor_;  // tjhandle, reading thread only
    std::vector<std::uint8_t> grey_;
    bool broken_ = false;   // reading thread only: the packet stream cannot be followed any more
    double cpuAtRead_ = 0;  // reading thread only

    mutable Mutex mutex_;
    mutable Condition arrived_;
    std::vector<Frame> frames_ GUARDED_BY(mutex_);
    StreamFaults faults_ GUARDED_BY(mutex_);
    std::size_t packets_ = 0;
    double cpuAtFirstFrameMs_ GUARDED_BY(mutex_) = 0;
    int subsampling_ GUARDED_BY(mutex_) = -1;
    std::thread thread_;  // last: starts once everything else is set
};

}  // namespace quillfen::bench
