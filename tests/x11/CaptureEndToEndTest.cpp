// The real agent capturing a private X server that the test paints on and moves the pointer of.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/AgentFrames.h"
#include "tests/support/DecodedFrame.h"
#include "tests/support/Subprocess.h"
#include "tests/support/XPainter.h"
#include "tests/support/Xvfb.h"

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff;
constexpr std::uint32_t kYellow = 0xffff00, kMagenta = 0xff00ff, kWhite = 0xffffff;

// The first frame for which `wanted` holds, every frame before it of the announced size.
template <typename Predicate>
std::optional<DecodedFrame> frameWhere(Subprocess& agent, int width, int height, Predicate wanted,
                                       std::chrono::milliseconds timeout) {
    return frameWhere(
        agent,
        [&](const DecodedFrame& frame) {
            EXPECT_EQ(frame.width, width);
            EXPECT_EQ(frame.height, height);
            return frame.width == width && frame.height == height && wanted(frame);
        },
        timeout);
}

void expectSize(Subprocess& agent, int width, int height) {
    const auto size = agent.nextPacket(10s);
    ASSERT_TRUE(size);
    ASSERT_EQ(size->type, 1);
    EXPECT_EQ(size->json(), (nlohmann::json{{"width", width}, {"height", height}}));
}

// Frames until the stream-stopped error, which ends the run with status 2.
void expectStopped(Subprocess& agent, const char* why) {
    std::optional<Packet> packet;
    while ((packet = agent.nextPacket(10s)) && packet->type == 2) {
    }
    ASSERT_TRUE(packet) << why;
    EXPECT_EQ(packet->json(), (nlohmann::json{{"error", "Screen sharing stopped on the Mac."}}))
        << why;
    EXPECT_EQ(agent.wait(10s), 2) << why;
    EXPECT_EQ(agent.readAllOutput(1s), "") << why;
    EXPECT_EQ(agent.errorOutput(), "") << why;
}

// A private X server whose screen a test client that stays connected has painted one colour.
struct PaintedScreen {
    PaintedScreen(int width, int height, std::uint32_t rgb,
                  const std::vector<std::string>& serverArguments = {})
        : server(width, height, serverArguments), painter(server.display()) {
        if (ok()) painter.fill(0, 0, width, height, rgb);
    }
    bool ok() const { return server.ok() && painter.ok(); }
    std::map<std::string, std::string> environment() const {
        return {{"DISPLAY", server.display()}};
    }

    Xvfb server;
    XPainter painter;
};

struct ScreenCase {
    int width, height;
    int frameWidth, frameHeight;
};

// The size names the case, in test names and in gtest's output alike.
std::string sizeName(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}
void PrintTo(const ScreenCase& screen, std::ostream* out) {
    *out << sizeName(screen.width, screen.height);
}

class FrameContentTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(FrameContentTest, FramesShowTheScreenScaledToTheAnnouncedSize) {
    const auto [width, height, frameWidth, frameHeight] = GetParam();
    PaintedScreen screen(width, height, kRed);
    ASSERT_TRUE(screen.ok());
    XPainter& painter = screen.painter;
    const int halfWidth = width / 2, halfHeight = height / 2;
    painter.fill(halfWidth, 0, width - halfWidth, halfHeight, kGreen);
    painter.fill(0, halfHeight, halfWidth, height - halfHeight, kBlue);
    painter.fill(halfWidth, halfHeight, width - halfWidth, height - halfHeight, kYellow);
    // A small square away from the quadrants' centres pins the scaling down to a few pixels.
    const int squareX = width * 5 / 8, squareY = height / 8, side = 64;
    painter.fill(squareX, squareY, side, side, kMagenta);
    const int pointerX = width / 4, pointerY = height * 3 / 4;
    painter.movePointer(pointerX, pointerY);

