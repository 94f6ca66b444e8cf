#include "tests/seam/WaylandDesktops.h"

#include <cstdio>
#include <sstream>

#include "tests/support/HeadlessMutter.h"
#include "tests/support/Subprocess.h"
#include "tests/support/Sway.h"

namespace quillfen::testing {

using namespace std::chrono_literals;

void WaylandDesktop::fill(int x, int y, int width, int height, std::uint32_t rgb) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06x", unsigned(rgb));
    window_->send("fill " + std::to_string(x) + " " + std::to_string(y) + " " +
                  std::to_string(width) + " " + std::to_string(height) + " " + colour);
}

void WaylandDesktop::showWindow(int width, int height, bool showsPointer) {
    window_ = std::make_unique<WaylandWindow>(environment(), showsPointer);
    shown_ = window_->waitUntilShown(width, height);
    if (!shown_) why_ = "the test window did not show";
}

// ---- GNOME -----------------------------------------------------------------------------------

MutterDesktop::MutterDesktop(int width, int height)
    : mutter_(std::make_unique<HeadlessMutter>(width, height)), width_(width), height_(height) {
    if (!mutter_->ok()) {
        why_ = "mutter did not start";
        return;
    }
    showWindow(width, height, /*showsPointer=*/true);
}

MutterDesktop::~MutterDesktop() = default;

std::map<std::string, std::string> MutterDesktop::environment() const {
    return mutter_->environment();
}

void MutterDesktop::end() {
    mutter_->kill();
}

bool MutterDesktop::changeDisplay() {
    const auto busctl = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> all = {"--user", "call", "org.gnome.Mutter.DisplayConfig",
                                        "/org/gnome/Mutter/DisplayConfig",
                                        "org.gnome.Mutter.DisplayConfig"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        Subprocess call("busctl", all, mutter_->environment());
        std::string output = call.readAllOutput(10s);
        return call.wait(10s) == 0 ? std::optional(output) : std::nullopt;
    };
    // "ua(...)... SERIAL ...": the state's serial comes first.
    const auto current = busctl({"GetCurrentState"});
    if (!current) return false;
    std::istringstream state(*current);
    std::string signature, serial;
    state >> signature >> serial;
    const std::string mode = std::to_string(width_) + "x" + std::to_string(height_) + "@60.000";
    // One logical monitor at (0, 0), scale 1, turned 90 degrees, primary, on Meta-0's mode.
    return busctl({"ApplyMonitorsConfig", "uua(iiduba(ssa{sv}))a{sv}", serial, "1", "1", "0", "0",
                   "1.0", "1", "true", "1", "Meta-0", mode, "0", "0"})
        .has_value();
}

// ---- wlroots ---------------------------------------------------------------------------------

SwayDesktop::SwayDesktop(int width, int height) : sway_(std::make_unique<Sway>(width, height)) {
    if (!sway_->ok()) {
        why_ = sway_->why();
        return;
    }
    showWindow(width, height, /*showsPointer=*/false);
}

SwayDesktop::~SwayDesktop() = default;

std::map<std::string, std::string> SwayDesktop::environment() const {
    return sway_->session();
}

void SwayDesktop::end() {
    sway_->kill();
}

bool SwayDesktop::changeDisplay() {
    return sway_->command(std::string("output ") + Sway::kOutput + " mode 800x600");
}

}  // namespace quillfen::testing
