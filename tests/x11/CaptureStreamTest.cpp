// The X11 capture stream in this process, against a private X server: what it hands its output,
// how many frames it lets out at once, and how it starts and stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/ThreadedStream.h"
#include "platform/portable/SerialQueue.h"
#include "platform/portable/ThreadSafety.h"
#include "platform/x11/CaptureLoop.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Displays.h"
#include "platform/common/FramePool.h"
#include "platform/x11/FrameWriter.h"
#include "platform/x11/Pacing.h"
#include "tests/support/XPainter.h"
#include "tests/support/Xvfb.h"

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRed = 0xff0000;

struct Seen {
    int width = 0, height = 0;
    std::uint32_t probe = 0;  // the pixel at the output's probe point, as 0xRRGGBB
    std::uint32_t otherProbe = 0;  // at its other probe point
    Bands changed;
    std::optional<BandColumns> columns;  // of the changed bands, when the frame names them
};

// Records what the stream hands over; can hold the first frame until released.
class RecordingOutput final : public StreamOutput, public StreamDelegate {
public:
    void didOutputFrame(const Frame& frame) override {
        const auto rgb = [&](int x, int y) {
            const std::uint8_t* pixel =
                frame.pixels + std::size_t(y) * frame.stride + std::size_t(x) * 4;
            return std::uint32_t(pixel[2]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[0];
        };
        record({frame.width, frame.height, rgb(probeX, probeY), rgb(otherProbeX, otherProbeY),
                frame.changed,
                frame.changedColumns ? std::optional(*frame.changedColumns) : std::nullopt});
    }
    void streamDidStop(StopReason reason) override {
        MutexLock lock(mutex_);
        stops_.push_back(reason);
    }

    void hold() {
        MutexLock lock(mutex_);
        holding_ = true;
    }
    void release() {
        MutexLock lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    // Waits until some frame from the `from`-th on satisfies `wanted`; returns it.
    template <typename Predicate>
    std::optional<Seen> waitFor(std::size_t from, Predicate wanted,
                                std::chrono::milliseconds timeout = 5s) {
        MutexLock lock(mutex_);
        std::optional<Seen> found;
        changed_.waitFor(lock, timeout, [&]() REQUIRES(mutex_) {
            for (std::size_t i = from; i < seen_.size(); ++i)
                if (wanted(seen_[i])) return found.emplace(seen_[i]), true;
            return false;
        });
        return found;
    }
    std::vector<Seen> seen() {
        MutexLock lock(mutex_);
        return seen_;
    }
    std::vector<StopReason> stops() {
        MutexLock lock(mutex_);
        return stops_;
    }

    int probeX = 0, probeY = 0;
    int otherProbeX = 0, otherProbeY = 0;

private:
    void record(const Seen& seen) {
        MutexLock lock(mutex_);
        seen_.push_back(seen);
        changed_.notify_all();
        changed_.wait(lock, [&]() REQUIRES(mutex_) { return !holding_; });
    }

    Mutex mutex_;
    Condition changed_;
    std::vector<Seen> seen_ GUARDED_BY(mutex_);
    std::vector<StopReason> stops_ GUARDED_BY(mutex_);
    bool holding_ GUARDED_BY(mutex_) = false;
};

bool anyFrame(const Seen&) {
    return true;
}

StreamConfiguration configured(int width, int height, int depth, bool showsCursor) {
    StreamConfiguration result;
    result.width = width;
    result.height = height;
    result.minimumFrameInterval = 20ms;
    result.queueDepth = depth;
    result.showsCursor = showsCursor;
    return result;
}

bool startAndWait(Stream& stream) {
    std::promise<bool> started;
    stream.start([&](bool ok) { started.set_value(ok); });
    return started.get_future().get();
}

class CaptureStreamTest : public ::testing::Test {
protected:
    void useServer(const Xvfb& server) { ::setenv("DISPLAY", server.display().c_str(), 1); }
    // A stream of `display` into `output`, started.
    std::unique_ptr<Stream> startStream(const Display& display,
                                        const StreamConfiguration& configuration,
                                        RecordingOutput& output) {
        auto stream = makeThreadedStream<x11::CaptureLoop>(display, configuration, output);
        EXPECT_TRUE(stream->addOutput(output, queue_));
        EXPECT_TRUE(startAndWait(*stream));
        return stream;
    }
    // Returns once the output's queue has run every job given to it so far: every frame handed
    // over is back in the pool.
    void drain() {
        std::promise<void> drained;
        queue_.async([&] { drained.set_value(); });
        drained.get_future().wait();
    }

    // Shows the server's one monitor at (x, y), width x height, and lists it as the platform does.
    static std::optional<Display> showMonitor(XPainter& painter, int x, int y, int width,
                                              int height) {
        if (!painter.setMonitor(x, y, width, height)) return std::nullopt;
        const auto monitors = x11::listMonitors(x11::Connection());
        if (monitors.size() != 1) return std::nullopt;
        return monitors[0];
    }

    SerialQueue queue_{"test.capture"};
    RecordingOutput output_;
};

TEST_F(CaptureStreamTest, FramesShowTheMonitorAndNothingBesideIt) {
    Xvfb server(1440, 900);
    ASSERT_TRUE(server.ok());
    useServer(server);
    XPainter painter(server.display());
    const auto monitor = showMonitor(painter, 100, 50, 1024, 768);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->bounds, (Rect{100, 50, 1024, 768}));

    // The probe looks at the monitor's (250, 250): the screen's (350, 300).
    output_.probeX = output_.probeY = 250;
    auto stream = startStream(*monitor, configured(1024, 768, 3, false), output_);
    const auto first = output_.waitFor(0, anyFrame);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 1024);
    EXPECT_EQ(first->height, 768);
    EXPECT_EQ(first->probe, 0u) << "the root window is black";

