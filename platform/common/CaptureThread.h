// The shell of a capture stream whose loop runs on a thread of its own: the output's frame pool,
// the connection the loop uses, the thread, and the pipe that stops it. A layer gives the loop
// (made on the capture thread from the connection, the display, the configuration and the pool;
// run(started, stopFd, delegate) until stopped or ended) and how to connect.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/Platform.h"
#include "platform/common/FramePool.h"
#include "platform/portable/Process.h"

namespace quillfen {

// Frames on their way to the output at once, at most, whatever the configuration asks.
inline constexpr int kMostFramesInFlight = 8;
// How soon a capture loop tries again when no frame was free or the pixels could not be read.
inline constexpr std::chrono::steady_clock::duration kRetryDelay = std::chrono::milliseconds(20);

bool usableConfiguration(const StreamConfiguration& configuration);
// The time from one frame to the next that `interval` asks for: `unset` when it names none, and
// never less than `floor`.
std::chrono::steady_clock::duration frameIntervalOf(std::chrono::nanoseconds interval,
                                                    std::chrono::steady_clock::duration unset = {},
                                                    std::chrono::steady_clock::duration floor = {});
// Waits until `fd` is readable, through interruptions.
void awaitReadable(int fd);
// A close-on-exec pipe: [0] to read, [1] to write; false when none could be made.
bool makeStopPipe(int (&fds)[2]);
void closeStopPipe(int (&fds)[2]);

template <typename Connection, typename Loop>
class CaptureThread final : public Stream {
public:
    // `connect` runs on the thread that starts the stream.
    CaptureThread(const char* threadName, std::function<std::unique_ptr<Connection>()> connect,
                  const Display& display, const StreamConfiguration& configuration,
                  StreamDelegate& delegate)
        : threadName_(threadName),
          connect_(std::move(connect)),
          display_(display),
          configuration_(configuration),
          delegate_(delegate),
          // The loop has nothing else to do while the output takes a frame, which is soon done
          // next to the frame interval: while the output's queue is idle, frames are handed over
          // on the capture thread itself and wake no other thread.
          pool_(std::clamp(configuration.queueDepth, 1, kMostFramesInFlight),
                FramePool::Handover::onSenderWhenIdle) {}

    ~CaptureThread() override {
        if (thread_.joinable()) {
            const char stop = 1;
            writeAll(stop_[1], &stop, 1);
            thread_.join();
        }
        closeStopPipe(stop_);
    }

    bool addOutput(StreamOutput& output, SerialQueue& queue) override {
        if (pool_.connected() || thread_.joinable()) return false;
        pool_.connect(output, queue);
        return true;
    }

    void start(std::function<void(bool started)> completion) override {
        if (thread_.joinable() || !pool_.connected() || !usableConfiguration(configuration_) ||
            !makeStopPipe(stop_))
            return completion(false);
        connection_ = connect_();
        thread_ = backgroundThread([this, completion = std::move(completion)] {
            setCurrentThreadName(threadName_);
            {
                Loop loop(*connection_, display_, configuration_, pool_);
                loop.run(completion, stop_[0], delegate_);
            }
            // A loop that ended on its own (the source gone, the display changed) keeps its
            // thread until the stream goes: the process ends meanwhile, from the main thread,
            // with no thread finished and never joined.
            awaitReadable(stop_[0]);
        });
    }

private:
    const char* const threadName_;
    const std::function<std::unique_ptr<Connection>()> connect_;
    const Display display_;
    const StreamConfiguration configuration_;
    StreamDelegate& delegate_;
    // Used by the capture thread once started.
    std::unique_ptr<Connection> connection_;
    FramePool pool_;
    int stop_[2] = {-1, -1};  // the capture thread ends once [0] is readable
    std::thread thread_;
};

}  // namespace quillfen
