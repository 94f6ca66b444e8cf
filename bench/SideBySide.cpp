// The agent against ffmpeg's x11grab and MJPEG encoder, side by side on one private Xvfb that an
// animated client paints: interleaved runs of each, the medians, the ratios last. With a product's
// launcher and the viewer page's script, each run also measures the product (agent, host and one
// viewer), x11vnc with websockify and noVNC, and ffmpeg on a terminal typed into, a terminal
// scrolling and the animated screen.
//
//   side_by_side --agent build/bin/agent [--runs 3] [--quick] [--quality Q]
//                [--launcher PATH --viewer bench/viewer.mjs]
//                [--readme bench/README.md] [--svg bench/side-by-side.svg]
//                [--screens-svg bench/screens.svg]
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
#include "bench/Screens.h"
#include "bench/Streamers.h"
#include "bench/Terminal.h"
#include "bench/Typist.h"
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
    int quality = 0;               // 0: chosen to match the agent's mean JPEG size
    std::string launcher, viewer;  // both, for the terminal and animation screens
    std::string readme, svg, screensSvg;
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

constexpr const char* kStreamerNames[] = {"product", "x11vnc", "ffmpeg"};

void printScreens(const char* name, const ScreensRun& run) {
    static const char* const screenNames[] = {"typing", "scrolling", "animation"};
    std::fprintf(stderr, "  %-7s %s, %d faults", name, run.ran ? "ran" : "FAILED", run.faults);
    for (int i = 0; i < kScreens; ++i) {
        const ScreenFigures& f = run.screens[i];
        std::fprintf(stderr,
                     "; %s%s: %.0f events in %.1f s, %lu B, %ld frames, capture %.1f ms, relay "
                     "%.1f ms, browser %.1f ms, X %.1f ms",
                     screenNames[i], f.ran ? "" : " (FAILED)", f.events, f.seconds,
                     static_cast<unsigned long>(f.used.bytes), f.used.frames, f.used.captureCpuMs,
                     f.used.relayCpuMs, f.used.viewerCpuMs, f.serverCpuMs);
    }
    std::fprintf(stderr, "\n");
}

const char* subsamplingName(int tjsamp) {
    static const char* const names[] = {"4:4:4", "4:2:2", "4:2:0", "grey", "4:4:0", "4:1:1"};
    return tjsamp >= 0 && tjsamp < 6 ? names[tjsamp] : "?";
}

// The installed version of a Debian package, or "?".
std::string packageVersion(const std::string& package) {
    testing::Subprocess query(
        "dpkg-query", {"-W", "-f=${Version}", package}, {},
        {.input = testing::StandardStream::discarded, .error = testing::StandardStream::discarded});
    const std::string version = query.readAllOutput(5s);
    return version.empty() ? "?" : version;
}