    // Drawing beside the monitor, and a pointer that is not drawn, change nothing in the picture:
    // the next frame is the one of the drawing on the monitor, at the monitor's coordinates.
    const std::size_t from = output_.seen().size();
    painter.fill(1200, 840, 200, 50, kRed);
    painter.movePointer(600, 400);
    EXPECT_FALSE(output_.waitFor(from, anyFrame, 500ms));
    painter.fill(300, 250, 100, 100, kRed);
    const auto drawn = output_.waitFor(from, anyFrame);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->probe, kRed);
}

// The bands of frame rows [top, bottom), and one more each way for the scaling's margin.
Bands bandsAround(int top, int bottom) {
    Bands bands;
    for (int band = std::max(top / kBandRows - 1, 0); band <= (bottom - 1) / kBandRows + 1; ++band)
        bands.set(std::size_t(band));
    return bands;
}

// The bands set, by number, for failure messages.
std::string numbers(const Bands& bands) {
    std::string text;
    for (std::size_t band = 0; band < bands.size(); ++band)
        if (bands.test(band)) text += std::to_string(band) + " ";
    return text;
}

// A frame made from what changed names the bands it made again: the drawing's and the pointer's
// where it was and where it is. A frame made whole, the first one, names them all.
TEST_F(CaptureStreamTest, FramesNameTheBandsThatChanged) {
    const struct Case {
        const char* what;
        int width, height;  // of the frames, showing a 1024x768 screen
    } cases[] = {
        {"scaled", 512, 384},
        {"the screen's size", 1024, 768},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Xvfb server(1024, 768);
        ASSERT_TRUE(server.ok());
        useServer(server);
        XPainter painter(server.display());
        painter.movePointer(100, 100);
        const int scale = 1024 / test.width;
        RecordingOutput output;
        output.probeX = 610 / scale;
        output.probeY = 510 / scale;
        auto stream = startStream(x11::rootDisplay(1024, 768),
                                  configured(test.width, test.height, 3, true), output);
        const Bands every = x11::everyBand(test.height);
        ASSERT_EQ(every.count(), std::size_t(test.height / kBandRows));
        const auto first = output.waitFor(0, anyFrame);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->changed, every);

        // A small square far from the pointer, once the frame before is back in the pool: the
        // stream makes the next frame whole in another slot while it is not.
        const Bands pointerWas = bandsAround(90 / scale, 110 / scale);
        const Bands square = bandsAround(500 / scale, 520 / scale);
        drain();
        std::size_t from = output.seen().size();
        painter.fill(600, 500, 20, 20, kRed);
        const auto drawn =
            output.waitFor(from, [](const Seen& seen) { return seen.probe == kRed; });
        ASSERT_TRUE(drawn);
        EXPECT_TRUE(drawn->changed.test(std::size_t(510 / scale / kBandRows)));
        EXPECT_TRUE((drawn->changed & ~(square | pointerWas)).none())
            << "changed: " << numbers(drawn->changed);
        // Only the square's columns, with the scaling's margin.
        ASSERT_TRUE(drawn->columns);
        const ColumnSpan columns = (*drawn->columns)[std::size_t(510 / scale / kBandRows)];
        EXPECT_LE(columns.left, 600 / scale);
        EXPECT_GE(columns.right, 620 / scale);
        EXPECT_LE(columns.right - columns.left, 20 / scale + 8);

        // The pointer moves down the screen, once the drawing is all in.
        std::this_thread::sleep_for(300ms);
        drain();
        from = output.seen().size();
        painter.movePointer(100, 700);
        const auto moved = output.waitFor(from, anyFrame);
        ASSERT_TRUE(moved);
        const Bands pointerIs = bandsAround(690 / scale, 710 / scale);
        EXPECT_TRUE(moved->changed.test(std::size_t(100 / scale / kBandRows)));
        EXPECT_TRUE(moved->changed.test(std::size_t(700 / scale / kBandRows)));
        EXPECT_TRUE((moved->changed & ~(pointerWas | pointerIs)).none())
            << "changed: " << numbers(moved->changed);
        ASSERT_TRUE(moved->columns);
        for (const int y : {100, 700}) {
            const ColumnSpan pointer = (*moved->columns)[std::size_t(y / scale / kBandRows)];
            EXPECT_LE(pointer.left, 100 / scale);
            EXPECT_GT(pointer.right, 100 / scale);
            EXPECT_LE(pointer.right - pointer.left, 64);
        }
        stream.reset();
    }
}

