// The X11 capture stream in this process, against a private X server: what it hands its output,
// how many frames it lets out at once, and how it starts and stops.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "platform/portable/SerialQueue.h"
#include "platform/x11/CaptureStream.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Displays.h"
#include "tests/support/XPainter.h"
#include "tests/support/Xvfb.h"

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRed = 0xff0000;

struct Seen {
    std::int64_t status = -1;
    bool hasImage = false;
    int width = 0, height = 0;
    std::uint32_t probe = 0;  // the pixel at the output's probe point, as 0xRRGGBB
};

// Records what the stream hands over; can hold the first sample until released.
class RecordingOutput final : public StreamOutput, public StreamDelegate {
public:
    void didOutputSample(const Sample& sample, OutputType type) override {
        EXPECT_EQ(type, OutputType::screen);
        EXPECT_TRUE(sample.valid);
        EXPECT_EQ(sample.attachments, Sample::Attachments::present);
        Seen seen;
        seen.status = sample.status.value;
        if (sample.image) {
            const PixelBuffer& image = *sample.image;
            seen.hasImage = true;
            seen.width = image.width;
            seen.height = image.height;
            const std::uint8_t* pixel =
                image.pixels + std::size_t(probeY) * image.stride + std::size_t(probeX) * 4;
            seen.probe = std::uint32_t(pixel[2]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[0];
        }
        std::unique_lock lock(mutex_);
        seen_.push_back(seen);
        changed_.notify_all();
        changed_.wait(lock, [&] { return !holding_; });
    }
    void streamDidStop() override { ++stops; }

    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    // Waits until some sample from the `from`-th on satisfies `wanted`; returns it.
    template <typename Predicate>
    std::optional<Seen> waitFor(std::size_t from, Predicate wanted,
                                std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        std::optional<Seen> found;
        changed_.wait_for(lock, timeout, [&] {
            for (std::size_t i = from; i < seen_.size(); ++i)
                if (wanted(seen_[i])) return found.emplace(seen_[i]), true;
            return false;
        });
        return found;
    }
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    int probeX = 0, probeY = 0;
    std::atomic<int> stops{0};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
    bool holding_ = false;
};

bool complete(const Seen& seen) {
    return seen.status == 0 && seen.hasImage;
}
bool idle(const Seen& seen) {
    return seen.status == 1 && !seen.hasImage;
}

StreamConfiguration configured(int width, int height, int depth, bool showsCursor) {
    StreamConfiguration result;
    result.width = width;
    result.height = height;
    result.minimumFrameInterval = {1, 50};
    result.queueDepth = depth;
    result.showsCursor = showsCursor;
    result.pixelFormat = kPixelFormatBGRA;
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
    SerialQueue queue_{"test.capture"};
    RecordingOutput output_;
};

TEST_F(CaptureStreamTest, CompleteFramesShowTheMonitorAndIdleSamplesTheRest) {
    Xvfb server(1440, 900);
    ASSERT_TRUE(server.ok());
    useServer(server);
    XPainter painter(server.display());
    ASSERT_TRUE(painter.setMonitor(100, 50, 1024, 768));
    const auto monitors = x11::listMonitors(x11::Connection());
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].bounds, (Rect{100, 50, 1024, 768}));

    // The probe looks at the monitor's (250, 250): the screen's (350, 300).
    output_.probeX = output_.probeY = 250;
    auto stream =
        x11::createCaptureStream(monitors[0].display, configured(1024, 768, 3, false), output_);
    ASSERT_TRUE(stream->addOutput(output_, OutputType::screen, queue_));
    ASSERT_TRUE(startAndWait(*stream));
    const auto first = output_.waitFor(0, complete);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 1024);
    EXPECT_EQ(first->height, 768);
    EXPECT_EQ(first->probe, 0u) << "the root window is black";

    // Drawing beside the monitor, and a pointer that is not drawn, change nothing in the picture.
    std::size_t from = output_.seen().size();
    painter.fill(1200, 840, 200, 50, kRed);
    EXPECT_TRUE(output_.waitFor(from, idle));
    painter.movePointer(600, 400);
    EXPECT_TRUE(output_.waitFor(from + 1, idle));
    EXPECT_FALSE(output_.waitFor(from, complete, 500ms));

    // Drawing on the monitor does, at the monitor's coordinates.
    from = output_.seen().size();
    painter.fill(300, 250, 100, 100, kRed);
    const auto drawn = output_.waitFor(from, complete);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->probe, kRed);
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
    output_.hold();
    auto stream = x11::createCaptureStream({x11::kRootDisplay, 1024, 768},
                                           configured(512, 384, kDepth, true), output_);
    ASSERT_TRUE(stream->addOutput(output_, OutputType::screen, queue_));
    ASSERT_TRUE(startAndWait(*stream));
    ASSERT_TRUE(output_.waitFor(0, complete));
    // The first frame is held by the output while the screen keeps changing: a second frame may
    // wait on the queue, no more. The marker goes behind whatever waits.
    std::this_thread::sleep_for(1s);
    std::atomic<std::size_t> beforeMarker{0};
    queue_.async([&] { beforeMarker = output_.seen().size(); });
    output_.release();
    // Frames keep coming once the output is free again.
    EXPECT_TRUE(output_.waitFor(kDepth + 3, complete));
    animating = false;
    animator.join();
    stream.reset();

    EXPECT_EQ(beforeMarker, std::size_t(kDepth));
    for (const Seen& seen : output_.seen()) {
        EXPECT_TRUE(complete(seen));
        EXPECT_EQ(seen.width, 512);
        EXPECT_EQ(seen.height, 384);
    }
}

