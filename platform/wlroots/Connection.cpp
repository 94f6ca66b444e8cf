#include "platform/wlroots/Connection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace quillfen::wlroots {
namespace {

template <typename T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface,
        std::uint32_t version) {
    return static_cast<T*>(wl_registry_bind(registry, name, &interface, version));
}

}  // namespace

void Connection::Disconnect::operator()(wl_display* display) const {
    wl_display_flush(display);
    wl_display_disconnect(display);
}

Connection::Connection() : display_(wl_display_connect(nullptr)) {
    if (!display_) return;
    registry_ = wl_display_get_registry(display());
    static const wl_registry_listener listener = {.global = global, .global_remove = globalRemove};
    wl_registry_add_listener(registry_, &listener, this);
    // The globals, then the outputs' descriptions they asked for.
    sync();
    sync();
}

Connection::~Connection() {
    if (!display_) return;
    if (screencopy_) zwlr_screencopy_manager_v1_destroy(screencopy_);
    if (pointerManager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(pointerManager_));
    if (keyboardManager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keyboardManager_));
    if (shm_) wl_shm_destroy(shm_);
    if (seat_) wl_seat_destroy(seat_);
    wl_registry_destroy(registry_);
}

void Connection::global(void* data, wl_registry* registry, std::uint32_t name,
                        const char* interface, std::uint32_t version) {
    auto& self = *static_cast<Connection*>(data);
    if (self.outputs_.announce(registry, name, interface, version)) return;
    const auto is = [interface](const wl_interface& known) {
        return std::strcmp(interface, known.name) == 0;
    };
    if (is(wl_shm_interface) && !self.shm_) {
        self.shm_ = bind<wl_shm>(registry, name, wl_shm_interface, 1);
    } else if (is(wl_seat_interface) && !self.seat_) {
        self.seat_ = bind<wl_seat>(registry, name, wl_seat_interface, 1);
    } else if (is(zwlr_screencopy_manager_v1_interface) && !self.screencopy_ && version >= 2) {
        // Version 2 brings copy_with_damage; 3 announces the end of the buffer offers.
        self.screencopyVersion_ = std::min(version, 3u);
        self.screencopy_ = bind<zwlr_screencopy_manager_v1>(
            registry, name, zwlr_screencopy_manager_v1_interface, self.screencopyVersion_);
    } else if (is(zwlr_virtual_pointer_manager_v1_interface) && !self.pointerManager_) {
        self.pointerManager_ = bind<zwlr_virtual_pointer_manager_v1>(
            registry, name, zwlr_virtual_pointer_manager_v1_interface, 1);
    } else if (is(zwp_virtual_keyboard_manager_v1_interface) && !self.keyboardManager_) {
        self.keyboardManager_ = bind<zwp_virtual_keyboard_manager_v1>(
            registry, name, zwp_virtual_keyboard_manager_v1_interface, 1);
    }
}

void Connection::globalRemove(void* data, wl_registry*, std::uint32_t name) {
    static_cast<Connection*>(data)->outputs_.withdraw(name);
}

bool Connection::ok() const {
    return display_ && wl_display_get_error(display()) == 0;
}

int Connection::fd() const {
    return display_ ? wl_display_get_fd(display()) : -1;
}

bool Connection::flush() {
    if (!ok()) return false;
    // A full socket (EAGAIN) keeps the rest buffered for the next flush.
    return wl_display_flush(display()) >= 0 || errno == EAGAIN;
}

void Connection::dispatchArrived() {
    waitAndDispatch(0);
}

bool Connection::waitAndDispatch(int timeoutMs, int otherFd, bool* otherReadable) {
    if (!ok()) return false;
    while (wl_display_prepare_read(display()) != 0) {
        if (wl_display_dispatch_pending(display()) < 0) return false;
    }
    flush();
    pollfd waits[2] = {{fd(), POLLIN, 0}, {otherFd, POLLIN, 0}};
    const int ready = ::poll(waits, otherFd >= 0 ? 2 : 1, timeoutMs);
    if (ready > 0 && (waits[0].revents & (POLLIN | POLLERR | POLLHUP))) {
        if (wl_display_read_events(display()) < 0) return false;
    } else {
        wl_display_cancel_read(display());
    }
    if (otherReadable) *otherReadable = ready > 0 && waits[1].revents != 0;
    return wl_display_dispatch_pending(display()) >= 0 && ok();
}

bool Connection::sync(std::chrono::milliseconds patience) {
    if (!ok()) return false;
    bool done = false;
    wl_callback* callback = wl_display_sync(display());
    static const wl_callback_listener listener = {
        .done = [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; },
    };
    wl_callback_add_listener(callback, &listener, &done);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitAndDispatch(int(left.count()))) break;
    }
    wl_callback_destroy(callback);
    return done;
}

std::string Connection::missingForCapture() const {
    if (!screencopy_) return "wlr-screencopy (version 2 or later)";
    if (!outputs_.haveLogicalGeometry()) return "xdg-output";
    if (!shm_) return "wl_shm";
    return {};
}

std::string Connection::missingForInput() const {
    if (!pointerManager_) return "wlr-virtual-pointer";
    if (!keyboardManager_) return "virtual-keyboard";
    if (!seat_) return "a seat";
    return {};
}

}  // namespace quillfen::wlroots
