// The capture session: permissions, the display, the stream's configuration and its start.
#include <algorithm>

#include "agent/Capture/Capture.h"
#include "agent/Capture/Messages.h"
#include "agent/Capture/StreamSize.h"
#include "platform/portable/SerialQueue.h"

namespace quillfen {
namespace {

constexpr const char* kCaptureQueueLabel = "com.quillfen.capture";

// The main display when the list holds it, else the first display; nothing for an empty list.
const Display* chooseDisplay(const std::vector<Display>& displays, Platform& platform) {
    for (const Display& display : displays)
        if (display.id == platform.mainDisplay()) return &display;
    return displays.empty() ? nullptr : &displays.front();
}

StreamConfiguration configurationFor(const Display& display) {
    StreamConfiguration configuration;
    configuration.width = streamWidth(display.width);
    configuration.height = streamHeight(display.width, display.height, configuration.width);
    configuration.minimumFrameInterval = {1, 8};
    configuration.queueDepth = 3;
    configuration.showsCursor = true;
    configuration.pixelFormat = kPixelFormatBGRA;
    configuration.capturesAudio = false;
    return configuration;
}

}  // namespace

MainTask Capture::begin() {
    if (!platform_.screenCaptureAllowed() || !platform_.inputControlAllowed())
        co_return fail(kPermissionErrorText);
    auto failToStart = [this] { fail(kStartFailureText); };

    const std::optional<std::vector<Display>> displays =
        co_await completionOf<std::optional<std::vector<Display>>>(
            [this](auto done) { platform_.shareableDisplays(std::move(done)); });
    if (!displays) co_return failToStart();
    const Display* display = chooseDisplay(*displays, platform_);
    if (!display) co_return failToStart();

    bounds = platform_.displayBounds(display->id);
    const StreamConfiguration configuration = configurationFor(*display);
    stream = platform_.createStream(*display, configuration, *this);
    captureQueue_ = std::make_unique<SerialQueue>(kCaptureQueueLabel);
    if (!stream || !stream->addOutput(*this, OutputType::screen, *captureQueue_))
        co_return failToStart();

    message(sizeMessage(configuration.width, configuration.height));
    const bool started =
        co_await completionOf<bool>([this](auto done) { stream->start(std::move(done)); });
    if (!started) co_return failToStart();
}

void Capture::streamDidStop() {
    fail(kStreamStoppedText);
}

}  // namespace quillfen
