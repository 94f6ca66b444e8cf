// The real agent in a private headless mutter session: its status, its frames of the Wayland
// test window, input reaching that window, and the ends of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/gnome/ClipboardProbe.h"
#include "tests/support/AgentEndings.h"
#include "tests/support/AgentFrames.h"
#include "tests/support/DecodedFrame.h"
#include "tests/support/HeadlessMutter.h"
#include "tests/support/Subprocess.h"
#include "tests/support/WaylandTestWindow.h"
#include "tests/support/WaylandWindow.h"

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
namespace window = wayland_window;

// The monitor, and the frames the agent makes of it.
constexpr int kMonitorWidth = 1440, kMonitorHeight = 900;
constexpr int kFrameWidth = 1280, kFrameHeight = 800;

json pointer(double x, double y, int buttons) {
    return {{"type", "pointer"}, {"x", x}, {"y", y}, {"buttons", buttons}};
}

// The session, the test window over its whole monitor and the agent streaming it.
struct SharedDesktop {
    SharedDesktop() : mutter(kMonitorWidth, kMonitorHeight) {
        if (!mutter.ok()) return;
        window = std::make_unique<WaylandWindow>(mutter.environment(), /*showsPointer=*/true);
        if (!windowLine("ready ")) return;
        agent = std::make_unique<Subprocess>(agentPath(), std::vector<std::string>{},
                                             mutter.environment());
        const auto size = agent->nextPacket(20s);
        ready = size && size->type == 1 &&
                size->json() == json{{"width", kFrameWidth}, {"height", kFrameHeight}};
    }

    // The window's next line that starts with `prefix`, the lines before it skipped.
    std::optional<std::string> windowLine(const std::string& prefix,
                                          std::chrono::milliseconds timeout = 10s) {
        return window->nextLine(prefix, timeout);
    }

    void send(const json& command) { agent->send(command.dump() + "\n"); }

    std::optional<DecodedFrame> frameWhere(const std::function<bool(const DecodedFrame&)>& wanted,
                                           std::chrono::milliseconds timeout = 10s) {
        return testing::frameWhere(*agent, wanted, timeout);
    }

    HeadlessMutter mutter;
    std::unique_ptr<WaylandWindow> window;
    std::unique_ptr<Subprocess> agent;
    bool ready = false;
};

// The frame point at the centre of quadrant `block`.
std::pair<int, int> blockCentre(int block) {
    return {(block % 2 ? 3 : 1) * kFrameWidth / 4, (block / 2 ? 3 : 1) * kFrameHeight / 4};
}

// "motion X Y" as numbers.
std::pair<double, double> positionIn(const std::string& line) {
    std::istringstream words(line);
    std::string word;
    double x = -1, y = -1;
    words >> word >> x >> y;
    return {x, y};
}

TEST(GnomeAgentTest, StatusIsBothTrueAndWithoutMutterBothFalseWithTheReason) {
    HeadlessMutter mutter(640, 480);
    ASSERT_TRUE(mutter.ok());
    Subprocess status(agentPath(), {"--status"}, mutter.environment());
    EXPECT_EQ(status.readAllOutput(20s), "{\"control\":true,\"screen\":true}\n");
    EXPECT_EQ(status.wait(10s), 0);
    EXPECT_EQ(status.errorOutput(), "");

    mutter.kill();
    Subprocess without(agentPath(), {"--status"}, mutter.environment());
    EXPECT_EQ(without.readAllOutput(20s), "{\"control\":false,\"screen\":false}\n");
    EXPECT_EQ(without.wait(10s), 0);
    EXPECT_NE(without.errorOutput().find("Mutter's org.gnome.Mutter.RemoteDesktop interface does "
                                         "not answer"),
              std::string::npos)
        << without.errorOutput();
}

TEST(GnomeAgentTest, FramesShowTheWindowScaledAndAClickItsEffect) {
    SharedDesktop desktop;
    ASSERT_TRUE(desktop.ready);
    const auto showsBlocks = [](const DecodedFrame& frame) {
        for (int block = 0; block < 4; ++block) {
            const auto [x, y] = blockCentre(block);
            if (!frame.looksLike(x, y, window::kBlockColours[block])) return false;
        }
        return true;
    };
    ASSERT_TRUE(desktop.frameWhere(showsBlocks));

    // Into the top right block and a click there: the window turns it yellow.
    desktop.send(pointer(0.75, 0.25, 0));
    desktop.send(pointer(0.75, 0.25, 1));
    desktop.send(pointer(0.75, 0.25, 0));
    ASSERT_TRUE(desktop.windowLine("button left up"));
    const std::pair<int, int> centre = blockCentre(1);
    EXPECT_TRUE(desktop.frameWhere([centre](const DecodedFrame& frame) {
        return frame.looksLike(centre.first, centre.second, window::kPressedColour);
    }));
}