    Subprocess agent(agentPath(), {}, screen.environment());
    expectSize(agent, frameWidth, frameHeight);
    const auto frame = nextFrame(agent, 10s);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width, frameWidth);
    ASSERT_EQ(frame->height, frameHeight);

    const auto x = [w = frameWidth, width = width](int screenX) { return screenX * w / width; };
    const auto y = [h = frameHeight, height = height](int screenY) { return screenY * h / height; };
    EXPECT_TRUE(frame->looksLike(x(width / 4), y(height / 4), kRed));
    EXPECT_TRUE(frame->looksLike(x(width * 7 / 8), y(height * 3 / 8), kGreen));
    EXPECT_TRUE(frame->looksLike(x(width / 8), y(height * 5 / 8), kBlue));
    EXPECT_TRUE(frame->looksLike(x(width * 3 / 4), y(height * 3 / 4), kYellow));
    EXPECT_TRUE(frame->looksLike(x(squareX + side / 2), y(squareY + side / 2), kMagenta));
    EXPECT_TRUE(frame->looksLike(x(squareX) - 6, y(squareY + side / 2), kGreen));
    EXPECT_TRUE(frame->looksLike(x(squareX + side) + 6, y(squareY + side / 2), kGreen));
    EXPECT_TRUE(frame->looksLike(x(squareX + side / 2), y(squareY + side) + 6, kGreen));

    // The pointer is drawn where it is, and only there.
    EXPECT_TRUE(frame->differsNear(x(pointerX), y(pointerY), 6, kBlue));
    EXPECT_FALSE(frame->differsNear(x(pointerX - width / 8), y(pointerY), 6, kBlue));

    // A later frame made from what changed alone shows the new drawing and the pointer where it
    // went, nothing of it where it was, and the rest as before.
    const int whiteX = width / 8, whiteY = height / 8;
    painter.fill(whiteX, whiteY, side, side, kWhite);
    const int movedX = width * 3 / 4, movedY = height * 5 / 8;
    painter.movePointer(movedX, movedY);
    const auto later = frameWhere(
        agent, frameWidth, frameHeight,
        [&](const DecodedFrame& f) {
            return f.looksLike(x(whiteX + side / 2), y(whiteY + side / 2), kWhite) &&
                   f.differsNear(x(movedX), y(movedY), 6, kYellow);
        },
        10s);
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->looksLike(x(width / 4), y(height / 4), kRed));
    EXPECT_TRUE(later->looksLike(x(squareX + side / 2), y(squareY + side / 2), kMagenta));
    EXPECT_FALSE(later->differsNear(x(pointerX), y(pointerY), 6, kBlue));
    EXPECT_EQ(agent.errorOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(Screens, FrameContentTest,
                         ::testing::Values(ScreenCase{1920, 1080, 1280, 720},
                                           ScreenCase{1440, 900, 1280, 800},
                                           ScreenCase{1024, 768, 1024, 768}),
                         [](const auto& info) {
                             return sizeName(info.param.width, info.param.height);
                         });

TEST(CaptureEndToEndTest, AnimatedScreenIsPacedToEightFramesASecond) {
    Xvfb server(1024, 768);
    ASSERT_TRUE(server.ok());
    XPainter painter(server.display());
    ASSERT_TRUE(painter.ok());
    const std::uint32_t window = painter.fill(100, 100, 400, 300, kRed);
    Subprocess agent(agentPath(), {}, {{"DISPLAY", server.display()}});
    expectSize(agent, 1024, 768);
    ASSERT_TRUE(nextFrame(agent, 10s));

    XPainter animation(server.display());
    std::atomic<bool> animating{true};
    std::thread animator([&] {
        for (std::uint32_t step = 0; animating; ++step) {
            animation.recolour(window, step % 2 ? kRed : kBlue);
            std::this_thread::sleep_for(4ms);
        }
    });
    int frames = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < 3s)
        if (auto packet = agent.nextPacket(100ms)) {
            EXPECT_EQ(packet->type, 2);
            ++frames;
        }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    animating = false;
    animator.join();

    EXPECT_LE(frames, 8 * seconds + 1);
    EXPECT_GE(frames, 2 * seconds) << "a changing screen keeps the frames coming";
}

TEST(CaptureEndToEndTest, StillScreenSendsNothingUntilThePointerMoves) {
    PaintedScreen screen(1440, 900, kGreen);
    ASSERT_TRUE(screen.ok());
    XPainter& painter = screen.painter;
    painter.movePointer(200, 200);
    Subprocess agent(agentPath(), {}, screen.environment());
    expectSize(agent, 1280, 800);
    const auto first = nextFrame(agent, 10s);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->differsNear(200 * 1280 / 1440, 200 * 800 / 900, 6, kGreen));

    EXPECT_FALSE(agent.nextPacket(2s)) << "a still screen sends no frames";

    painter.movePointer(1000, 600);
    const auto moved = nextFrame(agent, 3s);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->differsNear(1000 * 1280 / 1440, 600 * 800 / 900, 6, kGreen));
    EXPECT_FALSE(moved->differsNear(200 * 1280 / 1440, 200 * 800 / 900, 6, kGreen));
}

// The size message, the frames and the pointer's mapping describe one rectangle: when the
// captured monitor goes, the stream stops, and the host starts the agent again.
TEST(CaptureEndToEndTest, MonitorsSwitchedOffStopTheStream) {
    Xvfb server(1440, 900);
    ASSERT_TRUE(server.ok());
    XPainter painter(server.display());
    ASSERT_TRUE(painter.ok());
    Subprocess agent(agentPath(), {}, {{"DISPLAY", server.display()}});
    expectSize(agent, 1280, 800);
    ASSERT_TRUE(nextFrame(agent, 10s));
    ASSERT_TRUE(painter.switchOffMonitors(800, 600));
    expectStopped(agent, "monitor gone, screen shrunk");
}