// Drawing comes in bursts (a terminal draws a character, then its cursor): after a still moment,
// what the server draws within the settling time after the burst's first drawing is in the same
// frame, wherever it lands.
TEST_F(CaptureStreamTest, ABurstAfterAStillMomentLandsInOneFrame) {
    Xvfb server(1024, 768);
    ASSERT_TRUE(server.ok());
    useServer(server);
    XPainter painter(server.display());
    output_.probeX = output_.probeY = 110;
    output_.otherProbeX = 810;  // many bands below
    output_.otherProbeY = 610;
    auto stream =
        startStream(x11::rootDisplay(1024, 768), configured(1024, 768, 3, false), output_);
    ASSERT_TRUE(output_.waitFor(0, anyFrame));
    int told = 0;
    for (int trial = 0; trial < 20 && told < 3; ++trial) {
        std::this_thread::sleep_for(200ms);  // still
        drain();
        const std::size_t from = output_.seen().size();
        const std::uint32_t colour = 0x200000u * std::uint32_t(trial + 1) | 0x40;
        // Each fill returns once the server has drawn it and sent its report. The stream takes
        // the frame a settling time after it has the first report, so the second drawing, done
        // sooner than that after the first began, is always reported before the frame is taken.
        const auto began = std::chrono::steady_clock::now();
        painter.fill(100, 100, 20, 20, colour);
        while (std::chrono::steady_clock::now() < began + std::chrono::microseconds(300)) {
        }
        painter.fill(800, 600, 20, 20, colour);
        if (std::chrono::steady_clock::now() - began > x11::kSettle * 8 / 10) continue;
        ++told;
        const auto frame = output_.waitFor(from, anyFrame);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->probe, colour) << "trial " << trial;
        EXPECT_EQ(frame->otherProbe, colour) << "trial " << trial;
    }
    if (told == 0) GTEST_SKIP() << "the server drew too slowly to tell";
}

// Keeps a copy of the last frame's pixels.
class CopyingOutput final : public StreamOutput, public StreamDelegate {
public:
    void didOutputFrame(const Frame& frame) override {
        std::vector<std::uint8_t> pixels(std::size_t(frame.width) * 4 * frame.height);
        for (int row = 0; row < frame.height; ++row)
            std::copy_n(frame.pixels + std::size_t(row) * frame.stride, frame.width * 4,
                        pixels.begin() + std::ptrdiff_t(row) * frame.width * 4);
        MutexLock lock(mutex_);
        last_ = std::move(pixels);
        ++frames_;
    }
    void streamDidStop(StopReason) override {}
    int frames() {
        MutexLock lock(mutex_);
        return frames_;
    }
    std::vector<std::uint8_t> last() {
        MutexLock lock(mutex_);
        return last_;
    }

private:
    Mutex mutex_;
    std::vector<std::uint8_t> last_ GUARDED_BY(mutex_);
    int frames_ GUARDED_BY(mutex_) = 0;
};

