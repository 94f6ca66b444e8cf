// The X server's monitors as the agent's displays.
#pragma once

#include <xcb/xcb.h>

#include <vector>

#include "platform/Platform.h"
#include "platform/x11/Connection.h"

namespace quillfen::x11 {

// Stands for the whole root window when the server lists no monitor; no monitor name clashes
// with it.
inline constexpr DisplayId kRootDisplay = 1;

// The whole root window of width x height as one display, the main one.
Display rootDisplay(int width, int height);

// The root window's current size, at (0, 0); the connection's set-up tells the size it had when
// the connection was made.
xcb_rectangle_t rootArea(const Connection& connection);

// RandR monitors in the server's order, ids their name atoms, bounds in root-window pixels;
// without RandR, or when it lists none, the root window. Empty when the connection does not work.
std::vector<Display> listMonitors(const Connection& connection);

// Flags the main display: the one flagged already (RandR's primary monitor) when there is one,
// else the one whose origin is (0, 0), else none.
void flagMainDisplay(std::vector<Display>& displays);

}  // namespace quillfen::x11
