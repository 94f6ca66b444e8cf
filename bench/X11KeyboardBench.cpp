// Typing characters that no key of the map gives, each one new, on a private Xvfb: every one needs
// a spare keycode bound to it. Commands queued together are typed together, their keycodes bound
// in one go; one at a time, each waits for a keycode on its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/Connection.h"
#include "platform/x11/Injector.h"
#include "tests/support/Xvfb.h"

namespace quillfen {
namespace {

using testing::Xvfb;

void typeFreshCharacters(benchmark::State& state, bool queuedTogether) {
    Xvfb server(640, 480);
    if (!server.ok()) return state.SkipWithError("no Xvfb");
    ::setenv("DISPLAY", server.display().c_str(), 1);
    x11::Connection keeper;  // a client that stays, so that the server does not reset
    x11::Connection connection;
    std::vector<std::function<void()>> later;
    x11::Injector injector(connection,
                           [&](std::function<void()> job) { later.push_back(std::move(job)); });
    const auto runLater = [&] {
        for (std::size_t i = 0; i < later.size(); ++i) later[i]();
        later.clear();
    };
    char32_t next = U'\u4E00';  // CJK ideographs: thousands, none of them on a key
    constexpr int kPerIteration = 100;
    for (auto _ : state) {
        for (int i = 0; i < kPerIteration; ++i) {
            const char32_t character = next++;
            // A character beyond Latin-1 as its Unicode keysym.
            injector.post(KeyStroke{0x01000000 + character, std::u32string(1, character)});
            if (!queuedTogether) runLater();
        }
        runLater();
        benchmark::DoNotOptimize(injector.pointerPosition());  // the server has had them all
    }
    state.SetItemsProcessed(state.iterations() * kPerIteration);
}

BENCHMARK_CAPTURE(typeFreshCharacters, queuedTogether, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(typeFreshCharacters, oneAtATime, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quillfen

BENCHMARK_MAIN();
