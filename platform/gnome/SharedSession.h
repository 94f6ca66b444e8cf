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

namespace quillfen::gnome {

// The calls that say "lock held" expect the loop's lock; the others take it.
class SharedSession {
public:
    explicit SharedSession(std::unique_ptr<Bus> bus);
    ~SharedSession();
    SharedSession(const SharedSession&) = delete;
    SharedSession& operator=(const SharedSession&) = delete;

    bool usable() const { return loop_.ok(); }
    Loop& loop() { return loop_; }

    // The session is made and usable: capture and input are allowed.
    bool allowed();
    // The monitors as Mutter has them now, kept for createStream.
    std::optional<std::vector<Display>> displays();
    // A stream of a display last listed, or nothing.
    std::unique_ptr<Stream> createStream(const Display& display,
                                         const StreamConfiguration& configuration,
                                         StreamDelegate& delegate);

    // Lock held. Made once, on first need: a session that cannot be made stays unmade.
    Session& session();
    // Lock held. The bounds of the display the running stream records, when one runs.
    std::optional<Rect> streamBounds() const;
    // Lock held. Since when the running stream's capture runs, when one runs.
    std::optional<std::chrono::steady_clock::time_point> liveSince() const;
    // Lock held. Ends the session (Mutter releases whatever its virtual devices still hold as
    // they go) and sends what is left on the bus.
    void stop();

private:
    // Lock held.
    void streamEnded(StopReason reason);

    std::unique_ptr<Bus> bus_;  // outlives the loop that watches it
    Loop loop_;
    // With the loop's lock.
    std::unique_ptr<Session> session_;
    std::optional<StreamWatch> watch_;
    std::vector<Monitor> monitors_;    // as last listed
    CaptureStream* stream_ = nullptr;  // the one running
    Rect streamBounds_;
    std::chrono::steady_clock::time_point liveSince_;
};

}  // namespace quillfen::gnome
