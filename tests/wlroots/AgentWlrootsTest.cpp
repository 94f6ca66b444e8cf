// The real agent in a private sway with the Wayland test window fullscreen on its one output,
// where wlroots differs from the other desktops (tests/seam has what they share): runs beside
// Xwayland, the pointer in the frames, moves beside a second output, more characters than the
// keymap's spare keys, and what a killed run held.
#include <gtest/gtest.h>
#include <signal.h>
#include <wayland-client.h>

#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "tests/support/AgentFrames.h"
#include "tests/support/DecodedFrame.h"
#include "tests/support/Subprocess.h"
#include "tests/support/Sway.h"
#include "tests/support/WaylandWindow.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace window = wayland_window;

json pointer(double x, double y, int buttons) {
    return {{"type", "pointer"}, {"x", x}, {"y", y}, {"buttons", buttons}};
}
json key(std::uint32_t keysym) {
    return {{"type", "key"}, {"key", keysym}};
}

// The user's own mouse, which outlives any agent: a pointer of the seat that sends nothing. With it
// the seat never loses its pointer, and a window keeps its wl_pointer, and what it was told of the
// buttons, while agents come and go.
class SeatMouse {
public:
    explicit SeatMouse(const std::string& socket) : display_(wl_display_connect(socket.c_str())) {
        if (!display_) return;
        wl_registry* registry = wl_display_get_registry(display_);
        static const wl_registry_listener listener = {
            .global =
                [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                   std::uint32_t) {
                    auto& self = *static_cast<SeatMouse*>(data);
                    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self.seat_)
                        self.seat_ = static_cast<wl_seat*>(
                            wl_registry_bind(registry, name, &wl_seat_interface, 1));
                    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
                        self.manager_ =
                            static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
                                registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
                },
            .global_remove = [](void*, wl_registry*, std::uint32_t) {},
        };
        wl_registry_add_listener(registry, &listener, this);
        wl_display_roundtrip(display_);
        wl_registry_destroy(registry);
        if (seat_ && manager_)
            pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, seat_);
        wl_display_roundtrip(display_);
    }
    ~SeatMouse() {
        if (!display_) return;
        if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
        if (manager_) zwlr_virtual_pointer_manager_v1_destroy(manager_);
        if (seat_) wl_seat_destroy(seat_);
        wl_display_roundtrip(display_);
        wl_display_disconnect(display_);
    }
    SeatMouse(const SeatMouse&) = delete;
    SeatMouse& operator=(const SeatMouse&) = delete;

    bool ok() const { return pointer_ && wl_display_get_error(display_) == 0; }

private:
    wl_display* display_;
    wl_seat* seat_ = nullptr;
    zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
};

class AgentWlrootsTest : public ::testing::Test {
protected:
    // Sway with the window shown, then an agent streaming it: its commands apply once the size
    // message is out, and the window has taken the agent's pointer.
    void start(int width, int height, const std::string& swayCommand = "",
               bool showsPointer = false) {
        sway = std::make_unique<Sway>(width, height);
        ASSERT_TRUE(sway->ok()) << sway->why();
        testWindow = std::make_unique<WaylandWindow>(sway->session(), showsPointer);
        ASSERT_TRUE(testWindow->waitUntilShown(width, height));
        if (!swayCommand.empty()) {
            ASSERT_TRUE(sway->command(swayCommand));
        }
        agent =
            std::make_unique<Subprocess>(agentPath(), std::vector<std::string>{}, sway->session());
        const auto size = agent->nextPacket(10s);
        ASSERT_TRUE(size);
        ASSERT_EQ(size->type, 1) << size->text();
        // The agent's pointer is the seat's first: until the window has taken it, what it does
        // reaches nobody. A desktop has a pointer long before any agent comes.
        ASSERT_TRUE(windowLine("pointer"));
    }

    void send(const json& command) { agent->send(command.dump() + "\n"); }

    // Waits for `condition`, reading the agent's frames meanwhile.
    bool eventually(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = 10s) {
        return eventuallyReading(*agent, condition, timeout);
    }
    // Waits for a line of the window's that starts with `prefix`.
    bool windowLine(const std::string& prefix) {
        return eventually([&] {
            return testWindow
                ->waitForLine([&](const std::string& line) { return line.starts_with(prefix); },
                              0ms)
                .has_value();
        });
    }

    std::optional<DecodedFrame> frameWhere(const std::function<bool(const DecodedFrame&)>& wanted,
                                           std::chrono::milliseconds timeout = 10s) {
        return testing::frameWhere(*agent, wanted, timeout);
    }

    std::unique_ptr<Sway> sway;
    std::unique_ptr<WaylandWindow> testWindow;
    std::unique_ptr<Subprocess> agent;
};

