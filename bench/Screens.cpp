#include "bench/Screens.h"

#include <cstdio>
#include <string_view>
#include <thread>

#include "bench/CpuTime.h"
#include "bench/Terminal.h"

namespace quillfen::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto kWarmUp = 5s;      // for a program just started to settle: a host compiles its code
constexpr auto kSettle = 1500ms;  // for a new terminal to be drawn and sent
constexpr auto kTypingPeriod = 1000ms;
constexpr auto kLinePeriod = 250ms;
// Each event comes this far into its period, so that the span holds whole periods: what an event
// costs has most of a period to arrive before the span ends.
constexpr auto kIntoPeriod = 50ms;
constexpr std::string_view kTyped = "the quick brown fox jumps over the lazy dog ";
constexpr int kFullTerminal = 30;  // lines: more than the terminal's rows

// What the streamer and the server had sent and spent at a moment.
struct Mark {
    Clock::time_point at;
    Sample sample;
    double serverCpuMs;
};

Mark mark(const Streamer& streamer, pid_t server) {
    return {Clock::now(), streamer.sample(), cpuMilliseconds(server)};
}

ScreenFigures between(const Mark& from, const Mark& to, double events) {
    ScreenFigures figures;
    figures.events = events;
    figures.seconds = std::chrono::duration<double>(to.at - from.at).count();
    figures.used = {to.sample.bytes - from.sample.bytes, to.sample.frames - from.sample.frames,
                    to.sample.captureCpuMs - from.sample.captureCpuMs,
                    to.sample.relayCpuMs - from.sample.relayCpuMs,
                    to.sample.viewerCpuMs - from.sample.viewerCpuMs};
    figures.serverCpuMs = to.serverCpuMs - from.serverCpuMs;
    figures.ran = figures.used.frames > 0;
    return figures;
}

// `count` events, one a period, over a span of `count` periods.
template <typename Event>
ScreenFigures paced(const Streamer& streamer, pid_t server, int count,
                    std::chrono::milliseconds period, Event event) {
    const Mark from = mark(streamer, server);
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_until(from.at + i * period + kIntoPeriod);
        event(i);
    }
    std::this_thread::sleep_until(from.at + count * period);
    return between(from, mark(streamer, server), count);
}

// Waits for the terminal's window to come up under the pointer, then for it to settle.
bool shown(const Terminal& terminal, Typist& typist) {
    if (!terminal.ok()) return false;
    const auto end = Clock::now() + 10s;
    while (!typist.windowUnderPointer()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(kSettle);
    return true;
}

}  // namespace

std::string logLine(int number) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "12:%02d:%02d.%03d INFO worker-%d: batch %d done, %d records, %d.%d MB/s",
                  number / 240 % 60, number / 4 % 60, number % 4 * 250, number % 7, number,
                  4096 + number * 37 % 900, 10 + number * 13 % 50, number % 10);
    return line;
}

std::array<ScreenFigures, kScreens> measureScreens(const Streamer& streamer, ScreenClient& screen,
                                                   Typist& typist, pid_t server,
                                                   const ScreenSpans& spans) {
    std::array<ScreenFigures, kScreens> figures;
    screen.still();
    typist.movePointer(Terminal::kInsideX, Terminal::kInsideY);  // keys go to the window under it
    std::this_thread::sleep_for(kWarmUp);

    // The first key hides the pointer over the terminal, as it stays hidden while one types.
    if (const Terminal terminal; shown(terminal, typist) && typist.type(kTyped.back())) {
        std::this_thread::sleep_for(kTypingPeriod);
        bool typed = true;
        figures[typing] = paced(streamer, server, spans.typedCharacters, kTypingPeriod, [&](int i) {
            typed = typist.type(kTyped[std::size_t(i) % kTyped.size()]) && typed;
        });
        figures[typing].ran = figures[typing].ran && typed;
    }

    {
        Terminal terminal;
        bool written = true;
        for (int i = 0; i < kFullTerminal; ++i) written = terminal.writeLine(logLine(i)) && written;
        if (shown(terminal, typist)) {
            figures[scrolling] =
                paced(streamer, server, spans.scrolledLines, kLinePeriod, [&](int i) {
                    written = terminal.writeLine(logLine(kFullTerminal + i)) && written;
                });
            figures[scrolling].ran = figures[scrolling].ran && written;
        }
    }

    screen.busy();
    std::this_thread::sleep_for(1s);
    const Mark from = mark(streamer, server);
    std::this_thread::sleep_for(spans.animation);
    const Mark to = mark(streamer, server);
    figures[animation] = between(from, to, std::chrono::duration<double>(to.at - from.at).count());
    screen.still();
    std::this_thread::sleep_for(500ms);
    return figures;
}

}  // namespace quillfen::bench
