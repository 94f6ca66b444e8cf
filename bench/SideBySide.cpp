// The agent against ffmpeg's x11grab and MJPEG encoder, side by side on one private Xvfb that an
// animated client paints: interleaved runs of each, the medians, the ratios last.
//
//   side_by_side --agent build/bin/agent [--runs 3] [--quick] [--quality Q]
//                [--readme bench/README.md] [--svg bench/side-by-side.svg]
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "bench/FrameReader.h"
#include "bench/Measurement.h"
#include "bench/Report.h"
#include "bench/ScreenClient.h"
#include "platform/portable/Process.h"
#include "tests/support/Xvfb.h"

namespace quillfen::bench {
namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
constexpr int kFrameWidth = 1280, kFrameHeight = 720;  // the agent's cap on its width

struct Options {
    std::string agent;
    int runs = 3;
    bool quick = false;
    int quality = 0;  // 0: chosen to match the agent's mean JPEG size
    std::string readme, svg;
};

Contender ffmpegContender(const std::string& display, int quality, int frames = 0) {
    const std::string size = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight);
    const std::string scale =
        "scale=" + std::to_string(kFrameWidth) + ":" + std::to_string(kFrameHeight);
    const std::string qualityText = std::to_string(quality);
    std::vector<std::string> arguments = {
        "-nostdin", "-loglevel",   "error", "-f",   "x11grab",  "-framerate",
        "8",        "-video_size", size,    "-i",   display,    "-vf",
        scale,      "-c:v",        "mjpeg", "-q:v", qualityText};
    if (frames > 0) arguments.insert(arguments.end(), {"-frames:v", std::to_string(frames)});
    arguments.insert(arguments.end(), {"-f", "mjpeg", "-"});
    return {"ffmpeg", "ffmpeg", std::move(arguments), FrameReader::Format::jpegs};
}

Contender agentContender(const Options& options) {
    return {"agent", options.agent, {}, FrameReader::Format::packets};
}

// Mean JPEG size of a few frames of the busy screen.
double meanBytes(const Contender& contender, std::size_t frames) {
    testing::Subprocess program = startContender(contender);
    double mean = 0;
    {
        FrameReader reader(program.output(), program.pid(), contender.format, kFrameWidth,
                           kFrameHeight, kScreenWidth, kScreenHeight);
        if (reader.waitForFrames(frames + 2, 10s)) {
            const auto all = reader.frames();
            for (std::size_t i = 2; i < all.size(); ++i) mean += double(all[i].bytes);
            mean /= double(all.size() - 2);
        }
        stopContender(program);
    }
    return mean;
}

// The ffmpeg quality whose JPEG images come nearest the agent's in size. Larger Q, smaller files.
int matchQuality(const Options& options, const std::string& display, ScreenClient& screen) {
    screen.busy();
    std::this_thread::sleep_for(500ms);
    const double target = meanBytes(agentContender(options), 16);
    int low = 2, high = 31;
    std::map<int, double> sizes;
    const auto size = [&](int q) {
        if (!sizes.count(q)) sizes[q] = meanBytes(ffmpegContender(display, q, 8), 6);
        return sizes[q];
    };
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        (size(middle) > target ? low : high) = middle;
    }
    screen.still();
    const int best = std::abs(size(low) - target) < std::abs(size(high) - target) ? low : high;
    std::fprintf(stderr, "agent's mean JPEG %.0f bytes; ffmpeg -q:v %d gives %.0f\n", target, best,
                 size(best));
    return best;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

void printRun(const char* name, const RunFigures& f) {
    std::fprintf(stderr,
                 "  %-6s %s  start %.0f ms / %.0f ms CPU; still %.2f ms/s, %ld frames; sparse "
                 "p50 %.1f p95 %.1f (missed %d); busy %ld frames, %.2f ms/frame, X %.2f ms/frame, "
                 "%.0f B, p50 %.1f p95 %.1f (missed %d, %ld unreadable); peak %ld kB; bad "
                 "packets %d, bad JPEGs %d\n",
                 name, f.ran ? "ran" : "FAILED", f.startWallMs, f.startCpuMs, f.stillCpuMsPerS,
                 f.stillFrames, f.sparse.p50, f.sparse.p95, f.sparse.missed, f.busyFrames,
                 f.cpuPerFrameMs, f.serverCpuPerFrameMs, f.meanJpegBytes, f.busy.p50, f.busy.p95,
                 f.busy.missed, f.unreadableStamps, f.peakRssKb, f.faults.badPackets,
                 f.faults.badJpegs);
}