// sway 1.7 crashed when a pointer came and went at once while Xwayland ran: Xwayland, told of the
// seat's new pointer, asks for its relative pointer once it is gone, and wlroots 0.15 reads
// through a null pointer. The status runs that the host makes before every start add no device,
// and a run that ends as soon as it starts keeps its devices long enough: sway outlives both.
TEST(AgentWlrootsStatusTest, ShortRunsBesideXwaylandLeaveSwayRunning) {
    Sway sway(640, 480, Sway::Xwayland::on);
    ASSERT_TRUE(sway.ok()) << sway.why();
    // The clipboard helper, as the host runs it beside the agent, keeps Xwayland running; xset
    // answers once Xwayland has started.
    const auto helper =
        sway.startXClient(agentPath().substr(0, agentPath().rfind('/')) + "/clipboard", {});
    const auto xset = sway.startXClient(
        "xset", {"q"}, {StandardStream::closed, StandardStream::discarded, StandardStream::pipe});
    ASSERT_EQ(xset->wait(10s), 0) << xset->errorOutput();
    for (int run = 0; run < 10 && sway.running(); ++run) {
        Subprocess status(agentPath(), {"--status"}, sway.session());
        EXPECT_EQ(status.readAllOutput(10s), "{\"control\":true,\"screen\":true}\n");
        EXPECT_EQ(status.wait(10s), 0);
        // Input closed: the run ends once its capture has started.
        Subprocess streaming(agentPath(), {}, sway.session(),
                             {StandardStream::closed, StandardStream::pipe, StandardStream::pipe});
        streaming.readAllOutput(10s);
        EXPECT_EQ(streaming.wait(10s), 0);
    }
    EXPECT_TRUE(sway.running());
}

// The pointer is in the frames where it is, and a move alone brings a frame.
TEST_F(AgentWlrootsTest, FramesShowThePointer) {
    start(640, 480, "", true);
    const auto pointerAt = [](int x, int y) {
        return [x, y](const DecodedFrame& frame) {
            // Its image hangs down and to the right of its hot spot.
            return frame.differsNear(x + 5, y + 5, 5, window::kBlockColours[0]) &&
                   frame.looksLike(60, 60, window::kBlockColours[0]);
        };
    };
    send(pointer(0.25, 0.25, 0));  // 160, 120
    EXPECT_TRUE(frameWhere(pointerAt(160, 120)));
    send(pointer(0.125, 0.375, 0));  // 80, 180
    const auto moved = frameWhere(pointerAt(80, 180));
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->looksLike(165, 125, window::kBlockColours[0]));
}

// With a second output beside the main one, moves span the main output only.
TEST_F(AgentWlrootsTest, PointerCommandsBesideASecondOutputLandOnTheMainOne) {
    struct Case {
        double x, y;
        std::pair<double, double> at;  // in the window, which covers the output
    };
    const Case cases[] = {
        {0.25, 0.75, {160, 359}},  // 159.75, 359.25
        {0.5, 0.5, {320, 240}},    // 319.5, 239.5
        {1, 1, {639, 479}},
        {0, 0, {0, 0}},
    };
    start(640, 480, "create_output");
    for (const Case& c : cases) {
        send(pointer(c.x, c.y, 0));
        EXPECT_TRUE(eventually([&] { return testWindow->pointer() == c.at; }))
            << c.x << ", " << c.y;
    }
}

// More distinct characters than there are spare keys, sent in one go: spares are lent again
// between batches, and every character still arrives as sent.
TEST_F(AgentWlrootsTest, MoreCharactersThanSpareKeysArriveInOrder) {
    start(640, 480);
    std::string commands;
    std::string expected;
    for (std::uint32_t character = 0x4E00; character < 0x4E00 + 300; ++character) {
        commands += key(0x01000000 + character).dump() + "\n";
        // Its UTF-8: three bytes for these.
        expected += char(0xE0 | character >> 12);
        expected += char(0x80 | (character >> 6 & 0x3F));
        expected += char(0x80 | (character & 0x3F));
    }
    agent->send(commands + key(0xFF0D).dump() + "\n");
    ASSERT_TRUE(windowLine("key down Return"));
    EXPECT_EQ(testWindow->typed(), expected);
}

// A run killed with buttons held leaves them pressed on the seat, as its pointer goes: the window
// saw them go down and never up. The next run lets go of both as it starts, so the viewer's
// release (which that run never saw pressed) and the moves after it are plain moves, and a click
// is a click. A button that was not held comes up all the same: the seat passes a lone release on.
TEST_F(AgentWlrootsTest, ANewRunLetsGoOfWhatAKilledRunHeld) {
    for (const int held : {1, 3}) {
        SCOPED_TRACE(held);
        start(640, 480);
        const SeatMouse mouse(sway->socket());
        ASSERT_TRUE(mouse.ok());
        send(pointer(0.25, 0.25, held));
        ASSERT_TRUE(windowLine(held == 3 ? "button right down" : "button left down"));
        agent->signal(SIGKILL);
        EXPECT_EQ(agent->wait(10s), 128 + SIGKILL);
        testWindow->forget();

        agent =
            std::make_unique<Subprocess>(agentPath(), std::vector<std::string>{}, sway->session());
        ASSERT_TRUE(agent->nextPacket(10s));
        send(pointer(0.25, 0.25, 0));  // the viewer lets go
        send(pointer(0.5, 0.5, 0));
        send(pointer(0.5, 0.5, 1));
        send(pointer(0.5, 0.5, 0));
        send(pointer(0.75, 0.75, 0));
        ASSERT_TRUE(windowLine("motion 479.00 359.00"));
        std::vector<std::string> seen;
        for (const std::string& line : testWindow->lines())
            if (line.starts_with("button") || line.starts_with("motion")) seen.push_back(line);
        EXPECT_EQ(seen, (std::vector<std::string>{
                            "button left up 160.00 120.00", "button right up 160.00 120.00",
                            "motion 320.00 240.00", "button left down 320.00 240.00",
                            "button left up 320.00 240.00", "motion 479.00 359.00"}));
        agent.reset();
        testWindow.reset();
        sway.reset();
    }
}

}  // namespace
}  // namespace quillfen::testing
