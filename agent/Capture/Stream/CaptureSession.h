// The capture session: permissions, the display, the stream's configuration and its start, then
// the frames it delivers, encoded as JPEG frame packets, until it stops.
#pragma once

#include <memory>

#include "agent/Capture/Channel/HostChannel.h"
#include "agent/Capture/Encoding/JpegEncoder.h"
#include "agent/Capture/Input/InputInjector.h"
#include "agent/Capture/Run/Ending.h"
#include "platform/Platform.h"
#include "platform/portable/SerialQueue.h"
#include "platform/portable/Task.h"
#include "platform/portable/ThreadSafety.h"

namespace quillfen {

class CaptureSession final : public StreamOutput, public StreamDelegate {
public:
    inline static constexpr const char* kCaptureQueueLabel = "com.quillfen.capture";

    // Constructed on the main thread. Performs no input or output and asks the platform nothing.
    CaptureSession(Platform& platform, HostChannel& channel, InputInjector& injector,
                   Ending& ending);
    ~CaptureSession();  // stops the stream before its queue
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Main thread. Starts as a main-queue job, waits for the platform without blocking the main
    // thread, and ends the run on every failure.
    MainTask begin();

    // Capture queue: a frame becomes a frame packet.
    void didOutputFrame(const Frame& frame) override;
    // A platform thread.
    void streamDidStop(StopReason reason) override;

private:
    Platform& platform_;
    HostChannel& channel_;
    InputInjector& injector_;
    Ending& ending_;

    OwningThread mainThread_;
    std::unique_ptr<Stream> stream_;             // main thread; keeps the running stream alive
    std::unique_ptr<SerialQueue> captureQueue_;  // made by begin, before the stream starts
    JpegEncoder encoder_;                        // capture queue only
};

}  // namespace quillfen