std::string screensNotes(const ScreenSpans& spans, int quality, int faults,
                         const std::string& loadBefore) {
    char notes[3072];
    std::snprintf(
        notes, sizeof notes,
        "Xvfb %dx%d over the still desktop of the animated screen. Terminal: xterm `-geometry %s` "
        "at its default font (6x13 pixels), running `cat` on a FIFO; %d characters typed through "
        "XTEST a second apart; %d lines written a quarter of a second apart after 30 that fill it; "
        "%lld ms of the busy animated screen. Each program runs 5 s on the still desktop first; "
        "each span starts once the terminal has been shown for 1.5 s and ends a period after its "
        "last event. The product: a product folder from "
        "`scripts/make-product.sh` (its launcher, the host, the agent), frames %dx%d, one viewer "
        "page. x11vnc %s: %s, which shows noVNC %s at its defaults (Tight encoding, JPEG quality "
        "6, compression 2, no scaling: the screen at %dx%d) with websockify %s. ffmpeg as above, "
        "`-q:v %d`, every JPEG checked. Both pages in headless Chromium (Debian's, 1280x800); "
        "bytes are the payloads of the binary WebSocket messages it received, as it reports them "
        "to playwright-core; ffmpeg's, its JPEGs. Frames: the product's messages, noVNC's update "
        "requests (it asks again after each update), ffmpeg's JPEGs. Faults (a WebSocket closed, "
        "an error on the page, a bad JPEG): %d. Load average before: %s; after: %s.\n",
        kScreenWidth, kScreenHeight, Terminal::kGeometry, spans.typedCharacters,
        spans.scrolledLines, static_cast<long long>(spans.animation.count()), kFrameWidth,
        kFrameHeight, packageVersion("x11vnc").c_str(), kX11vncSettings,
        packageVersion("novnc").c_str(), kScreenWidth, kScreenHeight,
        packageVersion("websockify").c_str(), quality, faults, loadBefore.c_str(),
        loadAverage().c_str());
    return notes;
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
    ScreensComparison screens;
    const bool withScreens = !options.launcher.empty() && !options.viewer.empty();
    Typist typist(display);
    if (withScreens && !typist.ok()) {
        std::fprintf(stderr, "side_by_side: no XTEST keyboard on %s\n", display.c_str());
        return 1;
    }
    ScreenSpans spans;
    if (options.quick) spans = {3, 8, 2000ms};
    for (int i = 0; i < options.runs; ++i) {
        std::fprintf(stderr, "run %d of %d\n", i + 1, options.runs);
        // Each goes first in turn, so that a drift in the machine's load falls on both alike.
        for (const Contender* contender :
             i % 2 ? std::vector{&ffmpeg, &agent} : std::vector{&agent, &ffmpeg}) {
            RunFigures figures = measureRun(*contender, screen, server.pid(), geometry, phases);
            printRun(contender->name.c_str(), figures);
            (contender == &agent ? comparison.agent : comparison.ffmpeg).push_back(figures);
        }
        if (!withScreens) continue;
        for (int turn = 0; turn < 3; ++turn) {
            const int which = (i + turn) % 3;
            std::unique_ptr<Streamer> streamer =
                which == 0   ? startProduct(options.launcher, options.viewer)
                : which == 1 ? startX11vnc(display, options.viewer)
                             : startFfmpeg(ffmpeg, geometry);
            ScreensRun run;
            if (streamer->running())
                run.screens = measureScreens(*streamer, screen, typist, server.pid(), spans);
            run.ran = streamer->running();
            run.faults = streamer->stop();
            printScreens(kStreamerNames[which], run);
            (which == 0   ? screens.product
             : which == 1 ? screens.x11vnc
                          : screens.ffmpeg)
                .push_back(run);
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
    if (!withScreens) return clean ? 0 : 1;

    int screenFaults = 0;
    for (const auto* runs : {&screens.product, &screens.x11vnc, &screens.ffmpeg})
        for (const ScreensRun& run : *runs) {
            screenFaults += run.faults;
            clean = clean && run.ran && run.faults == 0;
            for (const ScreenFigures& figures : run.screens) clean = clean && figures.ran;
        }
    screens.notes = screensNotes(spans, quality, screenFaults, loadBefore);
    const std::string screensText = screensTable(screens);
    if (!options.readme.empty() && !replaceSection(options.readme, screensText, "screens"))
        std::fprintf(stderr, "side_by_side: no screens section in %s\n", options.readme.c_str());
    if (!options.screensSvg.empty()) std::ofstream(options.screensSvg) << screensSvg(screens);
    std::printf("\n%s", screensText.c_str());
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
        else if (argument == "--screens-svg" && hasValue)
            options.screensSvg = argv[++i];
        else if (argument == "--launcher" && hasValue)
            options.launcher = argv[++i];
        else if (argument == "--viewer" && hasValue)
            options.viewer = argv[++i];
        else if (argument == "--quick")
            options.quick = true;
        else
            options.agent.clear(), i = argc;
    }
    if (options.agent.empty()) {
        std::fprintf(stderr,
                     "usage: side_by_side --agent PATH [--runs N] [--quick] [--quality Q] "
                     "[--launcher PATH --viewer SCRIPT] [--readme FILE] [--svg FILE] "
                     "[--screens-svg FILE]\n");
        return 2;
    }
    return quillfen::bench::run(options);
}
