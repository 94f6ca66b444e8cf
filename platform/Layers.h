// The layers a build may have, and what each says when asked at start whether it serves this
// session. The programs go through makePlatform(), which asks them.
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"

namespace quillfen {

std::unique_ptr<Platform> makeX11Platform();

// Each Wayland layer gives nothing, and a line saying why, when this session's compositor does
// not offer what it needs.
namespace gnome {
std::unique_ptr<Platform> makePlatform(std::string& whyNot);
}
namespace wlroots {
std::unique_ptr<Platform> makePlatform(std::string& whyNot);
}

// For a session no layer serves: nothing is allowed and no display can be had, so a start fails
// as it does without permission; `reason` goes to standard error at once.
std::unique_ptr<Platform> makeUnavailablePlatform(std::string reason);

}  // namespace quillfen
