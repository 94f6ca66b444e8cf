// The layer that serves this session, chosen once at start from the environment.
#include <cstdlib>
#include <string_view>

#include "platform/Layers.h"

namespace quillfen {
namespace {

// Read once, at start-up, before any thread runs.
bool waylandSession() {
    // NOLINTBEGIN(concurrency-mt-unsafe)
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    // NOLINTEND(concurrency-mt-unsafe)
    return (display && *display) || (type && std::string_view(type) == "wayland");
}

}  // namespace

std::unique_ptr<Platform> makePlatform() {
    if (!waylandSession()) return makeX11Platform();
    // An X client in a Wayland session sees only Xwayland's own windows: never fall back to it.
    std::string reasons;
    [[maybe_unused]] const auto tryLayer = [&reasons](auto make) -> std::unique_ptr<Platform> {
        std::string whyNot;
        std::unique_ptr<Platform> platform = make(whyNot);
        if (!platform) reasons += (reasons.empty() ? "" : "; ") + whyNot;
        return platform;
    };
#ifdef QUILLFEN_GNOME_LAYER
    if (auto platform = tryLayer(gnome::makePlatform)) return platform;
#endif
#ifdef QUILLFEN_WLROOTS_LAYER
    if (auto platform = tryLayer(wlroots::makePlatform)) return platform;
#endif
    if (reasons.empty()) reasons = "this build has no layer for Wayland sessions";
    return makeUnavailablePlatform("The Wayland session cannot be shared: " + reasons + ".");
}

}  // namespace quillfen
