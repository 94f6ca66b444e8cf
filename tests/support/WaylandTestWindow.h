// What the Wayland test window (wayland_test_window) shows and reports, for the tests that run it.
//
// It is a plain xdg-shell client with wl_shm buffers: one fullscreen surface (the size the
// compositor gives it, else --size WxH, 640x480 by default) split into four blocks, its quadrants.
// It writes one line per event on standard output, at once:
//   size W H            painted at this size (again after each resize)
//   ready W H           the first picture of this size was shown (a compositor may configure
//                       the window more than once before it settles on the output's size)
//   shown               a later picture (after a press or a fill) was shown
//   pointer             the seat has a pointer and the compositor knows this window listens to it
//   enter X Y / leave   the pointer entered or left the surface (surface coordinates)
//   motion X Y          the pointer moved there (surface coordinates, two decimals)
//   button NAME down X Y / button NAME up X Y   NAME left, right, middle or the code in decimal
//   axis STEP           vertical scroll in surface pixels (positive down), as the compositor says
//   wheel STEPS         vertical scroll in wheel clicks (positive down)
//   keymap              the compositor gave the keyboard a new keymap
//   key down SYM TEXT / key up SYM   SYM is the keysym's name in the current keymap and state,
//                       TEXT what it types (empty for a control character)
//   focus / unfocus     keyboard focus came or went
// A button press over a block turns it kPressedColour, the next press back to its own colour.
// Lines on standard input: "fill X Y W H RRGGBB" paints a rectangle (surface coordinates),
// "quit" ends it. --hide-cursor hides the pointer over the surface.
#pragma once

#include <cstdint>

namespace quillfen::testing::wayland_window {

// 0xRRGGBB of the quadrants: top left, top right, bottom left, bottom right.
inline constexpr std::uint32_t kBlockColours[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
inline constexpr std::uint32_t kPressedColour = 0xffff00;

// The quadrant (0 to 3) that holds surface point (x, y) of a width x height surface.
inline int blockAt(double x, double y, int width, int height) {
    // The first half of an odd side is the shorter one, as the window paints it.
    const int left = width / 2;
    const int top = height / 2;
    return (x >= left ? 1 : 0) + (y >= top ? 2 : 0);
}

}  // namespace quillfen::testing::wayland_window
