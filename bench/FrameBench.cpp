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

// The agent on the simulation layer, given the desktop picture as its frames.
struct FrameEncoding {
    Frame frame(const Bands& changed, const BandColumns* columns = nullptr) const {
        return {pixels.data(), kWidth, kHeight, kWidth * 4, changed, columns};
    }
    void report(benchmark::State& state) const {
        state.SetItemsProcessed(state.iterations());
        state.counters["jpegBytes"] =
            benchmark::Counter(double(sink.written), benchmark::Counter::kAvgIterations);
    }

    sim::SimPlatform platform;
    DiscardSink sink;
    Capture capture{platform, sink};
    const std::vector<std::uint8_t> pixels = desktopImage(kWidth, kHeight);
};

void completeFrame(benchmark::State& state) {
    FrameEncoding encoding;
    const Frame frame = encoding.frame(Bands().set());
    for (auto _ : state) encoding.capture.session.didOutputFrame(frame);
    encoding.report(state);
    state.SetBytesProcessed(state.iterations() * std::int64_t(encoding.pixels.size()));
}
BENCHMARK(completeFrame)->Unit(benchmark::kMillisecond);

// A typed character or a blinking caret: one band of the frame changed since the last.
void oneBandChanged(benchmark::State& state) {
    FrameEncoding encoding;
    encoding.capture.session.didOutputFrame(encoding.frame(Bands().set()));
    encoding.sink.written = 0;
    const Frame frame = encoding.frame(Bands().set(20));
    for (auto _ : state) encoding.capture.session.didOutputFrame(frame);
    encoding.report(state);
}
BENCHMARK(oneBandChanged)->Unit(benchmark::kMicrosecond);

// A typed character as the capture names it: a few columns of the two bands it touches.
void oneCharacterChanged(benchmark::State& state) {
    FrameEncoding encoding;
    encoding.capture.session.didOutputFrame(encoding.frame(Bands().set()));
    encoding.sink.written = 0;
    BandColumns columns;
    columns[20] = columns[21] = {600, 612};
    const Frame frame = encoding.frame(Bands().set(20).set(21), &columns);
    for (auto _ : state) encoding.capture.session.didOutputFrame(frame);
    encoding.report(state);
}
BENCHMARK(oneCharacterChanged)->Unit(benchmark::kMicrosecond);

// A big change that leaves some bands as they were: most of the screen moved or redrawn.
void mostBandsChanged(benchmark::State& state) {
    FrameEncoding encoding;
    encoding.capture.session.didOutputFrame(encoding.frame(Bands().set()));
    encoding.sink.written = 0;
    Bands changed;
    for (int band = 5; band < 45; ++band) changed.set(std::size_t(band));
    const Frame frame = encoding.frame(changed);
    for (auto _ : state) encoding.capture.session.didOutputFrame(frame);
    encoding.report(state);
}
BENCHMARK(mostBandsChanged)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillfen
