// The pixel work of one frame for a 1920x1080 display sent as 1280x720, piece by piece and whole:
// scaling in BGRA and letting the encoder convert, the roads through the JPEG's own 4:2:0 planes,
// and the frame as the X11 layer and the agent make it (banded BGRA scale, encoding from BGRA).
#include <benchmark/benchmark.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>
#include <turbojpeg.h>

#include <cstdint>
#include <vector>

#include "agent/Capture/Encoding/JpegEncoder.h"
#include "bench/DesktopImage.h"
#include "platform/x11/FrameWriter.h"

namespace quillfen::bench {
namespace {

constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
constexpr int kWidth = 1280, kHeight = 720;

// J420: full-range YCbCr, as a JPEG holds it; chroma at half size each way.
struct Planes {
    Planes(int width, int height)
        : width(width),
          height(height),
          y(std::size_t(width) * height),
          u(std::size_t(chroma(width)) * chroma(height)),
          v(u.size()) {}
    static int chroma(int side) { return (side + 1) / 2; }
    const int width, height;
    std::vector<std::uint8_t> y, u, v;
};

const std::vector<std::uint8_t>& screen() {
    static const std::vector<std::uint8_t> pixels = desktopImage(kScreenWidth, kScreenHeight);
    return pixels;
}

void scale(std::vector<std::uint8_t>& scaled, libyuv::FilterMode filter) {
    libyuv::ARGBScale(screen().data(), kScreenWidth * 4, kScreenWidth, kScreenHeight, scaled.data(),
                      kWidth * 4, kWidth, kHeight, filter);
}

// The frame as the X11 layer hands it to the encoder today.
const std::vector<std::uint8_t>& scaledFrame() {
    static const std::vector<std::uint8_t> frame = [] {
        std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
        scale(pixels, libyuv::kFilterBox);
        return pixels;
    }();
    return frame;
}

// The two filters worth having: box, which the X11 layer uses, and bilinear.
void filters(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("filter")->Arg(libyuv::kFilterBox)->Arg(libyuv::kFilterBilinear);
    benchmark->Unit(benchmark::kMillisecond);
}

void toPlanes(const std::uint8_t* argb, int stride, Planes& planes) {
    libyuv::ARGBToJ420(argb, stride, planes.y.data(), planes.width, planes.u.data(),
                       Planes::chroma(planes.width), planes.v.data(), Planes::chroma(planes.width),
                       planes.width, planes.height);
}

void scalePlanes(const Planes& from, Planes& to, libyuv::FilterMode filter) {
    libyuv::I420Scale(from.y.data(), from.width, from.u.data(), Planes::chroma(from.width),
                      from.v.data(), Planes::chroma(from.width), from.width, from.height,
                      to.y.data(), to.width, to.u.data(), Planes::chroma(to.width), to.v.data(),
                      Planes::chroma(to.width), to.width, to.height, filter);
}

// BGRA to BGRA at the frame size: what the X11 layer does for every frame.
void scaleBgra(benchmark::State& state) {
    const auto filter = libyuv::FilterMode(state.range(0));
    std::vector<std::uint8_t> scaled(std::size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        scale(scaled, filter);
        benchmark::DoNotOptimize(scaled.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(screen().size()));
}
BENCHMARK(scaleBgra)->Apply(filters);

// The scaled BGRA image to planes: the conversion that the encoder now does inside.
void scaledBgraToPlanes(benchmark::State& state) {
    Planes planes(kWidth, kHeight);
    for (auto _ : state) {
        toPlanes(scaledFrame().data(), kWidth * 4, planes);
        benchmark::DoNotOptimize(planes.y.data());
    }
}
BENCHMARK(scaledBgraToPlanes)->Unit(benchmark::kMillisecond);

// The screen to planes at full size, then the planes scaled: the big image is read once, by the
// conversion, and the scaling moves 1.5 bytes a pixel instead of 4.
void planesThenScale(benchmark::State& state) {
    const auto filter = libyuv::FilterMode(state.range(0));
    Planes full(kScreenWidth, kScreenHeight), scaled(kWidth, kHeight);
    for (auto _ : state) {
        toPlanes(screen().data(), kScreenWidth * 4, full);
        scalePlanes(full, scaled, filter);
        benchmark::DoNotOptimize(scaled.y.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(screen().size()));
}
BENCHMARK(planesThenScale)->Apply(filters);

// The agent's encoder on a scaled BGRA frame, whole: libjpeg converts to YCbCr and encodes.
void encodeBgra(benchmark::State& state) {
    JpegEncoder encoder(5);
    const Frame frame{scaledFrame().data(), kWidth, kHeight, kWidth * 4, x11::everyBand(kHeight)};
    std::size_t bytes = 0;
    for (auto _ : state) bytes = encoder.encode(frame).size();
    state.counters["jpegBytes"] = double(bytes);
}
BENCHMARK(encodeBgra)->Unit(benchmark::kMillisecond);

// TurboJPEG from ready 4:2:0 planes at the agent's quality: no colour conversion, no
// downsampling left to do.
void encodePlanes(benchmark::State& state) {
    Planes full(kScreenWidth, kScreenHeight), planes(kWidth, kHeight);
    toPlanes(screen().data(), kScreenWidth * 4, full);
    scalePlanes(full, planes, libyuv::kFilterBox);
    const unsigned char* sources[] = {planes.y.data(), planes.u.data(), planes.v.data()};
    const int strides[] = {kWidth, Planes::chroma(kWidth), Planes::chroma(kWidth)};
    tjhandle compressor = tjInitCompress();
    std::vector<unsigned char> jpeg(tjBufSize(kWidth, kHeight, TJSAMP_420));
    unsigned long size = 0;
    for (auto _ : state) {
        unsigned char* out = jpeg.data();
        size = jpeg.size();
        if (tjCompressFromYUVPlanes(compressor, sources, kWidth, strides, kHeight, TJSAMP_420, &out,
                                    &size, JpegEncoder::kQuality, TJFLAG_NOREALLOC) != 0) {
            state.SkipWithError(tjGetErrorStr2(compressor));
            break;
        }
    }
    tjDestroy(compressor);
    state.counters["jpegBytes"] = double(size);
}
BENCHMARK(encodePlanes)->Unit(benchmark::kMillisecond);

// One whole frame as it is made: scaled a band at a time by the X11 layer, encoded from BGRA.
void frameFromBgra(benchmark::State& state) {
    x11::FrameWriter writer(kWidth, kHeight);
    FrameSlot slot;
    JpegEncoder encoder(5);
    std::vector<std::uint8_t> pixels = screen();  // the capture's own memory: the pointer goes in
    x11::WholeImage source({pixels.data(), kScreenWidth, kScreenHeight, kScreenWidth * 4});
    std::size_t bytes = 0;
    for (auto _ : state) {
        writer.write(source, {0, 0, kWidth, kHeight}, nullptr, slot);
        bytes = encoder.encode(slot.frame).size();
    }
    state.counters["jpegBytes"] = double(bytes);
}
BENCHMARK(frameFromBgra)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillfen::bench

BENCHMARK_MAIN();
