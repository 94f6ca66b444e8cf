// The Wayland desktops: a private headless mutter session (GNOME) and a private headless sway
// (wlroots), each with the Wayland test window fullscreen on its one output.
#pragma once

#include <memory>

#include "tests/seam/Desktop.h"
#include "tests/support/WaylandWindow.h"

namespace quillfen::testing {

class HeadlessMutter;
class Sway;

// What the two share: the test window, shown at the output's size.
class WaylandDesktop : public Desktop {
public:
    bool ok() const override { return window_ && shown_; }
    std::string why() const override { return why_; }
    void fill(int x, int y, int width, int height, std::uint32_t rgb) override;
    std::optional<std::pair<double, double>> pointer() override { return window_->pointer(); }
    std::vector<std::string> lines() const override { return window_->lines(); }
    void forget() override { window_->forget(); }

protected:
    void showWindow(int width, int height, bool showsPointer);

    std::string why_;

private:
    std::unique_ptr<WaylandWindow> window_;
    bool shown_ = false;
};

class MutterDesktop final : public WaylandDesktop {
public:
    static constexpr const char* kName = "Gnome";
    static std::optional<std::string> missing() {
        return missingProgram({"mutter", "dbus-daemon", "pipewire", "wireplumber", "busctl"});
    }

    MutterDesktop(int width, int height);
    ~MutterDesktop() override;

    std::map<std::string, std::string> environment() const override;
    void end() override;
    // The monitor turned a quarter through Mutter's own configuration call, as the display
    // settings would: the frames no longer match the size the host was told.
    bool changeDisplay() override;
    std::string focusLine() const override { return "focus"; }
    // Mutter reports positions as it scales them, within a pixel.
    double pointerSlack() const override { return 1; }
    bool typesEveryCharacter() const override { return false; }

private:
    std::unique_ptr<HeadlessMutter> mutter_;
    int width_, height_;
};

class SwayDesktop final : public WaylandDesktop {
public:
    static constexpr const char* kName = "Wlroots";
    static std::optional<std::string> missing() { return missingProgram({"sway", "setpriv"}); }

    SwayDesktop(int width, int height);
    ~SwayDesktop() override;

    std::map<std::string, std::string> environment() const override;
    void end() override;
    // The output given another mode.
    bool changeDisplay() override;
    // The agent's pointer is the seat's first: until the window has taken it, what it does
    // reaches nobody. A desktop has a pointer long before any agent comes.
    std::string agentArrivalLine() const override { return "pointer"; }

private:
    std::unique_ptr<Sway> sway_;
};

}  // namespace quillfen::testing