TEST(GnomeAgentTest, MovesAndButtonsLandAtTheMappedPlace) {
    SharedDesktop desktop;
    ASSERT_TRUE(desktop.ready);
    // The last point lies one inside the far edge.
    const struct { double x, y; } points[] = {{0.25, 0.5}, {0, 0}, {1, 1}, {0.6, 0.1}};
    for (const auto& point : points) {
        desktop.send(pointer(point.x, point.y, 0));
        const double wantedX = point.x * (kMonitorWidth - 1);
        const double wantedY = point.y * (kMonitorHeight - 1);
        std::optional<std::string> line;
        std::pair<double, double> at{-1, -1};
        // Motion lines until the one at the place: relative motions may come between.
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline && (line = desktop.windowLine("motion "))) {
            at = positionIn(*line);
            if (std::abs(at.first - wantedX) < 1 && std::abs(at.second - wantedY) < 1) break;
        }
        EXPECT_NEAR(at.first, wantedX, 1) << point.x << "," << point.y;
        EXPECT_NEAR(at.second, wantedY, 1) << point.x << "," << point.y;
    }
    // Both buttons, the left before the right.
    desktop.send(pointer(0.6, 0.1, 3));
    EXPECT_TRUE(desktop.windowLine("button left down"));
    EXPECT_TRUE(desktop.windowLine("button right down"));
    desktop.send(pointer(0.6, 0.1, 0));
    EXPECT_TRUE(desktop.windowLine("button left up"));
    EXPECT_TRUE(desktop.windowLine("button right up"));
}

TEST(GnomeAgentTest, ScrollTurnsIntoWheelClicksBothWays) {
    SharedDesktop desktop;
    ASSERT_TRUE(desktop.ready);
    desktop.send(pointer(0.5, 0.5, 0));
    // 50 pixels a click, what falls short carried to the next scroll; the window counts
    // downwards.
    for (const auto& [delta, clicks] : {std::pair{100, -2}, std::pair{-75, 1}, std::pair{-75, 2}}) {
        desktop.send({{"type", "scroll"}, {"delta", delta}});
        int seen = 0;
        while (seen != clicks) {
            const auto line = desktop.windowLine("wheel ");
            ASSERT_TRUE(line) << delta << ": " << seen;
            seen += std::stoi(line->substr(6));
        }
    }
}

// Keys of the active layout, shifted ones too, and the keys that type nothing.
TEST(GnomeAgentTest, KeysOfTheLayoutTypeTheirCharacters) {
    SharedDesktop desktop;
    ASSERT_TRUE(desktop.ready);
    desktop.send(pointer(0.5, 0.5, 0));
    ASSERT_TRUE(desktop.windowLine("focus"));
    const struct {
        std::uint32_t keysym;
        const char* line;
    } keys[] = {{'a', "key down a a"},      {'Q', "key down Q Q"},     {'1', "key down 1 1"},
                {'!', "key down exclam !"}, {' ', "key down space  "}, {0xff0d, "key down Return "},
                {0xff51, "key down Left "}};
    for (const auto& key : keys) {
        desktop.send({{"type", "key"}, {"key", key.keysym}});
        std::optional<std::string> line;
        // Mutter holds Shift down around the keys that need it.
        while ((line = desktop.windowLine("key down")) && *line == "key down Shift_L ") {
        }
        ASSERT_TRUE(line) << key.line;
        EXPECT_EQ(*line, key.line);
    }
}

