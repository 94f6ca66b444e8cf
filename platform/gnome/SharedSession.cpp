#include "platform/gnome/SharedSession.h"

#include "platform/gnome/MutterSession.h"

namespace quillfen::gnome {

SharedSession::SharedSession(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {
    if (!loop_.ok()) return;
    Loop::Locked locked(loop_);
    loop_.watch(*bus_, [this]() REQUIRES(loop_) { streamEnded(StopReason::sourceLost); });
    watch_.emplace(
        loop_, *bus_, [this]() REQUIRES(loop_) { return stream_ != nullptr; },
        [this](StopReason reason) REQUIRES(loop_) { streamEnded(reason); });
}

SharedSession::~SharedSession() {
    if (!loop_.ok()) return;  // nothing was made without the loop, which has no lock to take
    Loop::Locked locked(loop_);
    watch_.reset();
    session_.reset();
}

bool SharedSession::allowed() {
    Loop::Locked locked(loop_);
    return session().ready();
}

std::optional<std::vector<Display>> SharedSession::displays() {
    Loop::Locked locked(loop_);
    auto monitors = currentMonitors(*bus_);
    if (!monitors) return std::nullopt;
    monitors_ = std::move(*monitors);
    std::vector<Display> displays;
    for (const Monitor& monitor : monitors_) displays.push_back(monitor.display);
    return displays;
}

std::unique_ptr<Stream> SharedSession::createStream(const Display& display,
                                                    const StreamConfiguration& configuration,
                                                    StreamDelegate& delegate) {
    Loop::Locked locked(loop_);
    for (const Monitor& monitor : monitors_) {
        if (monitor.display.id != display.id) continue;
        return createCaptureStream(loop_, session(), monitor.connector, configuration, delegate,
                                   [this, bounds = display.bounds](CaptureStream* stream)
                                       REQUIRES(loop_) {
                                           stream_ = stream;
                                           streamBounds_ = bounds;
                                           liveSince_ = std::chrono::steady_clock::now();
                                       });
    }
    return nullptr;
}

Session& SharedSession::session() {
    if (!session_) {
        session_ = makeMutterSession(*bus_);
        session_->onClosed([this]() REQUIRES(loop_) { streamEnded(StopReason::sourceLost); });
    }
    return *session_;
}

std::optional<Rect> SharedSession::streamBounds() const {
    if (!stream_) return std::nullopt;
    return streamBounds_;
}

std::optional<std::chrono::steady_clock::time_point> SharedSession::liveSince() const {
    if (!stream_) return std::nullopt;
    return liveSince_;
}

void SharedSession::stop() {
    if (session_) session_->stop();
    bus_->drain();
}

void SharedSession::streamEnded(StopReason reason) {
    if (stream_) stream_->stop(reason);
}

}  // namespace quillfen::gnome
