// The runner's three further screens (ScreenFigures.h), each measured over a span in which a
// known number of things happen on it.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <string>

#include "bench/ScreenClient.h"
#include "bench/ScreenFigures.h"
#include "bench/Streamers.h"
#include "bench/Typist.h"

namespace quillfen::bench {

struct ScreenSpans {
    int typedCharacters = 10;
    int scrolledLines = 24;  // shown four a second
    std::chrono::milliseconds animation{6000};
};

// Runs the three screens in turn on a streamer that runs; `server` is the X server's process.
std::array<ScreenFigures, kScreens> measureScreens(const Streamer& streamer, ScreenClient& screen,
                                                   Typist& typist, pid_t server,
                                                   const ScreenSpans& spans);

// The line the scrolling terminal shows `number`th: a log line of a busy program.
std::string logLine(int number);

}  // namespace quillfen::bench
