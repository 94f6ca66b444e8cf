// One measured run of one program on the animated screen: start-up, a still screen, sparse
// changes after quiet spells, then a busy screen.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/FrameReader.h"
#include "bench/ScreenClient.h"
#include "tests/support/Subprocess.h"

namespace quillfen::bench {

struct Contender {
    std::string name;
    std::string program;  // looked up on PATH when it has no slash
    std::vector<std::string> arguments;
    FrameReader::Format format;
};

// Starts the contender with its standard input and output as pipes, its standard error thrown
// away; pid() is -1 when it could not start.
testing::Subprocess startContender(const Contender& contender);
// Ends it as its host would, the agent at the end of its input and ffmpeg with SIGTERM, and
// reaps it.
void stopContender(testing::Subprocess& program);

struct Phases {
    std::chrono::milliseconds still{3000};  // measured after a settling half second
    int sparseChanges = 12;
    std::chrono::milliseconds busy{10000};  // measured after a warm-up second
};

struct Latencies {
    double p50 = 0, p95 = 0;  // milliseconds
    int missed = 0;           // changes that no frame showed in time
};

struct RunFigures {
    double startWallMs = 0, startCpuMs = 0;  // from the start to the first frame
    double stillCpuMsPerS = 0;
    long stillFrames = 0;
    Latencies sparse, busy;
    long busyFrames = 0;
    double busyFps = 0;
    double cpuPerFrameMs = 0, serverCpuPerFrameMs = 0;
    double meanJpegBytes = 0;
    long unreadableStamps = 0;  // busy frames whose number could not be read
    long peakRssKb = 0;
    StreamFaults faults;
    int subsampling = -1;
    bool ran = false;  // the program started and delivered a first frame
};

// Frame size and screen size, as the runner set them up.
struct Geometry {
    int width, height, screenWidth, screenHeight;
};

RunFigures measureRun(const Contender& contender, ScreenClient& screen, pid_t server,
                      const Geometry& geometry, const Phases& phases);

// For each change, the time until the first frame that shows it or a later one; frames sorted by
// arrival. Changes that no frame shows count as missed.
Latencies changeToFrame(const std::vector<Change>& changes, const std::vector<Frame>& frames);

}  // namespace quillfen::bench
