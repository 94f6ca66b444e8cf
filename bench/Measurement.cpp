#include "bench/Measurement.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "bench/CpuTime.h"

namespace quillfen::bench {
namespace {

using namespace std::chrono_literals;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Nearest rank.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = std::size_t(fraction * double(values.size()) + 0.999999);
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// The frames that arrived in [from, to).
std::vector<Frame> arrivedWithin(const std::vector<Frame>& frames, Clock::time_point from,
                                 Clock::time_point to) {
    std::vector<Frame> within;
    for (const Frame& frame : frames)
        if (frame.arrival >= from && frame.arrival < to) within.push_back(frame);
    return within;
}

}  // namespace

testing::Subprocess startContender(const Contender& contender) {
    return {
        contender.program, contender.arguments, {}, {.error = testing::StandardStream::discarded}};
}

void stopContender(testing::Subprocess& program) {
    program.closeInput();
    program.signal(SIGTERM);
    if (program.wait(3s)) return;
    program.signal(SIGKILL);
    program.wait(3s);
}

Latencies changeToFrame(const std::vector<Change>& changes, const std::vector<Frame>& frames) {
    std::vector<double> delays;
    Latencies result;
    for (const Change& change : changes) {
        const auto shown = std::find_if(frames.begin(), frames.end(), [&](const Frame& frame) {
            // Numbers wrap at 16 bits; a run paints far fewer than half of them.
            return frame.arrival >= change.painted && frame.stamp &&
                   std::int16_t(*frame.stamp - change.number) >= 0;
        });
        if (shown == frames.end())
            ++result.missed;
        else
            delays.push_back(milliseconds(shown->arrival - change.painted));
    }
    result.p50 = percentile(delays, 0.50);
    result.p95 = percentile(delays, 0.95);
    return result;
}

RunFigures measureRun(const Contender& contender, ScreenClient& screen, pid_t server,
                      const Geometry& geometry, const Phases& phases) {
    RunFigures figures;
    screen.still();
    std::this_thread::sleep_for(300ms);  // a quiet screen to start on

    const auto started = Clock::now();
    testing::Subprocess program = startContender(contender);
    if (program.pid() <= 0) return figures;
    const pid_t pid = program.pid();
    FrameReader reader(program.output(), pid, contender.format, geometry.width, geometry.height,
                       geometry.screenWidth, geometry.screenHeight);
    if (!reader.waitForFrames(1, 10s)) {
        stopContender(program);
        reader.finish();
        figures.faults = reader.faults();
        return figures;
    }
    figures.ran = true;
    figures.startWallMs = milliseconds(reader.frames().front().arrival - started);
    figures.startCpuMs = reader.cpuAtFirstFrameMs();
    figures.subsampling = reader.subsampling();

    // Still: what the screen costs while nothing changes.
    std::this_thread::sleep_for(500ms);
    const auto stillFrom = Clock::now();
    const double stillCpu = cpuMilliseconds(pid);
    std::this_thread::sleep_for(phases.still);
    figures.stillCpuMsPerS =
        (cpuMilliseconds(pid) - stillCpu) / (milliseconds(Clock::now() - stillFrom) / 1000);
    figures.stillFrames = long(arrivedWithin(reader.frames(), stillFrom, Clock::now()).size());

    // Sparse: one small change after each quiet spell. The spells vary, so that the changes fall
    // at every point of a program's frame period.
    std::vector<Change> sparse;
    for (int i = 0; i < phases.sparseChanges; ++i) {
        std::this_thread::sleep_for(400ms + std::chrono::milliseconds(i * 37 % 125));
        if (auto change = screen.stamp(2s)) sparse.push_back(*change);
    }
    std::this_thread::sleep_for(400ms);  // time for the last change to arrive
    figures.sparse = changeToFrame(sparse, reader.frames());

    // Busy: every frame differs.
    screen.busy();
    std::this_thread::sleep_for(1s);
    const auto busyFrom = Clock::now();
    const double busyCpu = cpuMilliseconds(pid), serverCpu = cpuMilliseconds(server);
    std::this_thread::sleep_for(phases.busy);
    const auto busyTo = Clock::now();
    const double busyCpuUsed = cpuMilliseconds(pid) - busyCpu;
    const double serverCpuUsed = cpuMilliseconds(server) - serverCpu;
    screen.still();
    std::this_thread::sleep_for(500ms);  // time for the last changes to arrive

    const std::vector<Frame> all = reader.frames();
    const std::vector<Frame> busy = arrivedWithin(all, busyFrom, busyTo);
    figures.busyFrames = long(busy.size());
    figures.busyFps = double(busy.size()) / (milliseconds(busyTo - busyFrom) / 1000);
    const double frames = double(std::max<std::size_t>(busy.size(), 1));
    figures.cpuPerFrameMs = busyCpuUsed / frames;
    figures.serverCpuPerFrameMs = serverCpuUsed / frames;
    std::size_t bytes = 0;
    for (const Frame& frame : busy) {
        bytes += frame.bytes;
        figures.unreadableStamps += !frame.stamp;
    }
    figures.meanJpegBytes = double(bytes) / frames;
    figures.busy = changeToFrame(screen.changes(busyFrom, busyTo), all);

    stopContender(program);
    figures.peakRssKb = program.peakMemoryKiB();
    reader.finish();
    figures.faults = reader.faults();
    return figures;
}

}  // namespace quillfen::bench
