// Rectangles of the root window and of frames in xcb's own type, the one scaling between a
// monitor and the frames that show it.
#pragma once

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>

#include "platform/Platform.h"
#include "platform/common/Scaling.h"

// Rectangles compare as values. Beside xcb's type, so that every use finds it and defaulted
// comparisons of structs holding one work.
inline bool operator==(const xcb_rectangle_t& a, const xcb_rectangle_t& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

namespace quillfen::x11 {

// A display's bounds as root-window pixels.
xcb_rectangle_t rectangleOf(const Rect& bounds);

// Whether two rectangles overlap.
bool intersects(const xcb_rectangle_t& a, const xcb_rectangle_t& b);
// Their common part; empty (all zero) when they do not overlap.
xcb_rectangle_t intersection(const xcb_rectangle_t& a, const xcb_rectangle_t& b);

// Where `visible`, a part of `monitor`, lands in a frame of width x height showing the monitor:
// at least one pixel each way.
xcb_rectangle_t placement(const xcb_rectangle_t& monitor, const xcb_rectangle_t& visible, int width,
                          int height);

}  // namespace quillfen::x11
