// A capture stream of one output: a thread of its own with its own connection to the compositor,
// which hands frames to the output on the output's queue.
#pragma once

#include <memory>

#include "platform/Platform.h"

namespace quillfen::wlroots {

// The stream must not be destroyed on its output's queue: it waits for that queue to hand back
// the frames still in flight.
std::unique_ptr<Stream> createCaptureStream(const Display& display,
                                            const StreamConfiguration& configuration,
                                            StreamDelegate& delegate);

}  // namespace quillfen::wlroots
