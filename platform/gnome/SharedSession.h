// The session a run shares the desktop through, made on first need, and the one capture stream
// running on it: the permission the session gives, the monitors to record, the stream's start,
// and its end when the session closes or the stream's source goes or changes (StreamWatch).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Platform.h"
#include "platform/gnome/Bus.h"
#include "platform/gnome/CaptureStream.h"
#include "platform/gnome/Loop.h"
#include "platform/gnome/Monitors.h"
#include "platform/gnome/Session.h"
#include "platform/gnome/StreamWatch.h"
#include "platform/portable/ThreadSafety.h"

namespace quillfen::gnome {

class SharedSession {
public:
    explicit SharedSession(std::unique_ptr<Bus> bus);
    ~SharedSession();
    SharedSession(const SharedSession&) = delete;
    SharedSession& operator=(const SharedSession&) = delete;

    bool usable() const { return loop_.ok(); }
    Loop& loop() RETURN_CAPABILITY(loop_) { return loop_; }

    // The session is made and usable: capture and input are allowed.
    bool allowed() EXCLUDES(loop_);
    // The monitors as Mutter has them now, kept for createStream.
    std::optional<std::vector<Display>> displays() EXCLUDES(loop_);
    // A stream of a display last listed, or nothing.
    std::unique_ptr<Stream> createStream(const Display& display,
                                         const StreamConfiguration& configuration,
                                         StreamDelegate& delegate) EXCLUDES(loop_);

    // Made once, on first need: a session that cannot be made stays unmade.
    Session& session() REQUIRES(loop_);
    // The bounds of the display the running stream records, when one runs.
    std::optional<Rect> streamBounds() const REQUIRES(loop_);
    // Since when the running stream's capture runs, when one runs.
    std::optional<std::chrono::steady_clock::time_point> liveSince() const REQUIRES(loop_);
    // Ends the session (Mutter releases whatever its virtual devices still hold as
    // they go) and sends what is left on the bus.
    void stop() REQUIRES(loop_);

private:
    void streamEnded(StopReason reason) REQUIRES(loop_);

    std::unique_ptr<Bus> bus_;  // outlives the loop that watches it
    Loop loop_;
    std::unique_ptr<Session> session_ GUARDED_BY(loop_);
    std::optional<StreamWatch> watch_ GUARDED_BY(loop_);
    std::vector<Monitor> monitors_ GUARDED_BY(loop_);    // as last listed
    CaptureStream* stream_ GUARDED_BY(loop_) = nullptr;  // the one running
    Rect streamBounds_ GUARDED_BY(loop_);
    std::chrono::steady_clock::time_point liveSince_ GUARDED_BY(loop_);
};

}  // namespace quillfen::gnome
