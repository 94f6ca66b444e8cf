// The host channel's two hot paths: a frame-sized packet written (framed, copied once, written
// whole), and command lines turned into events (read, split, parsed, checked, handed to the main
// thread, posted on the simulation layer).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/Capture/Capture.h"
#include "agent/Capture/Channel/ByteSink.h"
#include "agent/Capture/Commands/CommandReader.h"
#include "bench/DiscardSink.h"
#include "platform/portable/MainQueue.h"
#include "platform/portable/Process.h"
#include "tests/sim/SimPlatform.h"

namespace quillfen::bench {
namespace {

constexpr std::size_t kPayloadSize = std::size_t{200} * 1000;

// Framing and the one copy, into a sink that keeps nothing.
void packetFramed(benchmark::State& state) {
    sim::SimPlatform platform;
    // cppcheck-suppress unassignedVariable ; its count starts at 0 and grows through write()
    DiscardSink sink;
    Capture capture{platform, sink};
    const std::vector<std::uint8_t> payload(kPayloadSize, 0x5A);
    for (auto _ : state) capture.packet(2, payload);
    state.SetBytesProcessed(state.iterations() * std::int64_t(kPayloadSize));
}
BENCHMARK(packetFramed);

// The same into a pipe that a reader on another thread drains, as the host does.
void packetThroughPipe(benchmark::State& state) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return state.SkipWithError("no pipe");
    std::thread host([fd = fds[0]] {
        std::vector<char> buffer(1 << 16);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
    });
    {
        sim::SimPlatform platform;
        FileSink sink(fds[1]);
        Capture capture{platform, sink};
        const std::vector<std::uint8_t> payload(kPayloadSize, 0x5A);
        for (auto _ : state) capture.packet(2, payload);
        state.SetBytesProcessed(state.iterations() * std::int64_t(kPayloadSize));
    }
    ::close(fds[1]);
    host.join();
    ::close(fds[0]);
}
BENCHMARK(packetThroughPipe)->MeasureProcessCPUTime();

// `count` command lines of one kind, each a little different from the one before.
std::string commandLines(const std::string& kind, int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        const std::string x = std::to_string((i % 1000) / 1000.0);
        if (kind == "pointer")
            lines += R"({"type":"pointer","x":)" + x + R"(,"y":0.5,"buttons":0})";
        else if (kind == "click")  // the left button pressed and released in turn
            lines += R"({"type":"pointer","x":)" + x + R"(,"y":0.5,"buttons":)" +
                     std::to_string(i % 2) + "}";
        else if (kind == "key")
            lines += R"({"type":"key","key":)" + std::to_string(97 + i % 26) + "}";
        else
            lines += R"({"type":"scroll","delta":)" + std::to_string(i % 2 ? 40 : -40) + "}";
        lines += '\n';
    }
    return lines;
}

// The real reader on its own thread, as in the agent; this thread is the main thread and runs
// what it hands over until the end of input has been handled.
void commandPath(benchmark::State& state, const std::string& kind) {
    constexpr int kLines = 10000;
    const std::string lines = commandLines(kind, kLines);
    sim::SimPlatform platform;
    DiscardSink sink;
    std::optional<Capture> capture;  // a run ends for good: one agent a round
    for (auto _ : state) {
        state.PauseTiming();
        capture.emplace(platform, sink);
        capture->injector.setBounds({0, 0, 1440, 900});
        state.ResumeTiming();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return state.SkipWithError("no pipe");
        platform.exitStatus = -1;
        std::thread host([&, fd = fds[1]] {
            writeAll(fd, lines.data(), lines.size());
            ::close(fd);
        });
        std::thread reader([&, fd = fds[0]] { readCommands(fd, *capture); });
        while (platform.exitStatus == -1) mainQueue().runUntilIdle(std::chrono::milliseconds(1));
        host.join();
        reader.join();
        ::close(fds[0]);
        state.PauseTiming();
        if (platform.posted.size() < std::size_t(kLines))
            state.SkipWithError("lines were lost on the way");
        platform.posted.clear();
        platform.calls.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK_CAPTURE(commandPath, pointer, std::string("pointer"))->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(commandPath, click, std::string("click"))->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(commandPath, key, std::string("key"))->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(commandPath, scroll, std::string("scroll"))->MeasureProcessCPUTime();

}  // namespace
}  // namespace quillfen::bench

BENCHMARK_MAIN();
