// The real agent on each layer this build has, one after the other on the same change: the X11
// layer (a private Xvfb), the GNOME layer (a private headless mutter) and the wlroots layer (a
// private headless sway, the pointer shown over the window and hidden by it). A 64x64 square at
// the top left of a 1280x720 screen is repainted in another colour every 150 ms. For each change,
// the time from the paint request to the arrival of the first frame that shows the new colour
// there; and the agent's CPU time per frame it delivered over the whole run.
//
// On X11 the square is painted straight into the root window; on Wayland the test window,
// fullscreen, paints it on its surface and commits, so its figure includes the client's paint and
// the compositor's composition as well.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/CpuTime.h"
#include "tests/support/DecodedFrame.h"
#include "tests/support/Subprocess.h"
#include "tests/support/WaylandWindow.h"
#include "tests/support/XPainter.h"
#include "tests/support/Xvfb.h"
#ifdef QUILLFEN_BENCH_GNOME
#include "tests/support/HeadlessMutter.h"
#endif
#ifdef QUILLFEN_BENCH_SWAY
#include "tests/support/Sway.h"
#endif

namespace quillfen::bench {
namespace {

using namespace std::chrono_literals;
using testing::Subprocess;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kChanges = 60;
constexpr auto kPause = 150ms;
constexpr std::uint32_t kColours[2] = {0xff00ff, 0x00ffff};

struct Figures {
    std::vector<double> latenciesMs;
    int frames = 0;
    int missed = 0;  // changes no frame showed within a second
    double cpuMs = 0;
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

// Paints the square in `rgb`; the clock starts as the request leaves.
using Paint = std::function<void(std::uint32_t rgb)>;

Figures measure(Subprocess& agent, const Paint& paint) {
    Figures figures;
    const auto size = agent.nextPacket(20s);
    if (!size || size->type != 1) return figures;
    // The first frame, then a moment for the start to settle.
    if (!agent.nextPacket(10s)) return figures;
    const auto settle = Clock::now() + 1s;
    while (Clock::now() < settle) agent.nextPacket(50ms);
    const double cpuBefore = cpuMilliseconds(agent.pid());
    for (int change = 0; change < kChanges; ++change) {
        const std::uint32_t rgb = kColours[change % 2];
        const Clock::time_point painted = Clock::now();
        paint(rgb);
        bool shown = false;
        const auto deadline = painted + 1s;
        while (!shown && Clock::now() < deadline) {
            const auto packet = agent.nextPacket(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
            if (!packet) break;
            if (packet->type != 2) continue;
            ++figures.frames;
            const auto frame = testing::decodeJpeg(packet->payload);
            if (frame && frame->looksLike(32, 32, rgb)) {
                shown = true;
                figures.latenciesMs.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - painted).count());
            }
        }
        if (!shown) ++figures.missed;
        const auto next = painted + kPause;
        while (Clock::now() < next)
            if (agent.nextPacket(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::max<Clock::duration>(next - Clock::now(), 1ms))))
                ++figures.frames;
    }
    figures.cpuMs = cpuMilliseconds(agent.pid()) - cpuBefore;
    return figures;
}

void report(const char* layer, const Figures& figures) {
    std::printf("| %s | %zu | %d | %.1f | %.1f | %d | %.2f |\n", layer,
                figures.latenciesMs.size(), figures.missed, percentile(figures.latenciesMs, 0.5),
                percentile(figures.latenciesMs, 0.9), figures.frames,
                figures.frames ? figures.cpuMs / figures.frames : 0.0);
}

Figures onX11() {
    testing::Xvfb server(kWidth, kHeight);
    testing::XPainter painter(server.display());
    if (!server.ok() || !painter.ok()) return {};
    painter.fill(0, 0, kWidth, kHeight, 0x404040);
    Subprocess agent(testing::agentPath(), {}, {{"DISPLAY", server.display()}});
    return measure(agent, [&](std::uint32_t rgb) { painter.fill(0, 0, 64, 64, rgb); });
}

// The test window's command that paints the square.
std::string fillCommand(std::uint32_t rgb) {
    char command[64];
    std::snprintf(command, sizeof command, "fill 0 0 64 64 %06x", unsigned(rgb));
    return command;
}

#ifdef QUILLFEN_BENCH_GNOME
Figures onGnome() {
    testing::HeadlessMutter mutter(kWidth, kHeight);
    if (!mutter.ok()) return {};
    testing::WaylandWindow window(mutter.environment());
    if (!window.waitUntilShown(kWidth, kHeight)) return {};
    Subprocess agent(testing::agentPath(), {}, mutter.environment());
    return measure(agent, [&](std::uint32_t rgb) { window.send(fillCommand(rgb)); });
}
#endif

#ifdef QUILLFEN_BENCH_SWAY
// A window that hides the pointer makes sway 1.7 report its whole output damaged at every frame it
// renders, with nothing changed.
Figures onSway(bool pointerShown) {
    testing::Sway sway(kWidth, kHeight);
    if (!sway.ok()) return {};
    testing::WaylandWindow window(sway.session(), pointerShown);
    if (!window.waitUntilShown(kWidth, kHeight)) return {};
    Subprocess agent(testing::agentPath(), {}, sway.session());
    return measure(agent, [&](std::uint32_t rgb) { window.send(fillCommand(rgb)); });
}
#endif

}  // namespace
}  // namespace quillfen::bench

int main() {
    using namespace quillfen::bench;
    std::printf("| layer | changes shown | missed | latency median ms | latency p90 ms | frames "
                "| agent CPU ms per frame |\n|---|---:|---:|---:|---:|---:|---:|\n");
    report("X11 (Xvfb)", onX11());
#ifdef QUILLFEN_BENCH_GNOME
    report("GNOME (mutter 43 headless)", onGnome());
#endif
#ifdef QUILLFEN_BENCH_SWAY
    report("wlroots (sway 1.7 headless), pointer shown", onSway(true));
    report("wlroots (sway 1.7 headless), pointer hidden by the window", onSway(false));
#endif
}
