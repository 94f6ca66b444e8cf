// Threads: the capture thread ("quillfen.wlcapture") owns its connection to the compositor, made
// on the thread that starts the stream and used by the capture thread alone, with its default
// event queue; frames go to the output's queue.
#include "platform/wlroots/CaptureStream.h"

#include "platform/common/CaptureThread.h"
#include "platform/wlroots/CaptureLoop.h"
#include "platform/wlroots/Connection.h"

namespace quillfen::wlroots {

std::unique_ptr<Stream> createCaptureStream(const Display& display,
                                            const StreamConfiguration& configuration,
                                            StreamDelegate& delegate) {
    return std::make_unique<CaptureThread<Connection, CaptureLoop>>(
        "quillfen.wlcapture", [] { return std::make_unique<Connection>(); }, display,
        configuration, delegate);
}

}  // namespace quillfen::wlroots
