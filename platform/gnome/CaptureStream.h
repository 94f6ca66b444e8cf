// A capture stream of one monitor over PipeWire: memory buffers only, never DMA-BUF, BGRx. The
// compositor sends a picture only when something changed; the stream takes at most one per
// minimum frame interval (a picture that comes early waits, a newer one replacing it), and makes
// no frame of a picture that differs nowhere from the frame before.
//
// Runs on the loop's thread (Loop.h); its public calls take the loop's lock, except stop(),
// which expects it held.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/gnome/Loop.h"
#include "platform/gnome/Session.h"

namespace quillfen::gnome {

class CaptureStream : public Stream {
public:
    // Ends the stream for good and tells the delegate once, unless it was already ending.
    virtual void stop(StopReason reason) = 0;
};

// `session` and `loop` outlive the stream. `live` is told, with the lock held, of the stream once
// its capture runs and of nothing once it goes, so that the session's end and the monitors'
// changes can be routed to it. The stream must not be destroyed on its output's queue.
std::unique_ptr<CaptureStream> createCaptureStream(Loop& loop, Session& session,
                                                   std::string connector,
                                                   const StreamConfiguration& configuration,
                                                   StreamDelegate& delegate,
                                                   std::function<void(CaptureStream*)> live);

}  // namespace quillfen::gnome
