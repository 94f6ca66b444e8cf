// The X11 layer's pixel-to-click remainder against its plain definition: within a run of scrolls
// in one direction the clicks so far are the run's pixels so far over the click size, rounded
// towards zero; a scroll the other way starts a new run.
//
// Input: deltas of 4 bytes each, big-endian and signed; every int32 is a possible delta.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/common/ScrollAccumulator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quillfen::ScrollAccumulator;
    ScrollAccumulator accumulator;
    std::int64_t runPixels = 0, runClicks = 0;
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
        const auto delta = static_cast<std::int32_t>(
            (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) |
            (std::uint32_t(data[at + 2]) << 8) | data[at + 3]);
        if ((runPixels < 0 && delta > 0) || (runPixels > 0 && delta < 0)) runPixels = runClicks = 0;
        runPixels += delta;
        const std::int64_t expected =
            runPixels / ScrollAccumulator::kPixelsPerWheelClick - runClicks;
        const int clicks = accumulator.clicks(delta);
        if (clicks != expected || (delta == 0 && clicks != 0)) {
            std::fprintf(stderr, "delta %d gave %d clicks, expected %lld\n", delta, clicks,
                         static_cast<long long>(expected));
            std::abort();
        }
        runClicks += clicks;
    }
    return 0;
}
