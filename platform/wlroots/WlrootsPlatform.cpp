// The platform on a wlroots compositor (sway and its kin): capture through wlr-screencopy, input
// through a virtual pointer and a virtual keyboard with the layer's own keymap.
//
// Threads and connections: the main thread's connection (made at start, kept for the run) lists
// the outputs and carries the virtual devices' events; each capture stream has a thread and a
// connection of its own. A connection's default event queue is used only by the thread that owns
// it, so no two threads ever read or dispatch on one connection.
#include <thread>

#include "platform/Layers.h"
#include "platform/common/ThreadedStream.h"
#include "platform/portable/MainQueue.h"
#include "platform/portable/Process.h"
#include "platform/portable/ThreadSafety.h"
#include "platform/wlroots/CaptureLoop.h"
#include "platform/wlroots/Connection.h"
#include "platform/wlroots/VirtualInput.h"

namespace quillfen::wlroots {
namespace {

class WlrootsPlatform final : public Platform {
public:
    WlrootsPlatform(MainQueue& main, std::unique_ptr<Connection> connection)
        : connection_(std::move(connection)),
          input_(std::make_unique<VirtualInput>(
              *connection_, [&main](std::function<void()> job) { main.post(std::move(job)); })) {}

    bool screenCaptureAllowed() override {
        return connection_->ok() && connection_->missingForCapture().empty();
    }
    bool inputControlAllowed() override {
        return input_ && (input_->added() ? input_->available() : input_->possible());
    }

    // The compositor offers the protocols or it does not: there is nothing to ask.
    void requestScreenCapture() override {}
    void requestInputControl() override {}

    void shareableDisplays(
        std::function<void(std::optional<std::vector<Display>>)> completion) override {
        // Sharing begins here, and the one-shot modes never come here: the devices exist before
        // the first command, and clients have seen them.
        if (input_) input_->addDevices();
        // Output events that arrived since are taken first.
        if (!connection_->sync()) return completion(std::nullopt);
        completion(connection_->outputs().displays());
    }

    std::unique_ptr<Stream> createStream(const Display& display,
                                         const StreamConfiguration& configuration,
                                         StreamDelegate& delegate) override {
        return makeThreadedStream<CaptureLoop>(display, configuration, delegate);
    }

    void post(const PointerEvent& event) override {
        if (input_) input_->post(event);
    }
    void post(const KeyStroke& stroke) override {
        if (input_) input_->post(stroke);
    }
    void post(const Shortcut& shortcut) override {
        if (input_) input_->post(shortcut);
    }
    void post(const ScrollEvent& event) override {
        if (input_) input_->post(event);
    }
    std::optional<Point> pointerPosition() override {
        return input_ ? input_->pointerPosition() : std::nullopt;
    }

    void exit(int status) override {
        mainThread_.check();
        // The devices go, after the compositor has taken every event sent to them.
        input_.reset();
        exitNow(status);
    }

private:
    OwningThread mainThread_{std::this_thread::get_id()};
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<VirtualInput> input_;
};

}  // namespace

std::unique_ptr<Platform> makePlatform(MainQueue& main, std::string& whyNot) {
    auto connection = std::make_unique<Connection>();
    if (!connection->ok()) {
        whyNot = "no Wayland compositor answers at WAYLAND_DISPLAY";
        return nullptr;
    }
    if (const std::string missing = connection->missingForCapture(); !missing.empty()) {
        whyNot = "the compositor does not offer " + missing;
        return nullptr;
    }
    return std::make_unique<WlrootsPlatform>(main, std::move(connection));
}

}  // namespace quillfen::wlroots
