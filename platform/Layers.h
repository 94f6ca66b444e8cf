// The layers a build may have, and what each says when asked at start whether it serves this
// session. The programs go through makePlatform(), which asks them.
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"

namespace quillfen {

class MainQueue;

std::unique_ptr<Platform> makeX11Platform();

// Each Wayland layer gives nothing, and a line saying why, when this session's compositor does
// not offer what it needs. Work it hands to the main thread goes to `main`.
namespace gnome {
std::unique_ptr<Platform> makePlatform(MainQueue& main, std::string& whyNot);
}
namespace wlroots {
std::unique_ptr<Platform> makePlatform(MainQueue& main, std::string& whyNot);
}

// A Wayland layer is a module beside the program, loaded in a Wayland session only, so that the
// start of every other session maps none of its libraries (sd-bus, PipeWire, Wayland's). The
// module's entry point, named kLayerEntry, calls its makePlatform; the platform it gives is the
// caller's to delete.
using LayerEntry = Platform*(MainQueue& main, std::string& whyNot);
inline constexpr const char* kLayerEntry = "quillfen_make_layer";

// For a session no layer serves: nothing is allowed and no display can be had, so a start fails
// as it does without permission; `reason` goes to standard error at once.
std::unique_ptr<Platform> makeUnavailablePlatform(std::string reason);

}  // namespace quillfen
