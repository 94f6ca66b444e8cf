// The real agent on a private Xvfb, sent a million command lines as fast as its standard input
// takes them: its peak memory, and how long until it has applied them all and ended.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/Subprocess.h"
#include "tests/support/Xvfb.h"

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;

std::string pointerLine(int i) {
    const int x = i % 1000, y = (i / 1000) % 1000;
    return R"({"type":"pointer","x":0.)" + std::to_string(1000 + x).substr(1) + R"(,"y":0.)" +
           std::to_string(1000 + y).substr(1) +
           R"(,"buttons":0})"
           "\n";
}

std::string keyLine(int i) {
    return R"({"type":"key","key":)" + std::to_string('a' + i % 26) + "}\n";
}

void CommandFlood(benchmark::State& state, std::string (*line)(int)) {
    Xvfb server(1280, 800);
    if (!server.ok()) return state.SkipWithError("no Xvfb");
    const auto lines = static_cast<int>(state.range(0));

    for (auto _ : state) {
        Subprocess agent(agentPath(), {}, {{"DISPLAY", server.display()}});
        if (!agent.nextPacket(10s)) return state.SkipWithError("no size message");
        const auto start = std::chrono::steady_clock::now();
        // Written in pipe-sized pieces, made as they go: the agent's peak counts the memory of
        // the process it was started from, which must stay small. The writes block whenever the
        // agent holds back, and the end of input follows the last line.
        std::thread host([&] {
            std::string piece;
            for (int i = 0; i < lines; ++i) {
                piece += line(i);
                if (piece.size() < 60'000 && i + 1 < lines) continue;
                agent.send(piece);
                piece.clear();
            }
            agent.closeInput();
        });
        agent.readAllOutput(600s);  // frames are read and dropped until the agent ends
        host.join();
        const auto status = agent.wait(10s);
        if (status != 0) return state.SkipWithError("the agent did not end with status 0");
        state.counters["seconds_to_apply_all"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["agent_peak_MiB"] = double(agent.peakMemoryKiB()) / 1024;
    }
    state.counters["lines"] = lines;
}

// A thousand lines give the agent's own size, for comparison.
void floodSizes(benchmark::internal::Benchmark* flood) {
    flood->Arg(1000)->Arg(1'000'000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}
BENCHMARK_CAPTURE(CommandFlood, pointer_lines, pointerLine)->Apply(floodSizes);
BENCHMARK_CAPTURE(CommandFlood, key_lines, keyLine)->Apply(floodSizes);

}  // namespace
}  // namespace quillfen::testing

BENCHMARK_MAIN();
