// What a frame costs on the capture queue, from the stream output to the host channel's write.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "agent/Capture/Capture.h"
#include "bench/DesktopImage.h"
#include "bench/DiscardSink.h"
#include "tests/sim/SimPlatform.h"

namespace quillfen {
namespace {

using bench::desktopImage;
using bench::DiscardSink;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

void completeFrame(benchmark::State& state) {
    sim::SimPlatform platform;
    DiscardSink sink;
    Capture capture{platform, sink};
    const std::vector<std::uint8_t> pixels = desktopImage(kWidth, kHeight);
    const Frame frame{pixels.data(), kWidth, kHeight, kWidth * 4, Bands().set()};

    for (auto _ : state) capture.session.didOutputFrame(frame);

    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * std::int64_t(pixels.size()));
    state.counters["jpegBytes"] =
        benchmark::Counter(double(sink.written), benchmark::Counter::kAvgIterations);
}
BENCHMARK(completeFrame)->Unit(benchmark::kMillisecond);

// A typed character or a blinking caret: one band of the frame changed since the last.
void oneBandChanged(benchmark::State& state) {
    sim::SimPlatform platform;
    DiscardSink sink;
    Capture capture{platform, sink};
    const std::vector<std::uint8_t> pixels = desktopImage(kWidth, kHeight);
    capture.session.didOutputFrame({pixels.data(), kWidth, kHeight, kWidth * 4, Bands().set()});
    Bands band;
    band.set(20);
    const Frame frame{pixels.data(), kWidth, kHeight, kWidth * 4, band};
    sink.written = 0;

    for (auto _ : state) capture.session.didOutputFrame(frame);

    state.SetItemsProcessed(state.iterations());
    state.counters["jpegBytes"] =
        benchmark::Counter(double(sink.written), benchmark::Counter::kAvgIterations);
}
BENCHMARK(oneBandChanged)->Unit(benchmark::kMicrosecond);

void idleTick(benchmark::State& state) {
    sim::SimPlatform platform;
    DiscardSink sink;
    Capture capture{platform, sink};
    for (auto _ : state) capture.session.didOutputIdleTick();
    if (sink.written != 0) state.SkipWithError("an idle tick reached the channel");
}
BENCHMARK(idleTick);

}  // namespace
}  // namespace quillfen
