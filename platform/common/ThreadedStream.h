// The shell of a capture stream whose loop runs on a thread of its own: the output's frame pool,
// the connection the loop uses, the thread, and the pipe that stops it. A layer gives its loop
// type (ThreadedCaptureLoop) and makes its streams with makeThreadedStream.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <thread>

#include "platform/Platform.h"
#include "platform/common/FramePool.h"
#include "platform/common/StreamLimits.h"
#include "platform/portable/Process.h"

namespace quillfen {

// A layer's capture loop: `kThreadName` names the capture thread; `connect()` makes the
// connection the loop uses, on the thread that starts the stream. The loop is made on the capture
// thread from that connection, the display, the configuration and the pool; run(started, stopFd,
// delegate) reports whether the capture runs, then captures until `stopFd` is readable or the
// capture ends on its own.
template <typename Loop>
concept ThreadedCaptureLoop = requires(Loop& loop, const std::function<void(bool started)>& started,
                                       int stopFd, StreamDelegate& delegate) {
    { Loop::kThreadName } -> std::convertible_to<const char*>;
    typename decltype(Loop::connect())::element_type;
    requires std::constructible_from<Loop, typename decltype(Loop::connect())::element_type&,
                                     const Display&, const StreamConfiguration&, FramePool&>;
    loop.run(started, stopFd, delegate);
};

// Waits until `fd` is readable, through interruptions.
void awaitReadable(int fd);
// A close-on-exec pipe: [0] to read, [1] to write; false when none could be made.
bool makeStopPipe(int (&fds)[2]);
void closeStopPipe(int (&fds)[2]);

template <ThreadedCaptureLoop Loop>
class ThreadedStream final : public Stream {
public:
    ThreadedStream(const Display& display, const StreamConfiguration& configuration,
                   StreamDelegate& delegate)
        : display_(display),
          configuration_(configuration),
          delegate_(delegate),
          // The loop has nothing else to do while the output takes a frame, which is soon done
          // next to the frame interval: while the output's queue is idle, frames are handed over
          // on the capture thread itself and wake no other thread.
          pool_(framesInFlight(configuration), FramePool::Handover::onSenderWhenIdle) {}

    ~ThreadedStream() override {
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
        connection_ = Loop::connect();
        thread_ = backgroundThread([this, completion = std::move(completion)] {
            setCurrentThreadName(Loop::kThreadName);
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
    const Display display_;
    const StreamConfiguration configuration_;
    StreamDelegate& delegate_;
    // Used by the capture thread once started.
    decltype(Loop::connect()) connection_;
    FramePool pool_;
    int stop_[2] = {-1, -1};  // the capture thread ends once [0] is readable
    std::thread thread_;
};

// The stream must not be destroyed on its output's queue: it waits for that queue to hand back
// the frames still in flight.
template <ThreadedCaptureLoop Loop>
std::unique_ptr<Stream> makeThreadedStream(const Display& display,
                                           const StreamConfiguration& configuration,
                                           StreamDelegate& delegate) {
    return std::make_unique<ThreadedStream<Loop>>(display, configuration, delegate);
}

}  // namespace quillfen
