// What one sample costs on the capture queue, from the stream output to the host channel's write.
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

Sample sampleWithStatus(const PixelBuffer& image, FrameStatus status) {
    return {true,
            &image,
            Sample::Attachments::present,
            {Sample::StatusEntry::Kind::integer, static_cast<std::int64_t>(status)}};
}

void completeFrame(benchmark::State& state) {
    sim::SimPlatform platform;
    DiscardSink sink;
    Capture capture{platform, sink};
    const std::vector<std::uint8_t> pixels = desktopImage(kWidth, kHeight);
    const PixelBuffer image{pixels.data(), kWidth, kHeight, kWidth * 4};
    const Sample sample = sampleWithStatus(image, FrameStatus::complete);

    for (auto _ : state) capture.didOutputSample(sample, OutputType::screen);

    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * std::int64_t(pixels.size()));
    state.counters["jpegBytes"] =
        benchmark::Counter(double(sink.written), benchmark::Counter::kAvgIterations);
}
BENCHMARK(completeFrame)->Unit(benchmark::kMillisecond);

void idleSample(benchmark::State& state) {
    sim::SimPlatform platform;
    DiscardSink sink;
    Capture capture{platform, sink};
    const std::vector<std::uint8_t> pixels = desktopImage(kWidth, kHeight);
    const PixelBuffer image{pixels.data(), kWidth, kHeight, kWidth * 4};
    const Sample sample = sampleWithStatus(image, FrameStatus::idle);

    for (auto _ : state) {
        benchmark::DoNotOptimize(&sample);
        capture.didOutputSample(sample, OutputType::screen);
    }
    if (sink.written != 0) state.SkipWithError("an idle sample reached the channel");
}
BENCHMARK(idleSample);

}  // namespace
}  // namespace quillfen
