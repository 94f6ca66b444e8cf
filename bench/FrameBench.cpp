// What one sample costs on the capture queue, from the stream output to the host channel's write.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "agent/Capture/ByteSink.h"
#include "agent/Capture/Capture.h"
#include "tests/sim/SimPlatform.h"

namespace quillfen {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

// Counts what would have been written and keeps nothing.
class DiscardSink final : public ByteSink {
public:
    WriteResult write(std::span<const std::uint8_t> bytes) override {
        written += bytes.size();
        return WriteResult::written;
    }
    std::uint64_t written = 0;
};

// Something like a desktop: a gradient background, flat window rectangles and rows of dark
// strokes standing in for text, so that the encoder sees both flat and busy areas.
std::vector<std::uint8_t> desktopLikeImage() {
    std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
    std::uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &pixels[(std::size_t(y) * kWidth + x) * 4];
            const bool window = x > 160 && x < 1100 && y > 90 && y < 700;
            std::uint8_t b = std::uint8_t(120 + y / 8), g = std::uint8_t(60 + x / 12), r = 40;
            if (window) b = g = r = 245;
            noise = noise * 1664525u + 1013904223u;
            const bool textRow = window && (y - 100) % 18 < 11 && x > 200 && x < 1000;
            if (textRow && (noise >> 24) < 90) b = g = r = 30;
            p[0] = b, p[1] = g, p[2] = r, p[3] = 0xFF;
        }
    }
    return pixels;
}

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
    const std::vector<std::uint8_t> pixels = desktopLikeImage();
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
    const std::vector<std::uint8_t> pixels = desktopLikeImage();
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
