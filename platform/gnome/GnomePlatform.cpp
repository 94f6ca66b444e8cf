// The platform in a GNOME session, through Mutter's own D-Bus interfaces and PipeWire: the shared
// session gives the permissions, the monitors and the stream; its virtual devices take the input.
//
// Threads: the main thread (the seam's calls) and the layer's loop thread "quillfen.gnome"
// (Loop.h), which handles the session bus's messages and PipeWire's events and makes the frames.
// Connections: one to the session bus and, while a stream runs, one to PipeWire; both kept for
// the whole run and used only with the loop's lock held.
#include <thread>

#include "platform/Layers.h"
#include "platform/gnome/Bus.h"
#include "platform/gnome/MutterSession.h"
#include "platform/gnome/SessionInput.h"
#include "platform/gnome/SharedSession.h"
#include "platform/portable/MainQueue.h"
#include "platform/portable/Process.h"
#include "platform/portable/ThreadSafety.h"

namespace quillfen::gnome {
namespace {

class GnomePlatform final : public Platform {
public:
    GnomePlatform(MainQueue& main, std::unique_ptr<Bus> bus)
        : shared_(std::move(bus)), input_(shared_, main) {}

    bool usable() const { return shared_.usable(); }

    bool screenCaptureAllowed() override { return shared_.allowed(); }
    bool inputControlAllowed() override { return shared_.allowed(); }
    // Mutter's own interfaces ask nobody.
    void requestScreenCapture() override {}
    void requestInputControl() override {}

    void shareableDisplays(
        std::function<void(std::optional<std::vector<Display>>)> completion) override {
        completion(shared_.displays());
    }

    std::unique_ptr<Stream> createStream(const Display& display,
                                         const StreamConfiguration& configuration,
                                         StreamDelegate& delegate) override {
        mainThread_.check();
        return shared_.createStream(display, configuration, delegate);
    }

    void post(const PointerEvent& event) override { postInput(event); }
    void post(const KeyStroke& stroke) override { postInput(stroke); }
    void post(const Shortcut& shortcut) override { postInput(shortcut); }
    void post(const ScrollEvent& event) override { postInput(event); }
    std::optional<Point> pointerPosition() override {
        mainThread_.check();
        return input_.pointerPosition();
    }

    void exit(int status) override {
        mainThread_.check();
        {
            Loop::Locked locked(shared_.loop());
            input_.typePending();
            shared_.stop();
        }
        exitNow(status);
    }

private:
    template <typename Event>
    void postInput(const Event& event) {
        mainThread_.check();
        input_.post(event);
    }

    OwningThread mainThread_{std::this_thread::get_id()};
    SharedSession shared_;
    SessionInput input_;
};

}  // namespace

std::unique_ptr<Platform> makePlatform(MainQueue& main, std::string& whyNot) {
    auto bus = std::make_unique<Bus>();
    if (!mutterAnswers(*bus, whyNot)) return nullptr;
    auto platform = std::make_unique<GnomePlatform>(main, std::move(bus));
    if (!platform->usable()) {
        whyNot = "PipeWire's thread could not start";
        return nullptr;
    }
    return platform;
}

}  // namespace quillfen::gnome
