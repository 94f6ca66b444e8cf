// The frame path's cost: the X11 stream feeding the JPEG encoder as fast as the screen changes
// (CPU per frame, peak memory after 500 frames and after all of them), and the real agent at its
// own pace on an animated screen (its CPU per frame and its peak memory).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "agent/Capture/Encoding/JpegEncoder.h"
#include "agent/Capture/Stream/StreamSize.h"
#include "platform/common/ThreadedStream.h"
#include "platform/portable/SerialQueue.h"
#include "platform/portable/ThreadSafety.h"
#include "platform/x11/CaptureLoop.h"
#include "platform/x11/Displays.h"
#include "tests/support/Subprocess.h"
#include "tests/support/XPainter.h"
#include "tests/support/Xvfb.h"

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;

// Peak resident memory of a process, in kB, from /proc/<pid>/status.
long peakMemoryKb(const std::string& pid = "self") {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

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

// A screen of coloured tiles, one of which changes colour all the time.
class Animation {
public:
    // Both connections are made here: libXau's connection set-up is not thread-safe.
    Animation(const std::string& display, int width, int height)
        : painter_(display), animator_(display) {
        constexpr int kTile = 48;
        std::uint32_t colour = 0x204080;
        for (int y = 0; y < height; y += kTile)
            for (int x = 0; x < width; x += kTile) {
                colour = colour * 1103515245u + 12345u;
                tiles_.push_back(painter_.fill(x, y, kTile, kTile, colour & 0xffffff));
            }
        thread_ = std::thread([this] {
            for (std::uint32_t step = 0; running_; ++step) {
                animator_.recolour(tiles_[step % tiles_.size()], step * 2654435761u & 0xffffff);
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    ~Animation() {
        running_ = false;
        thread_.join();
    }

private:
    XPainter painter_;
    XPainter animator_;
    std::vector<std::uint32_t> tiles_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// Encodes every complete frame, as the agent does, and lets the benchmark wait for each one.
class EncodingOutput final : public StreamOutput, public StreamDelegate {
public:
    void didOutputFrame(const Frame& frame) override {
        benchmark::DoNotOptimize(encoder_.encode(frame).size());
        MutexLock lock(mutex_);
        ++frames_;
        arrived_.notify_one();
    }
    void streamDidStop(StopReason) override {}

    void waitForFrame() {
        MutexLock lock(mutex_);
        arrived_.wait(lock, [&]() REQUIRES(mutex_) { return frames_ > taken_; });
        ++taken_;
    }

private:
    JpegEncoder encoder_{5};
    Mutex mutex_;
    Condition arrived_;
    long frames_ GUARDED_BY(mutex_) = 0;
    long taken_ GUARDED_BY(mutex_) = 0;
};

void FramePath(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    Xvfb server(width, height);
    if (!server.ok()) return state.SkipWithError("no Xvfb");
    ::setenv("DISPLAY", server.display().c_str(), 1);
    Animation animation(server.display(), width, height);

    StreamConfiguration configuration;
    configuration.width = streamWidth(width);
    configuration.height = streamHeight(width, height, configuration.width);
    configuration.minimumFrameInterval = 0ns;  // as fast as the screen changes
    configuration.queueDepth = 3;
    configuration.showsCursor = true;
    SerialQueue queue("bench.capture");
    EncodingOutput output;
    auto stream = makeThreadedStream<x11::CaptureLoop>(x11::rootDisplay(width, height),
                                                       configuration, output);
    stream->addOutput(output, queue);
    std::promise<bool> started;
    stream->start([&](bool ok) { started.set_value(ok); });
    if (!started.get_future().get()) return state.SkipWithError("the stream did not start");

    long frames = 0, peakAfter500 = 0;
    for (auto _ : state) {
        output.waitForFrame();
        if (++frames == 500) peakAfter500 = peakMemoryKb();
    }
    state.counters["peak_kB_after_500"] = double(peakAfter500);
    state.counters["peak_kB_at_end"] = double(peakMemoryKb());
    stream.reset();
}
BENCHMARK(FramePath)
    ->Args({1920, 1080})
    ->Args({1024, 768})
    ->Iterations(3000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void AgentAtItsOwnPace(benchmark::State& state) {
    Xvfb server(1920, 1080);
    if (!server.ok()) return state.SkipWithError("no Xvfb");
    Animation animation(server.display(), 1920, 1080);
    Subprocess agent(agentPath(), {}, {{"DISPLAY", server.display()}});
    if (!agent.nextPacket(10s)) return state.SkipWithError("no size message");
    const std::string pid = std::to_string(agent.pid());
    const double cpuBefore = cpuSeconds(agent.pid());
    long frames = 0;
    for (auto _ : state)
        if (auto packet = agent.nextPacket(5s); packet && packet->type == 2) ++frames;
    state.counters["agent_cpu_ms_per_frame"] =
        1000 * (cpuSeconds(agent.pid()) - cpuBefore) / double(std::max(frames, 1L));
    state.counters["agent_peak_kB"] = double(peakMemoryKb(pid));
}
BENCHMARK(AgentAtItsOwnPace)->Iterations(160)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillfen::testing

BENCHMARK_MAIN();
