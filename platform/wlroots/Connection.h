// One connection to the compositor (WAYLAND_DISPLAY) with the globals the layer binds, for one
// thread: its event queue is the connection's default one, and the thread that made it is the
// only one that dispatches, reads or sends on it. The layer opens two: the main thread's (displays
// and input) and the capture thread's.
#pragma once

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/wlroots/Outputs.h"

struct zwlr_screencopy_manager_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace quillfen::wlroots {

// Every wait for the compositor is bounded: a stopped one must not keep the agent alive.
inline constexpr std::chrono::milliseconds kCompositorPatience{1000};

class Connection {
public:
    // Connects and learns the globals and the outputs' geometry; check ok().
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connected, and the connection has not broken since.
    bool ok() const;
    wl_display* display() const { return display_.get(); }
    int fd() const;

    // Sends what is buffered; false once the connection is broken.
    bool flush();
    // Reads and dispatches whatever has arrived, without waiting.
    void dispatchArrived();
    // Waits up to `patience` for the compositor to have handled every request sent so far, and
    // dispatches what arrived meanwhile; false when it did not answer in time or the connection
    // broke.
    bool sync(std::chrono::milliseconds patience = kCompositorPatience);
    // Waits up to `timeoutMs` (-1: without limit) for events or `otherFd` (when >= 0) to become
    // readable, and dispatches the events. False once the connection is broken.
    bool waitAndDispatch(int timeoutMs, int otherFd = -1, bool* otherReadable = nullptr);

    // The globals, bound at the version the layer speaks (nullptr when not offered).
    wl_shm* shm() const { return shm_; }
    wl_seat* seat() const { return seat_; }
    zwlr_screencopy_manager_v1* screencopy() const { return screencopy_; }
    std::uint32_t screencopyVersion() const { return screencopyVersion_; }
    zwlr_virtual_pointer_manager_v1* pointerManager() const { return pointerManager_; }
    zwp_virtual_keyboard_manager_v1* keyboardManager() const { return keyboardManager_; }
    Outputs& outputs() { return outputs_; }
    const Outputs& outputs() const { return outputs_; }

    // What is missing for capture and for input, as a phrase ("wlr-screencopy"); empty when none.
    std::string missingForCapture() const;
    std::string missingForInput() const;

private:
    static void global(void* data, wl_registry* registry, std::uint32_t name,
                       const char* interface, std::uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, std::uint32_t name);

    struct Disconnect {
        void operator()(wl_display* display) const;
    };
    // First, so that it goes last: every proxy below is destroyed before the connection.
    std::unique_ptr<wl_display, Disconnect> display_;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_screencopy_manager_v1* screencopy_ = nullptr;
    std::uint32_t screencopyVersion_ = 0;
    zwlr_virtual_pointer_manager_v1* pointerManager_ = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboardManager_ = nullptr;
    Outputs outputs_;
};

}  // namespace quillfen::wlroots
