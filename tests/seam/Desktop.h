// A desktop for the tests that every platform layer must pass alike: its display server or
// compositor started privately with one display, a test window over the whole of it showing the
// Wayland test window's four blocks (wayland_window::kBlockColours, a press toggling
// kPressedColour), and what reached that window reported in that window's lines ("button left
// down X Y", "wheel STEPS", "key down NAME TEXT"...; tests/support/WaylandTestWindow.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillfen::testing {

// Each kind also names itself (kName, in the test names) and says why it cannot start here
// (a static missing(), nothing when it can).
class Desktop {
public:
    virtual ~Desktop() = default;

    // Started, with the window shown; why() says what went wrong.
    virtual bool ok() const = 0;
    virtual std::string why() const = 0;
    // What the agent needs to be a client of this desktop.
    virtual std::map<std::string, std::string> environment() const = 0;

    // Paints a rectangle of one colour (0xRRGGBB) on the window, above the blocks.
    virtual void fill(int x, int y, int width, int height, std::uint32_t rgb) = 0;

    // Where the pointer is over the window, as the desktop says.
    virtual std::optional<std::pair<double, double>> pointer() = 0;
    // The window's lines since the last forget().
    virtual std::vector<std::string> lines() const = 0;
    virtual void forget() = 0;

    // Ends the display server or compositor at once, as a crash would.
    virtual void end() = 0;
    // Gives the display another size or shape, as the display settings would; false on failure.
    virtual bool changeDisplay() = 0;

    // The line that tells that the window has taken a newly started agent's pointer, where the
    // agent's input reaches nobody before it; empty where it goes through at once.
    virtual std::string agentArrivalLine() const { return {}; }
    // The line that tells that the window holds the keyboard focus; empty where it does from
    // the start.
    virtual std::string focusLine() const { return {}; }
    // How far, in pixels, a position the desktop reports may lie from the one the agent posted.
    virtual double pointerSlack() const { return 0; }
    // Every character is typed as a key; where not, those the layout lacks are pasted.
    virtual bool typesEveryCharacter() const { return true; }
};

// Why a desktop cannot start here, naming the first of `programs` not on the PATH; nothing when
// all are there.
std::optional<std::string> missingProgram(const std::vector<std::string>& programs);

}  // namespace quillfen::testing