// The first frame comes through the connection a strip at a time; later ones from what changed,
// read into shared memory as the screen is drawn on or as a frame first needs the rows. Either
// way, the same pixels as a frame made whole from the screen as it is.
TEST_F(CaptureStreamTest, FramesMadeFromWhatChangedEqualTheScreenReadWhole) {
    const struct {
        const char* what;
        int screenWidth, screenHeight;  // shown in frames of 1280 x 800
        bool pointer;  // shown, where drawing covers part of it
    } cases[] = {{"scaled", 1440, 900, false},
                 {"the screen's size", 1280, 800, false},
                 {"scaled, with the pointer", 1440, 900, true}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        Xvfb server(test.screenWidth, test.screenHeight);
        ASSERT_TRUE(server.ok());
        useServer(server);
        XPainter painter(server.display());
        painter.movePointer(705, 450);
        // Edges everywhere, where the scaling blends neighbouring rows.
        for (int i = 0; i < 48; ++i)
            painter.fill((i * 173) % 1260, (i * 97) % 780, 41 + i, 13 + i % 17,
                         0x102030u * std::uint32_t(i + 1) ^ 0x5a5a5au);
        painter.sync();
        const auto frameOf = [](CopyingOutput& output, int after) {
            for (int tries = 0; tries < 100 && output.frames() <= after; ++tries)
                std::this_thread::sleep_for(20ms);
            return output.last();
        };
        const Display screen = x11::rootDisplay(test.screenWidth, test.screenHeight);
        const StreamConfiguration frames = configured(1280, 800, 3, test.pointer);

        CopyingOutput changing;
        auto stream = makeThreadedStream<x11::CaptureLoop>(screen, frames, changing);
        ASSERT_TRUE(stream->addOutput(changing, queue_));
        ASSERT_TRUE(startAndWait(*stream));
        ASSERT_FALSE(frameOf(changing, 0).empty());
        const struct {
            int x, y, width, height;
        } changes[] = {{0, 0, 30, 3},      {700, 441, 5, 1},    {1000, 787, 240, 13},
                       {60, 300, 900, 50}, {703, 448, 40, 5}, {690, 455, 9, 30}};
        for (const auto& change : changes) {
            const int before = changing.frames();
            painter.fill(change.x, change.y, change.width, change.height, 0xffee00);
            painter.sync();
            frameOf(changing, before);
        }
        // The last band's last columns.
        const int before = changing.frames();
        painter.fill(test.screenWidth - 40, test.screenHeight - 6, 40, 6, 0x00ccff);
        painter.sync();
        frameOf(changing, before);
        std::this_thread::sleep_for(200ms);  // every drawing in
        const std::vector<std::uint8_t> madeFromChanges = changing.last();
        stream.reset();
        drain();

        CopyingOutput whole;
        stream = makeThreadedStream<x11::CaptureLoop>(screen, frames, whole);
        ASSERT_TRUE(stream->addOutput(whole, queue_));
        ASSERT_TRUE(startAndWait(*stream));
        const std::vector<std::uint8_t> madeWhole = frameOf(whole, 0);
        ASSERT_EQ(madeWhole.size(), madeFromChanges.size());
        EXPECT_TRUE(madeWhole == madeFromChanges);
        stream.reset();
        drain();
    }
}

// A frame made from what changed needs the frame before it in its slot: the pool gives that slot
// again whenever it is free, and another one only while the output still has it.
TEST_F(CaptureStreamTest, PoolGivesTheSlotOfTheLastFrameAgainWhenFree) {
    FramePool pool(2);
    pool.connect(output_, queue_);
    output_.hold();
    FrameSlot* first = pool.freeSlot();
    ASSERT_TRUE(first);
    const std::uint8_t pixel[4] = {};
    first->frame.pixels = pixel;
    first->frame.width = first->frame.height = 1;
    first->frame.stride = 4;
    pool.send(*first);
    FrameSlot* second = pool.freeSlot(first);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first) << "the first is with the output";
    output_.release();
    drain();
    EXPECT_EQ(pool.freeSlot(second), second);
    EXPECT_EQ(pool.freeSlot(first), first);
}

