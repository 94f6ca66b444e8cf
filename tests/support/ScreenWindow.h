// What the Xlib test clients (the input tests' client and the browser tests' probe) do alike: a
// window over the whole screen that holds the keyboard focus, and the keys typed into it.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>

namespace quillfen::testing {

// A white window over the whole of `display`'s default screen that selects `events` and
// StructureNotifyMask. Not mapped yet, so that windows inside it can be placed first.
Window createScreenWindow(Display* display, long events);

// Maps `window`, a window from createScreenWindow, waits until the server has mapped it and gives
// it the keyboard focus.
void showFocused(Display* display, Window window);

// The keysym of a key press as an application reads it, through the keyboard map that Xlib holds;
// nothing for a modifier's key.
std::optional<KeySym> typedKeysym(XKeyEvent& press);

// "+name/state" for a press and "-name/state" for a release: the keysym the window reads, by its
// name, and the modifiers in effect in hex (Shift 1 to Mod5 80).
std::string describeKey(XKeyEvent& key);

}  // namespace quillfen::testing
