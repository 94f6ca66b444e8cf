// The real agent in a private sway (the wlroots layer) beside the same agent on a private Xvfb
// (the X11 layer), on the same change: a 64 x 64 square painted a new colour after a quiet spell
// longer than a frame interval. Each iteration times the change to the arrival of the first frame
// packet that shows it; the counters give the mean and the slowest of those latencies and the
// agent's CPU per frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/DecodedFrame.h"
#include "tests/support/Subprocess.h"
#include "tests/support/Sway.h"
#include "tests/support/WaylandWindow.h"
#include "tests/support/XPainter.h"
#include "tests/support/Xvfb.h"

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kSquare = 64;
// Longer than the agent's frame interval (1/8 s): each change finds the stream waiting.
constexpr auto kQuiet = 200ms;

// User plus system CPU of a process, in seconds, from /proc/<pid>/stat.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index)
        if (index == 14 || index == 15) ticks += std::atol(field.c_str());
    return double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

// Paints the square at the screen's centre in `rgb` (0xRRGGBB).
using Painter = std::function<void(std::uint32_t rgb)>;

void measure(benchmark::State& state, Subprocess& agent, const Painter& paint) {
    if (!agent.nextPacket(10s)) return state.SkipWithError("no size message");
    // The first frames, of the screen as it starts, are not counted.
    while (agent.nextPacket(500ms)) {
    }
    std::vector<double> latencies;
    long frames = 0;
    const double cpuBefore = cpuSeconds(agent.pid());
    std::uint32_t colour = 0x204080;
    for (auto _ : state) {
        std::this_thread::sleep_for(kQuiet);
        while (agent.nextPacket(0ms)) ++frames;
        colour = (colour * 1103515245u + 12345u) & 0xffffff;
        const auto painted = Clock::now();
        paint(colour);
        bool shown = false;
        while (!shown) {
            const auto packet = agent.nextPacket(5s);
            if (!packet) return state.SkipWithError("no frame showed the change");
            if (packet->type != 2) continue;
            ++frames;
            const auto frame = decodeJpeg(packet->payload);
            // Up and left of the centre, where X's pointer (at the centre, hanging down and
            // right) is not.
            shown = frame && frame->looksLike(frame->width / 2 - 16, frame->height / 2 - 16,
                                              colour, 24);
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - painted).count());
    }
    std::sort(latencies.begin(), latencies.end());
    double sum = 0;
    for (double latency : latencies) sum += latency;
    state.counters["latency_ms_mean"] = sum / double(latencies.size());
    state.counters["latency_ms_median"] = latencies[latencies.size() / 2];
    state.counters["latency_ms_slowest"] = latencies.back();
    state.counters["agent_cpu_ms_per_frame"] =
        1000 * (cpuSeconds(agent.pid()) - cpuBefore) / double(std::max(frames, 1L));
}

// The pointer shown over the window, as on most desktops; or hidden by it, which makes sway 1.7
// report its whole output damaged at every frame it shows, so the agent compares every picture
// with the one before (and asks for the next a frame interval later).
void AgentInSway(benchmark::State& state) {
    const bool pointerHidden = state.range(0) != 0;
    Sway sway(kWidth, kHeight);
    if (!sway.ok()) return state.SkipWithError(sway.why().c_str());
    WaylandWindow window(sway.session(), !pointerHidden);
    if (!window.waitUntilShown(kWidth, kHeight)) return state.SkipWithError("no test window");
    Subprocess agent(agentPath(), {}, sway.session());
    measure(state, agent, [&](std::uint32_t rgb) {
        char command[64];
        std::snprintf(command, sizeof command, "fill %d %d %d %d %06x", (kWidth - kSquare) / 2,
                      (kHeight - kSquare) / 2, kSquare, kSquare, unsigned(rgb));
        window.send(command);
    });
}
BENCHMARK(AgentInSway)
    ->ArgName("pointer_hidden")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(60)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void AgentInXvfb(benchmark::State& state) {
    Xvfb server(kWidth, kHeight);
    if (!server.ok()) return state.SkipWithError("no Xvfb");
    XPainter painter(server.display());
    painter.fill(0, 0, kWidth, kHeight, 0xff0000);
    const std::uint32_t square =
        painter.fill((kWidth - kSquare) / 2, (kHeight - kSquare) / 2, kSquare, kSquare, 0);
    painter.sync();
    Subprocess agent(agentPath(), {}, {{"DISPLAY", server.display()}});
    measure(state, agent, [&](std::uint32_t rgb) {
        painter.recolour(square, rgb);
        painter.sync();
    });
}
BENCHMARK(AgentInXvfb)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillfen::testing

BENCHMARK_MAIN();
