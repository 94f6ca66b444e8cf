// The capture thread's work: asks the compositor for the output's next picture through
// wlr-screencopy, with the pointer composited in when the configuration shows it, and copies
// only on damage, so a still screen costs nothing; scales what changed into the frame of the
// configured size and hands it to the output, paced by the minimum frame interval.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Platform.h"
#include "platform/common/FramePool.h"
#include "platform/common/FrameScaler.h"
#include "platform/common/PictureChanges.h"
#include "platform/wlroots/Connection.h"
#include "platform/wlroots/ShmBuffer.h"

struct zwlr_screencopy_frame_v1;

namespace quillfen::wlroots {

class CaptureLoop {
public:
    static constexpr const char* kThreadName = "quillfen.wlcapture";
    // Made on the thread that starts the stream; the capture thread alone uses it, with its
    // default event queue.
    static std::unique_ptr<Connection> connect() { return std::make_unique<Connection>(); }

    // Everything it is given outlives it; all of it lives on the capture thread.
    CaptureLoop(Connection& connection, const Display& display,
                const StreamConfiguration& configuration, FramePool& pool);
    ~CaptureLoop();
    CaptureLoop(const CaptureLoop&) = delete;
    CaptureLoop& operator=(const CaptureLoop&) = delete;

    // Sets the capture up and reports whether it runs, then captures until `stopFd` becomes
    // readable. The compositor gone (sourceLost), or the output removed, moved or given another
    // mode (displayChanged), stops the capture and is reported to `delegate`; so does a change
    // made between the listing of the displays and the start.
    void run(const std::function<void(bool started)>& started, int stopFd,
             StreamDelegate& delegate);

private:
    using Clock = std::chrono::steady_clock;
    enum class Ending { none, sourceLost, displayChanged };

    bool outputAsListed();
    void requestPicture();
    // Frame events.
    void offered(std::uint32_t format, std::uint32_t width, std::uint32_t height,
                 std::uint32_t stride);
    void offersDone();
    void damaged(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    void copied();
    void failed();
    void endPicture();
    // Scales the copied picture into a free frame and sends it; false when no frame was free.
    bool sendFrame();

    Connection& connection_;
    const Display display_;
    const int width_;
    const int height_;
    const bool showsCursor_;
    const Clock::duration interval_;
    FramePool& pool_;
    FrameScaler scaler_;
    PictureChanges changes_;  // since the last frame written
    ShmBuffer buffer_;

    const Output* output_ = nullptr;  // refound after every change to the outputs
    std::uint64_t generation_ = 0;    // the outputs' as last checked
    int modeWidth_ = 0;               // the output's at the start
    int modeHeight_ = 0;

    zwlr_screencopy_frame_v1* picture_ = nullptr;  // asked for, not yet copied or failed
    bool firstCopy_ = true;
    bool yInverted_ = false;
    std::optional<ShmBuffer::Shape> offer_;  // the picture's wl_shm buffer, as offered
    std::vector<Area> damage_;               // reported for the picture being copied
    const FrameSlot* lastWritten_ = nullptr;  // where the next frame is cheapest
    bool unsent_ = false;                    // a copied picture waits for a free frame
    Clock::time_point due_{};                // the next picture may be asked for from here
    int failures_ = 0;                       // in a row
    Ending ending_ = Ending::none;
};

}  // namespace quillfen::wlroots