TEST_F(CaptureStreamTest, ServerGoneIsReportedOnce) {
    Xvfb server(640, 480);
    ASSERT_TRUE(server.ok());
    useServer(server);
    auto stream = x11::createCaptureStream({x11::kRootDisplay, 640, 480},
                                           configured(640, 480, 3, true), output_);
    ASSERT_TRUE(stream->addOutput(output_, OutputType::screen, queue_));
    ASSERT_TRUE(startAndWait(*stream));
    ASSERT_TRUE(output_.waitFor(0, complete));
    server.kill();
    for (int i = 0; i < 100 && output_.stops == 0; ++i) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(output_.stops, 1);
    stream.reset();
    EXPECT_EQ(output_.stops, 1);
}

TEST_F(CaptureStreamTest, StartFailsWithoutWhatTheCaptureNeeds) {
    StreamConfiguration wrongFormat = configured(640, 480, 3, true);
    wrongFormat.pixelFormat = 0;
    const struct Case {
        const char* what;
        std::vector<std::string> server;  // extra Xvfb arguments
        StreamConfiguration configuration = configured(640, 480, 3, true);
        bool addsOutput = true;
        bool serverGone = false;
    } cases[] = {
        {"no output", {}, configured(640, 480, 3, true), false},
        {"not BGRA", {}, wrongFormat},
        {"no width", {}, configured(0, 480, 3, true)},
        {"no server", {}, configured(640, 480, 3, true), true, true},
        {"no XDamage", {"-extension", "DAMAGE"}},
        {"colour-mapped screen", {"-screen", "0", "640x480x8"}},
    };
    for (const Case& test : cases) {
        Xvfb server(640, 480, test.server);
        ASSERT_TRUE(server.ok()) << test.what;
        useServer(server);
        if (test.serverGone) server.kill();
        auto stream =
            x11::createCaptureStream({x11::kRootDisplay, 640, 480}, test.configuration, output_);
        if (test.addsOutput) {
            ASSERT_TRUE(stream->addOutput(output_, OutputType::screen, queue_));
        }
        EXPECT_FALSE(startAndWait(*stream)) << test.what;
    }
    EXPECT_TRUE(output_.seen().empty());
    EXPECT_EQ(output_.stops, 0);

    auto stream = x11::createCaptureStream({x11::kRootDisplay, 640, 480},
                                           configured(640, 480, 3, true), output_);
    EXPECT_FALSE(stream->addOutput(output_, OutputType::audio, queue_));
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
    auto stream = x11::createCaptureStream({x11::kRootDisplay, 640, 480},
                                           configured(width, height, 3, true), output_);
    ASSERT_TRUE(stream->addOutput(output_, OutputType::screen, queue_));
    ASSERT_TRUE(startAndWait(*stream));
    const auto frame = output_.waitFor(0, complete);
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
        EXPECT_NE(monitors[0].display.id, x11::kRootDisplay) << "a RandR monitor, by name";
        EXPECT_EQ(monitors[0].display.width, 1440);
        EXPECT_EQ(monitors[0].display.height, 900);
        EXPECT_EQ(x11::mainDisplayOf(monitors), monitors[0].display.id);
    }
    ASSERT_TRUE(painter.switchOffMonitors(800, 600));
    const auto monitors = x11::listMonitors(x11::Connection());
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].display.id, x11::kRootDisplay);
    EXPECT_EQ(monitors[0].bounds, (Rect{0, 0, 800, 600}));
}

TEST(DisplaysTest, MainDisplayIsThePrimaryElseTheOneAtTheOrigin) {
    const auto monitor = [](DisplayId id, double x, bool primary) {
        return x11::Monitor{{id, 100, 100}, {x, 0, 100, 100}, primary};
    };
    EXPECT_EQ(x11::mainDisplayOf({monitor(7, 0, false), monitor(8, 100, true)}), 8u);
    EXPECT_EQ(x11::mainDisplayOf({monitor(7, 100, false), monitor(8, 0, false)}), 8u);
    EXPECT_EQ(x11::mainDisplayOf({monitor(7, 100, false)}), 0u);
}

}  // namespace
}  // namespace quillfen::testing
