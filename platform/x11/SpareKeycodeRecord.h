// Word kept on the X server of the spare keycodes a run has bound, so that what a run that died
// (SIGKILL, a crash) left bound is unbound by a later one instead of filling the map for good.
//
// Each run keeps its own record, a property of the root window named after a window the run owns
// (its number in hex) and holding keycode and keysym pairs. A record whose window is gone is a dead
// run's; a live run's record is never touched by another.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <span>
#include <utility>

#include "platform/x11/Connection.h"

namespace quillfen::x11 {

// Main thread only, like the connection it uses.
class SpareKeycodeRecord {
public:
    using Binding = std::pair<std::uint8_t, std::uint32_t>;  // keycode, keysym on its first level

    explicit SpareKeycodeRecord(const Connection& connection) : connection_(connection) {}
    ~SpareKeycodeRecord();  // the record goes; the window goes with the connection
    SpareKeycodeRecord(const SpareKeycodeRecord&) = delete;
    SpareKeycodeRecord& operator=(const SpareKeycodeRecord&) = delete;

    // Unbinds each keycode that a dead run's record names and that still holds the keysym
    // recorded, leaving every other binding alone, and deletes those records. Waits for the
    // server no longer than the connection's patience at each step.
    void reclaim();
    // Records `bindings` as what this run has bound now, replacing what it recorded before;
    // sent without waiting, ahead of the bindings themselves.
    void write(std::span<const Binding> bindings);

private:
    bool own();  // makes the run's window and the name of its record, once
    void unbind(std::span<const Binding> bindings);

    const Connection& connection_;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t name_ = XCB_NONE;
    bool written_ = false;
};

}  // namespace quillfen::x11