TEST_F(CaptureStreamTest, FramesInFlightNeverExceedTheQueueDepth) {
    Xvfb server(1024, 768);
    ASSERT_TRUE(server.ok());
    useServer(server);
    XPainter painter(server.display());
    const std::uint32_t window = painter.fill(0, 0, 1024, 768, kRed);
    // Connected before any other thread runs: libXau's connection set-up is not thread-safe.
    XPainter animation(server.display());
    std::atomic<bool> animating{true};
    std::thread animator([&] {
        for (std::uint32_t step = 0; animating; ++step) animation.recolour(window, step & 0xff);
    });

    constexpr int kDepth = 2;
    // The output's queue is busy from the start, so that the frames wait on it: the first and
    // one more may wait while the screen keeps changing, no more. The marker goes behind them.
    std::binary_semaphore busy(0);
    queue_.async([&] { busy.acquire(); });
    auto stream =
        startStream(x11::rootDisplay(1024, 768), configured(512, 384, kDepth, true), output_);
    std::this_thread::sleep_for(1s);
    std::atomic<std::size_t> beforeMarker{0};
    queue_.async([&] { beforeMarker = output_.seen().size(); });
    busy.release();
    // Frames keep coming once the queue is free again.
    EXPECT_TRUE(output_.waitFor(kDepth + 3, anyFrame));
    animating = false;
    animator.join();
    stream.reset();

    EXPECT_EQ(beforeMarker, std::size_t(kDepth));
    for (const Seen& seen : output_.seen()) {
        EXPECT_EQ(seen.width, 512);
        EXPECT_EQ(seen.height, 384);
    }
}

// The stop is reported once, with what ended the stream: the server gone, or the monitor not
// where the display's bounds say any more, even when it changed before the stream started.
TEST_F(CaptureStreamTest, StopIsReportedOnceWithItsReason) {
    const struct Case {
        const char* what;
        std::function<void(Xvfb&, XPainter&)> change;
        bool beforeTheStart = false;
        StopReason reason = StopReason::displayChanged;
    } cases[] = {
        {"server gone", [](Xvfb& server, XPainter&) { server.kill(); }, false,
         StopReason::sourceLost},
        {"monitor moved", [](Xvfb&, XPainter& painter) { painter.setMonitor(100, 50, 800, 600); }},
        {"monitor resized", [](Xvfb&, XPainter& painter) { painter.setMonitor(0, 0, 640, 480); }},
        {"monitors off", [](Xvfb&, XPainter& painter) { painter.switchOffMonitors(800, 600); }},
        {"monitor moved before the start",
         [](Xvfb&, XPainter& painter) { painter.setMonitor(100, 50, 800, 600); }, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        RecordingOutput output;
        Xvfb server(1024, 768);
        ASSERT_TRUE(server.ok());
        useServer(server);
        XPainter painter(server.display());
        const auto monitor = showMonitor(painter, 0, 0, 800, 600);
        ASSERT_TRUE(monitor);
        if (test.beforeTheStart) test.change(server, painter);

        auto stream = startStream(*monitor, configured(800, 600, 3, true), output);
        if (!test.beforeTheStart) {
            ASSERT_TRUE(output.waitFor(0, anyFrame));
            test.change(server, painter);
        }
        for (int i = 0; i < 100 && output.stops().empty(); ++i) std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(200ms);
        stream.reset();
        EXPECT_EQ(output.stops(), std::vector<StopReason>{test.reason});
    }
}

TEST_F(CaptureStreamTest, StartFailsWithoutWhatTheCaptureNeeds) {
    const struct Case {
        const char* what;
        std::vector<std::string> server;  // extra Xvfb arguments
        StreamConfiguration configuration = configured(640, 480, 3, true);
        bool addsOutput = true;
        bool noDisplay = false;
    } cases[] = {
        {"no output", {}, configured(640, 480, 3, true), false},
        {"no width", {}, configured(0, 480, 3, true)},
        {"too tall", {}, configured(640, kLargestFrameSide + 1, 3, true)},
        {"no display", {}, configured(640, 480, 3, true), true, true},
        {"no XDamage", {"-extension", "DAMAGE"}},
        {"colour-mapped screen", {"-screen", "0", "640x480x8"}},
    };
    for (const Case& test : cases) {
        Xvfb server(640, 480, test.server);
        ASSERT_TRUE(server.ok()) << test.what;
        useServer(server);
        // Not a killed server's display: its number goes to the next server started, which may
        // be another test's.
        if (test.noDisplay) ::unsetenv("DISPLAY");
        auto stream = makeThreadedStream<x11::CaptureLoop>(x11::rootDisplay(640, 480),
                                                           test.configuration, output_);
        if (test.addsOutput) {
            ASSERT_TRUE(stream->addOutput(output_, queue_));
        }
        EXPECT_FALSE(startAndWait(*stream)) << test.what;
    }
    EXPECT_TRUE(output_.seen().empty());
    EXPECT_TRUE(output_.stops().empty());

    // One output per stream.
    auto stream = makeThreadedStream<x11::CaptureLoop>(x11::rootDisplay(640, 480),
                                                       configured(640, 480, 3, true), output_);
    EXPECT_TRUE(stream->addOutput(output_, queue_));
    EXPECT_FALSE(stream->addOutput(output_, queue_));
}

// Without MIT-SHM the pixels come in the reply; scaled or not, the frames show the same.
class WithoutSharedMemoryTest : public CaptureStreamTest,
                                public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(WithoutSharedMemoryTest, FramesShowTheScreen) {
    const auto [width, height] = GetParam();
    Xvfb server(640, 480, {"-extension", "MIT-SHM"});
    ASSERT_TRUE(server.ok());
    useServer(server);
    XPainter painter(server.display());
    painter.fill(100, 100, 100, 100, kRed);
    output_.probeX = 150 * width / 640;
    output_.probeY = 150 * height / 480;
    auto stream =
        startStream(x11::rootDisplay(640, 480), configured(width, height, 3, true), output_);
    const auto frame = output_.waitFor(0, anyFrame);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, width);
    EXPECT_EQ(frame->height, height);
    EXPECT_EQ(frame->probe, kRed);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WithoutSharedMemoryTest,
                         ::testing::Values(std::pair{640, 480}, std::pair{320, 240}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" +
                                    std::to_string(info.param.second);
                         });

