// The platform on an X server: permissions, monitors, the capture stream and XTEST input.
#include <xcb/xcb.h>

#include <thread>

#include "platform/Platform.h"
#include "platform/portable/MainQueue.h"
#include "platform/portable/Process.h"
#include "platform/x11/CaptureStream.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Displays.h"
#include "platform/x11/Injector.h"

namespace quillfen {
namespace {

using x11::Connection;
using x11::Reply;

class X11Platform final : public Platform {
public:
    bool screenCaptureAllowed() override {
        Connection connection;
        if (!connection.ok() || !connection.screen()) return false;
        Reply<xcb_get_image_reply_t> pixel(
            xcb_get_image_reply(connection.get(),
                                xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP,
                                              connection.root(), 0, 0, 1, 1, ~0u),
                                nullptr));
        return pixel != nullptr;
    }

    bool inputControlAllowed() override { return injector().available(); }

    // Nothing to ask for on X11.
    void requestScreenCapture() override {}
    void requestInputControl() override {}

    void shareableDisplays(
        std::function<void(std::optional<std::vector<Display>>)> completion) override {
        Connection connection;
        if (!connection.ok()) return completion(std::nullopt);
        std::vector<Display> displays;
        for (const x11::Monitor& monitor : x11::listMonitors(connection))
            displays.push_back(monitor.display);
        completion(std::move(displays));
    }

    DisplayId mainDisplay() override {
        Connection connection;
        return x11::mainDisplayOf(x11::listMonitors(connection));
    }

    Rect displayBounds(DisplayId display) override {
        Connection connection;
        for (const x11::Monitor& monitor : x11::listMonitors(connection))
            if (monitor.display.id == display) return monitor.bounds;
        return {};
    }

    std::unique_ptr<Stream> createStream(const Display& display,
                                         const StreamConfiguration& configuration,
                                         StreamDelegate& delegate) override {
        return x11::createCaptureStream(display, configuration, delegate);
    }

    // XTEST needs no source of its own.
    std::unique_ptr<EventSource> createEventSource() override { return nullptr; }
    void post(EventSource*, const MouseEvent& event) override { injector().post(event); }
    void post(EventSource*, const KeyEvent& event) override { injector().post(event); }
    void post(EventSource*, const ScrollEvent& event) override { injector().post(event); }
    std::optional<Point> pointerPosition() override { return injector().pointerPosition(); }

    void exit(int status) override {
        // The keyboard map is put back from the main thread; other threads end the process only
        // when the server is gone, and with it every binding.
        if (std::this_thread::get_id() == mainThread_) injector_.reset();
        exitNow(status);
    }

private:
    // Main thread: opened on first use and kept.
    x11::Injector& injector() {
        if (!injector_) {
            input_ = std::make_unique<Connection>();
            injector_ = std::make_unique<x11::Injector>(
                *input_, [](std::function<void()> job) { mainQueue().post(std::move(job)); });
        }
        return *injector_;
    }

    const std::thread::id mainThread_ = std::this_thread::get_id();
    std::unique_ptr<Connection> input_;
    std::unique_ptr<x11::Injector> injector_;
};

}  // namespace

std::unique_ptr<Platform> makePlatform() {
    return std::make_unique<X11Platform>();
}

}  // namespace quillfen
