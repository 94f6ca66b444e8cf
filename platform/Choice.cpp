// The layer that serves this session, chosen once at start from the environment.
#include <dlfcn.h>

#include <cstdlib>
#include <string_view>

#include "platform/Layers.h"
#include "platform/portable/MainQueue.h"
#include "platform/portable/Process.h"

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

// The layer in module `file` beside the program. The module stays loaded: its code runs until
// the process ends.
[[maybe_unused]] std::unique_ptr<Platform> loadLayer(const char* file, std::string& whyNot) {
    const std::string path = (executablePath().parent_path() / file).string();
    void* const module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* const entry =
        module ? reinterpret_cast<LayerEntry*>(::dlsym(module, kLayerEntry)) : nullptr;
    if (!entry) {
        const char* error = ::dlerror();  // NOLINT(concurrency-mt-unsafe): before any thread runs
        whyNot = error ? error : path + " cannot be loaded";
        return nullptr;
    }
    return std::unique_ptr<Platform>(entry(mainQueue(), whyNot));
}

}  // namespace

std::unique_ptr<Platform> makePlatform() {
    if (!waylandSession()) return makeX11Platform();
    // An X client in a Wayland session sees only Xwayland's own windows: never fall back to it.
    std::string reasons;
    [[maybe_unused]] const auto tryLayer = [&reasons](const char* file) {
        std::string whyNot;
        std::unique_ptr<Platform> platform = loadLayer(file, whyNot);
        if (!platform) reasons += (reasons.empty() ? "" : "; ") + whyNot;
        return platform;
    };
#ifdef QUILLFEN_GNOME_LAYER
    if (auto platform = tryLayer(QUILLFEN_GNOME_LAYER)) return platform;
#endif
#ifdef QUILLFEN_WLROOTS_LAYER
    if (auto platform = tryLayer(QUILLFEN_WLROOTS_LAYER)) return platform;
#endif
    if (reasons.empty()) reasons = "this build has no layer for Wayland sessions";
    return makeUnavailablePlatform("The Wayland session cannot be shared: " + reasons + ".");
}

}  // namespace quillfen