// A monitor may reach past the screen's edge: the frame shows the part on the screen where it is
// on the monitor and black elsewhere, and a click lands where the frame shows it.
TEST(CaptureEndToEndTest, MonitorPartlyOffTheScreenIsBlackThereAndClicksLandWhereShown) {
    PaintedScreen screen(1024, 768, kRed);
    ASSERT_TRUE(screen.ok());
    XPainter& painter = screen.painter;
    painter.fill(500, 350, 100, 100, kGreen);  // the monitor's (100, 50)
    painter.movePointer(10, 10);               // off the monitor, not drawn
    // 800x600 at (400, 300): its right 176 and bottom 132 pixels are off the screen.
    const std::string setMonitor = "DISPLAY=" + screen.server.display() +
                                   " xrandr --setmonitor '*PART' 800/200x600/150+400+300 none";
    ASSERT_EQ(std::system(setMonitor.c_str()), 0);

    Subprocess agent(agentPath(), {}, screen.environment());
    expectSize(agent, 800, 600);
    const auto frame = nextFrame(agent, 10s);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->looksLike(150, 100, kGreen));
    EXPECT_TRUE(frame->looksLike(40, 40, kRed));
    EXPECT_TRUE(frame->looksLike(612, 456, kRed));
    EXPECT_TRUE(frame->looksLike(636, 200, 0));
    EXPECT_TRUE(frame->looksLike(300, 480, 0));
    EXPECT_TRUE(frame->looksLike(790, 590, 0));

    // The frame's (200, 150) is the screen's (600, 450).
    agent.send(R"({"type":"pointer","x":0.25,"y":0.25,"buttons":1})"
               "\n");
    agent.send(R"({"type":"pointer","x":0.25,"y":0.25,"buttons":0})"
               "\n");
    const auto deadline = Clock::now() + 10s;
    while (painter.pointer() != std::pair(600, 450) && Clock::now() < deadline)
        agent.nextPacket(20ms);
    EXPECT_EQ(painter.pointer(), std::pair(600, 450));
}

// Whatever the depth, --status and the stream agree: a TrueColor screen streams in its colours.
struct DepthCase {
    const char* name;
    std::vector<std::string> server;  // extra Xvfb arguments
};

void PrintTo(const DepthCase& depth, std::ostream* out) {
    *out << depth.name;
}

class ScreenDepthTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(ScreenDepthTest, StatusIsTrueAndFramesShowTheColours) {
    PaintedScreen screen(640, 480, kRed, GetParam().server);
    ASSERT_TRUE(screen.ok());
    screen.painter.fill(320, 0, 320, 240, kGreen);
    screen.painter.fill(320, 240, 320, 240, kBlue);
    screen.painter.movePointer(639, 479);

    Subprocess status(agentPath(), {"--status"}, screen.environment());
    EXPECT_EQ(status.readAllOutput(10s), "{\"control\":true,\"screen\":true}\n");
    Subprocess agent(agentPath(), {}, screen.environment());
    expectSize(agent, 640, 480);
    const auto frame = nextFrame(agent, 10s);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->looksLike(160, 240, kRed, 8));
    EXPECT_TRUE(frame->looksLike(480, 120, kGreen, 8));
    EXPECT_TRUE(frame->looksLike(480, 360, kBlue, 8));
}

INSTANTIATE_TEST_SUITE_P(TrueColour, ScreenDepthTest,
                         ::testing::Values(DepthCase{"Depth16", {"-screen", "0", "640x480x16"}},
                                           DepthCase{"Depth30", {"-screen", "0", "640x480x30"}},
                                           DepthCase{"Depth8",
                                                     {"-screen", "0", "640x480x8", "-cc", "4"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureEndToEndTest, ColourMappedScreenIsAStartFailureNotAPermissionError) {
    Xvfb server(640, 480, {"-screen", "0", "640x480x8"});  // PseudoColor
    ASSERT_TRUE(server.ok());
    Subprocess status(agentPath(), {"--status"}, {{"DISPLAY", server.display()}});
    EXPECT_EQ(status.readAllOutput(10s), "{\"control\":true,\"screen\":true}\n");
    Subprocess agent(agentPath(), {}, {{"DISPLAY", server.display()}});
    expectSize(agent, 640, 480);
    const auto packet = agent.nextPacket(10s);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->json(), (nlohmann::json{{"error",
                                               "Screen sharing could not start. Check Quillfen’s "
                                               "permissions on your Mac."}}));
    EXPECT_EQ(agent.wait(10s), 2);
}

// In another IPC namespace the server cannot attach the agent's shared memory, though it lists
// MIT-SHM: the pixels come in replies instead.
TEST(CaptureEndToEndTest, SharedMemoryTheServerCannotAttachFallsBackToCopies) {
    if (std::system("unshare -i true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unshare -i is not allowed here";
    PaintedScreen screen(640, 480, kGreen);
    ASSERT_TRUE(screen.ok());
    screen.painter.movePointer(639, 479);
    Subprocess agent("/usr/bin/unshare", {"-i", agentPath()}, screen.environment());
    expectSize(agent, 640, 480);
    const auto frame = nextFrame(agent, 10s);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->looksLike(320, 240, kGreen));
}

}  // namespace
}  // namespace quillfen::testing
