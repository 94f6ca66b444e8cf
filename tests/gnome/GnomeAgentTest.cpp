// The real agent in a private headless mutter session, where GNOME differs from the other
// desktops (tests/seam has what they share): the status without Mutter, characters the layout
// lacks pasted, a killed run's button released by Mutter, and a stopped Mutter.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "tests/gnome/ClipboardProbe.h"
#include "tests/support/AgentEndings.h"
#include "tests/support/AgentFrames.h"
#include "tests/support/DecodedFrame.h"
#include "tests/support/HeadlessMutter.h"
#include "tests/support/Subprocess.h"
#include "tests/support/WaylandWindow.h"

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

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

TEST(GnomeAgentTest, StatusWithoutMutterIsBothFalseWithTheReason) {
    HeadlessMutter mutter(640, 480);
    ASSERT_TRUE(mutter.ok());
    mutter.kill();
    Subprocess without(agentPath(), {"--status"}, mutter.environment());
    EXPECT_EQ(without.readAllOutput(20s), "{\"control\":false,\"screen\":false}\n");
    EXPECT_EQ(without.wait(10s), 0);
    EXPECT_NE(without.errorOutput().find("Mutter's org.gnome.Mutter.RemoteDesktop interface does "
                                         "not answer"),
              std::string::npos)
        << without.errorOutput();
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

// A still screen sends nothing: a stopped mutter must be noticed all the same, as the
// stream-stopped error and status 2.
TEST(GnomeAgentTest, AStoppedMutterStopsTheStreamWithStatusTwo) {
    SharedDesktop desktop;
    ASSERT_TRUE(desktop.ready);
    ASSERT_TRUE(desktop.frameWhere([](const DecodedFrame&) { return true; }));
    desktop.mutter.pause();
    const auto ended = Clock::now();
    std::optional<Packet> packet;
    while ((packet = desktop.agent->nextPacket(10s)) && packet->type == 2) {
    }
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->json(), (json{{"error", "Screen sharing stopped on the Mac."}}));
    EXPECT_EQ(desktop.agent->wait(10s), 2);
    EXPECT_LT(Clock::now() - ended, 5s);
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
