#include "agent/Capture/Stream/CaptureSession.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "agent/Capture/Channel/Messages.h"
#include "agent/Capture/Stream/StreamSize.h"

namespace quillfen {
namespace {

// The main display when the list holds it, else the first display; nothing for an empty list.
const Display* chooseDisplay(const std::vector<Display>& displays) {
    for (const Display& display : displays)
        if (display.main) return &display;
    return displays.empty() ? nullptr : &displays.front();
}

StreamConfiguration configurationFor(const Display& display) {
    StreamConfiguration configuration;
    configuration.width = streamWidth(display.width);
    configuration.height = streamHeight(display.width, display.height, configuration.width);
    configuration.minimumFrameInterval = std::chrono::nanoseconds(std::chrono::seconds(1)) / 8;
    configuration.queueDepth = 3;
    configuration.showsCursor = true;
    return configuration;
}

}  // namespace

CaptureSession::CaptureSession(Platform& platform, HostChannel& channel, InputInjector& injector,
                               Ending& ending)
    : platform_(platform),
      channel_(channel),
      injector_(injector),
      ending_(ending),
      mainThread_(std::this_thread::get_id()),
      encoder_(kPacketHeaderSize) {}

CaptureSession::~CaptureSession() {
    stream_.reset();
    captureQueue_.reset();
}

MainTask CaptureSession::begin() {
    mainThread_.check();
    if (!platform_.screenCaptureAllowed() || !platform_.inputControlAllowed())
        co_return ending_.fail(kPermissionErrorText);
    auto failToStart = [this] { ending_.fail(kStartFailureText); };

    const std::optional<std::vector<Display>> displays =
        co_await completionOf<std::optional<std::vector<Display>>>(
            [this](auto done) { platform_.shareableDisplays(std::move(done)); });
    if (!displays) co_return failToStart();
    const Display* display = chooseDisplay(*displays);
    if (!display) co_return failToStart();

    injector_.setBounds(display->bounds);
    const StreamConfiguration configuration = configurationFor(*display);
    stream_ = platform_.createStream(*display, configuration, *this);
    captureQueue_ = std::make_unique<SerialQueue>(kCaptureQueueLabel);
    if (!stream_ || !stream_->addOutput(*this, *captureQueue_)) co_return failToStart();

    channel_.message(sizeMessage(configuration.width, configuration.height));
    const bool started =
        co_await completionOf<bool>([this](auto done) { stream_->start(std::move(done)); });
    if (!started) co_return failToStart();
}

void CaptureSession::didOutputFrame(const Frame& frame) {
    // The encoder is the capture queue's, whichever thread runs the queue's job; a frame from
    // anywhere else is a programming error, stopped before it can damage the encoder's state.
    if (captureQueue_ && !captureQueue_->isCurrent()) std::abort();
    if (auto framed = encoder_.encode(frame); !framed.empty())
        channel_.packetInPlace(kFramePacket, framed);
}

// Whatever the reason, the frames can no longer show what the host was told.
void CaptureSession::streamDidStop(StopReason /*reason*/) {
    ending_.fail(kStreamStoppedText);
}

}  // namespace quillfen
