// The X server's monitors as the agent's displays.
#pragma once

#include <vector>

#include "platform/Platform.h"
#include "platform/x11/Connection.h"

namespace quillfen::x11 {

struct Monitor {
    Display display;  // id: the monitor's name atom; size in pixels
    Rect bounds;      // in root-window coordinates
    bool primary = false;
};

// Stands for the whole root window when the server lists no monitor; no monitor name clashes
// with it.
inline constexpr DisplayId kRootDisplay = 1;

// RandR monitors in the server's order; without RandR, or when it lists none, one monitor covering
// the root window.
std::vector<Monitor> listMonitors(const Connection& connection);

// The primary monitor, else the one at the origin, else an identifier that matches none.
DisplayId mainDisplayOf(const std::vector<Monitor>& monitors);

}  // namespace quillfen::x11