const char* subsamplingName(int tjsamp) {
    static const char* const names[] = {"4:4:4", "4:2:2", "4:2:0", "grey", "4:4:0", "4:1:1"};
    return tjsamp >= 0 && tjsamp < 6 ? names[tjsamp] : "?";
}

int run(const Options& options) {
    const testing::Xvfb server(kScreenWidth, kScreenHeight);
    if (!server.ok()) {
        std::fprintf(stderr, "side_by_side: Xvfb did not start\n");
        return 1;
    }
    const std::string& display = server.display();
    ::setenv("DISPLAY", display.c_str(), 1);
    ScreenClient screen(executablePath().parent_path() / "bench_screen");
    if (!screen.ready(10s)) {
        std::fprintf(stderr, "side_by_side: the animated screen did not start\n");
        return 1;
    }

    const std::string loadBefore = loadAverage();
    const int quality = options.quality ? options.quality : matchQuality(options, display, screen);
    Phases phases;
    if (options.quick) phases = {1000ms, 4, 3000ms};
    const Geometry geometry{kFrameWidth, kFrameHeight, kScreenWidth, kScreenHeight};
    const Contender agent = agentContender(options);
    const Contender ffmpeg = ffmpegContender(display, quality);

    Comparison comparison;
    comparison.quality = quality;
    for (int i = 0; i < options.runs; ++i) {
        std::fprintf(stderr, "run %d of %d\n", i + 1, options.runs);
        // Each goes first in turn, so that a drift in the machine's load falls on both alike.
        for (const Contender* contender :
             i % 2 ? std::vector{&ffmpeg, &agent} : std::vector{&agent, &ffmpeg}) {
            RunFigures figures = measureRun(*contender, screen, server.pid(), geometry, phases);
            printRun(contender->name.c_str(), figures);
            (contender == &agent ? comparison.agent : comparison.ffmpeg).push_back(figures);
        }
    }

    bool clean = true;
    int badPackets = 0, badJpegs = 0;
    for (const auto* runs : {&comparison.agent, &comparison.ffmpeg})
        for (const RunFigures& figures : *runs) {
            clean = clean && figures.ran && figures.faults.clean(runs == &comparison.agent);
            badPackets += figures.faults.badPackets;
            badJpegs += figures.faults.badJpegs;
        }
    char notes[1024];
    std::snprintf(
        notes, sizeof notes,
        "Xvfb %dx%d, frames %dx%d; ffmpeg `-q:v %d` (chosen to match the agent's mean JPEG size), "
        "ffmpeg's JPEGs %s, the agent's %s. Every packet and every JPEG checked: %d bad packets, "
        "%d bad JPEGs. Phases: still %lld ms, %d sparse changes, busy %lld ms. Load average "
        "before: %s; after: %s.\n",
        kScreenWidth, kScreenHeight, kFrameWidth, kFrameHeight, quality,
        subsamplingName(comparison.ffmpeg.empty() ? -1 : comparison.ffmpeg.front().subsampling),
        subsamplingName(comparison.agent.empty() ? -1 : comparison.agent.front().subsampling),
        badPackets, badJpegs, static_cast<long long>(phases.still.count()), phases.sparseChanges,
        static_cast<long long>(phases.busy.count()), loadBefore.c_str(), loadAverage().c_str());
    comparison.notes = notes;

    const std::string table = markdownTable(comparison);
    if (!options.readme.empty() && !replaceSection(options.readme, table))
        std::fprintf(stderr, "side_by_side: no results section in %s\n", options.readme.c_str());
    if (!options.svg.empty()) std::ofstream(options.svg) << plotSvg(comparison);
    std::printf("\n%s\n%s", table.c_str(), ratioLines(comparison).c_str());
    return clean ? 0 : 1;
}

}  // namespace
}  // namespace quillfen::bench

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);  // a program that ends early must not end the runner
    quillfen::bench::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--agent" && hasValue)
            options.agent = argv[++i];
        else if (argument == "--runs" && hasValue)
            options.runs = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--quality" && hasValue)
            options.quality = std::clamp(std::atoi(argv[++i]), 2, 31);
        else if (argument == "--readme" && hasValue)
            options.readme = argv[++i];
        else if (argument == "--svg" && hasValue)
            options.svg = argv[++i];
        else if (argument == "--quick")
            options.quick = true;
        else
            options.agent.clear(), i = argc;
    }
    if (options.agent.empty()) {
        std::fprintf(stderr,
                     "usage: side_by_side --agent PATH [--runs N] [--quick] [--quality Q] "
                     "[--readme FILE] [--svg FILE]\n");
        return 2;
    }
    return quillfen::bench::run(options);
}