// Characters the layout lacks are pasted: the clipboard offers them while Ctrl+V goes to the
// window, and holds the user's text again once they were read; ASCII after them comes after them.
TEST(GnomeAgentTest, OtherCharactersArePastedAndTheClipboardPutBack) {
    SharedDesktop desktop;
    ASSERT_TRUE(desktop.ready);
    ClipboardProbe user(desktop.mutter.environment().at("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(user.ok());
    ASSERT_TRUE(user.own("the user's own"));
    desktop.send(pointer(0.5, 0.5, 0));
    ASSERT_TRUE(desktop.windowLine("focus"));

    const struct {
        std::uint32_t keysym;
        const char* text;
    } characters[] = {{0xe9, "\u00e9"}, {0x010020ac, "\u20ac"}, {0x0101f600, "\U0001f600"}};
    for (const auto& character : characters) {
        SCOPED_TRACE(character.text);
        desktop.send({{"type", "key"}, {"key", character.keysym}});
        desktop.send({{"type", "key"}, {"key", std::uint32_t('x')}});
        ASSERT_TRUE(desktop.windowLine("key down Control_L"));
        ASSERT_TRUE(desktop.windowLine("key down v"));
        // The window pastes.
        EXPECT_EQ(user.read(), character.text);
        EXPECT_EQ(desktop.windowLine("key down x"), "key down x x");
        EXPECT_EQ(user.read(), "the user's own");
    }
}

// A held button is released when the run ends, whichever way it ends normally.
TEST(GnomeAgentTest, SigtermAndTheEndOfInputReleaseAHeldButton) {
    for (const auto& [name, end] : kNormalEnds) {
        SCOPED_TRACE(name);
        SharedDesktop desktop;
        ASSERT_TRUE(desktop.ready);
        desktop.send(pointer(0.3, 0.3, 1));
        ASSERT_TRUE(desktop.windowLine("button left down"));
        end(*desktop.agent);
        EXPECT_TRUE(desktop.windowLine("button left up"));
        EXPECT_EQ(desktop.agent->wait(10s), 0);
    }
}

// A killed run releases nothing itself: Mutter ends the remote desktop session of a peer that left
// the bus, and its virtual pointer's button comes up with it.
TEST(GnomeAgentTest, AButtonHeldByAKilledRunIsReleasedByMutter) {
    SharedDesktop desktop;
    ASSERT_TRUE(desktop.ready);
    desktop.send(pointer(0.3, 0.3, 1));
    ASSERT_TRUE(desktop.windowLine("button left down"));
    desktop.agent->signal(SIGKILL);
    EXPECT_TRUE(desktop.windowLine("button left up", 5s));
    desktop.agent->wait(10s);
}

// The monitor turned a quarter through Mutter's own configuration call, as the display settings
// would: the frames no longer match the size the host was told.
void turnTheMonitor(const HeadlessMutter& mutter) {
    const auto busctl = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> all = {"--user", "call", "org.gnome.Mutter.DisplayConfig",
                                        "/org/gnome/Mutter/DisplayConfig",
                                        "org.gnome.Mutter.DisplayConfig"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        Subprocess call("busctl", all, mutter.environment());
        return call.readAllOutput(10s);
    };
    // "ua(...)... SERIAL ...": the state's serial comes first.
    std::istringstream state(busctl({"GetCurrentState"}));
    std::string signature, serial;
    state >> signature >> serial;
    const std::string mode =
        std::to_string(kMonitorWidth) + "x" + std::to_string(kMonitorHeight) + "@60.000";
    // One logical monitor at (0, 0), scale 1, turned 90 degrees, primary, on Meta-0's mode.
    busctl({"ApplyMonitorsConfig", "uua(iiduba(ssa{sv}))a{sv}", serial, "1", "1", "0", "0", "1.0",
            "1", "true", "1", "Meta-0", mode, "0", "0"});
}

// The stream's end, whatever ended it, is the stream-stopped error and status 2.
TEST(GnomeAgentTest, TheCompositorsEndOrAMonitorChangeStopsTheStreamWithStatusTwo) {
    const struct {
        const char* name;
        std::function<void(HeadlessMutter&)> end;
    } ends[] = {{"mutter killed", [](HeadlessMutter& mutter) { mutter.kill(); }},
                {"monitor turned", turnTheMonitor},
                // A still screen sends nothing: a stopped mutter must be noticed all the same.
                {"mutter stopped", [](HeadlessMutter& mutter) { mutter.pause(); }}};
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        SharedDesktop desktop;
        ASSERT_TRUE(desktop.ready);
        ASSERT_TRUE(desktop.frameWhere([](const DecodedFrame&) { return true; }));
        end(desktop.mutter);
        const auto ended = Clock::now();
        std::optional<Packet> packet;
        while ((packet = desktop.agent->nextPacket(10s)) && packet->type == 2) {
        }
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->json(), (json{{"error", "Screen sharing stopped on the Mac."}}));
        EXPECT_EQ(desktop.agent->wait(10s), 2);
        EXPECT_LT(Clock::now() - ended, 5s);
    }
}

// A stopped mutter answers nothing, yet the ends of a run still end it at once; the held button's
// release reaches the window once mutter runs again.
TEST(GnomeAgentTest, SigtermAndTheEndOfInputEndTheRunWhileMutterIsStopped) {
    for (const auto& [name, end] : kNormalEnds) {
        SCOPED_TRACE(name);
        SharedDesktop desktop;
        ASSERT_TRUE(desktop.ready);
        desktop.send(pointer(0.3, 0.3, 1));
        ASSERT_TRUE(desktop.windowLine("button left down"));
        desktop.mutter.pause();
        const auto ending = Clock::now();
        // A character to paste waits for a window that cannot read.
        desktop.send({{"type", "key"}, {"key", 0xe9}});
        end(*desktop.agent);
        EXPECT_EQ(desktop.agent->wait(10s), 0);
        EXPECT_LT(Clock::now() - ending, 2500ms);
        // The release waits on the bus for Mutter to take it.
        desktop.mutter.resume();
        EXPECT_TRUE(desktop.windowLine("button left up"));
    }
}

}  // namespace
}  // namespace quillfen::testing
