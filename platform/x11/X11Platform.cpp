// The platform on an X server: permissions, monitors, the capture stream and XTEST input.
#include <xcb/xcb.h>

#include <chrono>
#include <thread>

#include "platform/Layers.h"
#include "platform/common/ThreadedStream.h"
#include "platform/portable/MainQueue.h"
#include "platform/portable/Process.h"
#include "platform/portable/ThreadSafety.h"
#include "platform/x11/CaptureLoop.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Displays.h"
#include "platform/x11/Injector.h"

namespace quillfen {
namespace {

using namespace std::chrono_literals;
using x11::Connection;

class X11Platform final : public Platform {
public:
    bool screenCaptureAllowed() override {
        const Connection& x = connection();
        return x.ok() && x.screen() &&
               x.reply<xcb_get_image_reply_t>(
                   xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), 0, 0, 1, 1, ~0u));
    }

    bool inputControlAllowed() override { return injector().available(); }

    // Nothing to ask for on X11.
    void requestScreenCapture() override {}
    void requestInputControl() override {}

    // One listing of the monitors for each start, main display flagged.
    void shareableDisplays(
        std::function<void(std::optional<std::vector<Display>>)> completion) override {
        if (!connection().ok()) return completion(std::nullopt);
        completion(x11::listMonitors(connection()));
    }

    std::unique_ptr<Stream> createStream(const Display& display,
                                         const StreamConfiguration& configuration,
                                         StreamDelegate& delegate) override {
        // A streaming run starts clean, before its first command; a status check, which may run
        // beside a live run, leaves that run's buttons alone.
        injector().releaseLeftovers();
        return makeThreadedStream<x11::CaptureLoop>(display, configuration, delegate);
    }

    void post(const PointerEvent& event) override { injector().post(event); }
    void post(const KeyStroke& stroke) override { injector().post(stroke); }
    void post(const Shortcut& shortcut) override { injector().post(shortcut); }
    void post(const ScrollEvent& event) override { injector().post(event); }
    std::optional<Point> pointerPosition() override { return injector().pointerPosition(); }

    void exit(int status) override {
        // The keyboard bindings belong to the main thread's connection, which alone may put them
        // back.
        mainThread_.check();
        injector_.reset();
        exitNow(status);
    }

private:
    // Main thread. One connection for the whole run, opened on first use and kept even when the
    // display could not be opened: a server whose last client leaves resets itself and refuses
    // connections meanwhile, and an unreachable display stays unreachable.
    const Connection& connection() {
        if (!connection_) connection_ = std::make_unique<Connection>(x11::kServerPatience);
        return *connection_;
    }

    x11::Injector& injector() {
        if (!injector_) {
            connection();
            injector_ = std::make_unique<x11::Injector>(
                *connection_, [](std::function<void()> job) { mainQueue().post(std::move(job)); });
        }
        return *injector_;
    }

    OwningThread mainThread_{std::this_thread::get_id()};
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<x11::Injector> injector_;
};

}  // namespace

std::unique_ptr<Platform> makeX11Platform() {
    return std::make_unique<X11Platform>();
}

}  // namespace quillfen