TEST(DisplaysTest, MonitorsFallBackToTheRootWindowWhenNoneIsOn) {
    Xvfb server(1440, 900);
    ASSERT_TRUE(server.ok());
    ::setenv("DISPLAY", server.display().c_str(), 1);
    XPainter painter(server.display());  // a client all along, so that the server never resets
    {
        const auto monitors = x11::listMonitors(x11::Connection());
        ASSERT_EQ(monitors.size(), 1u);
        EXPECT_NE(monitors[0].id, x11::kRootDisplay) << "a RandR monitor, by name";
        EXPECT_EQ(monitors[0].width, 1440);
        EXPECT_EQ(monitors[0].height, 900);
        EXPECT_EQ(monitors[0].bounds, (Rect{0, 0, 1440, 900}));
        EXPECT_TRUE(monitors[0].main);
    }
    ASSERT_TRUE(painter.switchOffMonitors(800, 600));
    const auto monitors = x11::listMonitors(x11::Connection());
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].id, x11::kRootDisplay);
    EXPECT_EQ(monitors[0].bounds, (Rect{0, 0, 800, 600}));
    EXPECT_TRUE(monitors[0].main);
}

TEST(DisplaysTest, MainDisplayIsThePrimaryElseTheOneAtTheOrigin) {
    const auto monitor = [](DisplayId id, double x, bool primary) {
        return Display{id, 100, 100, {x, 0, 100, 100}, primary};
    };
    const struct Case {
        std::vector<Display> displays;
        std::optional<DisplayId> main;
    } cases[] = {
        {{monitor(7, 0, false), monitor(8, 100, true)}, 8},
        {{monitor(7, 100, false), monitor(8, 0, false)}, 8},
        {{monitor(7, 100, false)}, std::nullopt},
        {{}, std::nullopt},
    };
    for (Case test : cases) {
        x11::flagMainDisplay(test.displays);
        std::optional<DisplayId> flagged;
        for (const Display& display : test.displays)
            if (display.main) {
                EXPECT_FALSE(flagged) << "two main displays";
                flagged = display.id;
            }
        EXPECT_EQ(flagged, test.main);
    }
}

}  // namespace
}  // namespace quillfen::testing
