// Threads: the capture thread ("quillfen.wlcapture") owns its connection to the compositor, made
// on the thread that starts the stream and used by the capture thread alone, with its default
// event queue; frames go to the output's queue.
#include "platform/wlroots/CaptureStream.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/common/FramePool.h"
#include "platform/portable/Process.h"
#include "platform/wlroots/CaptureLoop.h"
#include "platform/wlroots/Connection.h"

namespace quillfen::wlroots {
namespace {

constexpr const char* kThreadName = "quillfen.wlcapture";
constexpr int kMostFramesInFlight = 8;

bool usable(const StreamConfiguration& configuration) {
    return configuration.width > 0 && configuration.width <= kLargestFrameSide &&
           configuration.height > 0 && configuration.height <= kLargestFrameSide;
}

void awaitReadable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
}

class CaptureStream final : public Stream {
public:
    CaptureStream(const Display& display, const StreamConfiguration& configuration,
                  StreamDelegate& delegate)
        : display_(display),
          configuration_(configuration),
          delegate_(delegate),
          pool_(std::clamp(configuration.queueDepth, 1, kMostFramesInFlight)) {}

    ~CaptureStream() override {
        if (thread_.joinable()) {
            const char stop = 1;
            writeAll(stopWrite_, &stop, 1);
            thread_.join();
        }
        for (int fd : {stopRead_, stopWrite_})
            if (fd >= 0) ::close(fd);
    }

    bool addOutput(StreamOutput& output, SerialQueue& queue) override {
        if (pool_.connected() || thread_.joinable()) return false;
        pool_.connect(output, queue);
        return true;
    }

    void start(std::function<void(bool started)> completion) override {
        if (thread_.joinable() || !pool_.connected() || !usable(configuration_))
            return completion(false);
        int stop[2];
        if (::pipe2(stop, O_CLOEXEC) != 0) return completion(false);
        stopRead_ = stop[0];
        stopWrite_ = stop[1];
        connection_ = std::make_unique<Connection>();
        thread_ = std::thread([this, completion = std::move(completion)] {
            setCurrentThreadName(kThreadName);
            {
                CaptureLoop loop(*connection_, display_, configuration_, pool_);
                loop.run(completion, stopRead_, delegate_);
            }
            // A loop that ended on its own (the compositor gone, the output changed) keeps its
            // thread until the stream goes: the process ends meanwhile, from the main thread,
            // with no thread finished and never joined.
            awaitReadable(stopRead_);
        });
    }

private:
    const Display display_;
    const StreamConfiguration configuration_;
    StreamDelegate& delegate_;
    // Used by the capture thread once started.
    std::unique_ptr<Connection> connection_;
    FramePool pool_;
    int stopRead_ = -1;  // the capture thread ends once it is readable
    int stopWrite_ = -1;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<Stream> createCaptureStream(const Display& display,
                                            const StreamConfiguration& configuration,
                                            StreamDelegate& delegate) {
    return std::make_unique<CaptureStream>(display, configuration, delegate);
}

}  // namespace quillfen::wlroots
