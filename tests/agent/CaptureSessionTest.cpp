#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <future>

#include "agent/Capture/Capture.h"
#include "agent/Capture/Channel/Messages.h"
#include "agent/Capture/Stream/StreamSize.h"
#include "platform/portable/MainQueue.h"
#include "tests/sim/SimPlatform.h"
#include "tests/support/MemorySink.h"
#include "tests/support/Packets.h"

namespace quillfen {
namespace {

using testing::MemorySink;
using testing::Packet;
using testing::parsePackets;

const nlohmann::json kPermissionError = errorMessage(kPermissionErrorText);
const nlohmann::json kStartFailure = errorMessage(kStartFailureText);
const nlohmann::json kStreamStopped = errorMessage(kStreamStoppedText);

std::vector<nlohmann::json> messagesIn(const std::vector<Packet>& packets) {
    std::vector<nlohmann::json> messages;
    for (const Packet& packet : packets) {
        EXPECT_EQ(packet.type, kMessagePacket);
        messages.push_back(packet.json());
    }
    return messages;
}

const Command kLeftHeld = PointerCommand{0, 0, 1};

// The name of the thread that runs `queue`'s jobs.
std::string threadNameOf(SerialQueue& queue) {
    std::promise<std::string> name;
    queue.async([&name] {
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name.set_value(buffer);
    });
    return name.get_future().get();
}

// One agent on the simulation layer; set the platform's answers, then run begin.
struct Session {
    // Runs begin as the event loop would, up to its end or its next wait.
    void begin() {
        capture.begin();
        mainQueue().runUntilIdle();
    }
    std::vector<nlohmann::json> messages() const { return messagesIn(parsePackets(sink.bytes())); }

    sim::SimPlatform platform;
    MemorySink sink;
    Capture capture{platform, sink};
};

TEST(CaptureSessionTest, StartsTheStreamStepByStep) {
    Session session;
    session.platform.displays = std::vector<Display>{{7, 1440, 900, {-1440, 0, 1440, 900}, true}};
    EXPECT_TRUE(session.capture.injector.bounds().empty());
    session.begin();

    const sim::SimPlatform& platform = session.platform;
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"screenCaptureAllowed",
                                                        "inputControlAllowed", "shareableDisplays",
                                                        "createStream", "addOutput", "start"}));
    EXPECT_EQ(session.capture.injector.bounds(), (Rect{-1440, 0, 1440, 900}));

    ASSERT_TRUE(platform.configuration);
    const StreamConfiguration& configuration = *platform.configuration;
    EXPECT_EQ(configuration.width, 1280);
    EXPECT_EQ(configuration.height, 800);
    EXPECT_EQ(configuration.minimumFrameInterval, std::chrono::milliseconds(125));
    EXPECT_EQ(configuration.queueDepth, 3);
    EXPECT_TRUE(configuration.showsCursor);

    ASSERT_NE(platform.stream, nullptr);
    EXPECT_EQ(platform.stream->output, static_cast<StreamOutput*>(&session.capture.session));
    ASSERT_NE(platform.stream->queue, nullptr);
    EXPECT_EQ(threadNameOf(*platform.stream->queue), "com.quillfen.ca");  // as Linux cuts it

    EXPECT_EQ(session.messages(), (std::vector<nlohmann::json>{sizeMessage(1280, 800)}));
    EXPECT_EQ(platform.exitStatus, -1);
}

TEST(CaptureSessionTest, ChoosesTheMainDisplayElseTheFirst) {
    struct Case {
        std::vector<bool> main;  // of each display, in the platform's order
        std::size_t chosen;
    };
    const std::vector<Case> cases = {
        {{false, true}, 1},
        {{true, false}, 0},
        {{false, false, false}, 0},  // no main: the first
        {{false, true, true}, 1},    // the first main wins
    };
    for (const Case& test : cases) {
        Session session;
        std::vector<Display> displays;
        for (std::size_t i = 0; i < test.main.size(); ++i) {
            const auto width = std::int64_t(1000 + i);
            displays.push_back(
                {DisplayId(i + 1), width, 768, {100.0 * double(i), 0, 10, 10}, test.main[i]});
        }
        session.platform.displays = displays;
        session.begin();

        const Display& chosen = displays[test.chosen];
        ASSERT_TRUE(session.platform.streamDisplay);
        EXPECT_EQ(session.platform.streamDisplay->id, chosen.id);
        EXPECT_EQ(session.capture.injector.bounds(), chosen.bounds);
        EXPECT_EQ(session.platform.configuration->width, chosen.width);
        EXPECT_EQ(session.platform.exitStatus, -1);
    }
}

TEST(CaptureSessionTest, FrameSizeKeepsTheAspectWithinTheWidthLimit) {
    struct Case {
        std::int64_t displayWidth, displayHeight;
        int width, height;
    };
    const std::vector<Case> cases = {
        {1440, 900, 1280, 800},  {1512, 982, 1280, 831},
        {1024, 768, 1024, 768},  {1280, 1, 1280, 2},
        {1279, 3, 1279, 3},      {3840, 2160, 1280, 720},
        {5120, 1, 1280, 2},      {1, 1, 1, 2},
        {1281, 1000, 1280, 999},  // 999.2 truncated; nothing is rounded to even
    };
    for (const Case& test : cases) {
        Session session;
        session.platform.displays =
            std::vector<Display>{{7, test.displayWidth, test.displayHeight, {0, 0, 1, 1}, true}};
        session.begin();
        EXPECT_EQ(session.messages(),
                  (std::vector<nlohmann::json>{sizeMessage(test.width, test.height)}))
            << test.displayWidth << "x" << test.displayHeight;
        ASSERT_TRUE(session.platform.configuration);
        EXPECT_EQ(session.platform.configuration->width, test.width);
        EXPECT_EQ(session.platform.configuration->height, test.height);
    }
}

TEST(StreamSizeTest, DisplayWithoutWidthGivesTheSmallestHeightNotGarbage) {
    EXPECT_EQ(streamHeight(0, 900, streamWidth(0)), 2);
    EXPECT_EQ(streamHeight(1, INT64_MAX / 2, streamWidth(1)), INT_MAX);
}

TEST(CaptureSessionTest, MissingPermissionEndsBeforeAnyContentIsAskedFor) {
    struct Case {
        bool screen, control;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {false, true, {"screenCaptureAllowed"}},
        {false, false, {"screenCaptureAllowed"}},
        {true, false, {"screenCaptureAllowed", "inputControlAllowed"}},
    };
    for (const Case& test : cases) {
        Session session;
        session.platform.screenAllowed = test.screen;
        session.platform.controlAllowed = test.control;
        session.begin();
        EXPECT_EQ(session.platform.calls, test.calls);  // no content, nothing requested
        EXPECT_EQ(session.messages(), (std::vector<nlohmann::json>{kPermissionError}));
        EXPECT_EQ(session.platform.exitStatus, 2);
        EXPECT_TRUE(session.capture.injector.bounds().empty());
    }
}

TEST(CaptureSessionTest, EveryStartFailureSendsOneMessageAndExitsWithTwo) {
    struct Case {
        const char* name;
        std::function<void(sim::SimPlatform&)> arrange;
        bool sizeSent;
        bool boundsSet;
        std::string lastCall;
    };
    const std::vector<Case> cases = {
        {"content error", [](auto& p) { p.displays.reset(); }, false, false, "shareableDisplays"},
        {"no display", [](auto& p) { p.displays = std::vector<Display>{}; }, false, false,
         "shareableDisplays"},
        {"output refused", [](auto& p) { p.addOutputFails = true; }, false, true, "addOutput"},
        {"start failed", [](auto& p) { p.startFails = true; }, true, true, "start"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Session session;
        test.arrange(session.platform);
        session.begin();

        std::vector<nlohmann::json> expected;
        if (test.sizeSent) expected.push_back(sizeMessage(1280, 800));
        expected.push_back(kStartFailure);
        EXPECT_EQ(session.messages(), expected);
        EXPECT_EQ(session.platform.exitStatus, 2);
        EXPECT_EQ(session.platform.calls.back(), test.lastCall);
        EXPECT_EQ(session.capture.injector.bounds().empty(), !test.boundsSet);
    }
}

TEST(CaptureSessionTest, MainThreadServesOtherJobsWhileBeginWaits) {
    Session session;
    session.platform.holdCompletions = true;
    std::vector<std::string> served;
    const auto serve = [&](const std::string& name) {
        mainQueue().post([&served, name] { served.push_back(name); });
        mainQueue().runUntilIdle();
    };

    session.begin();
    EXPECT_EQ(session.platform.calls.back(), "shareableDisplays");
    serve("while content is gathered");
    EXPECT_EQ(served, std::vector<std::string>{"while content is gathered"});
    EXPECT_TRUE(session.sink.bytes().empty());

    session.platform.completePending();  // the content arrives from another thread
    mainQueue().runUntilIdle();
    EXPECT_EQ(session.platform.calls.back(), "start");
    EXPECT_EQ(session.messages(), (std::vector<nlohmann::json>{sizeMessage(1280, 800)}));
    EXPECT_FALSE(session.capture.injector.bounds().empty());
    serve("while the capture starts");
    EXPECT_EQ(served.size(), 2u);

    session.platform.completePending();
    mainQueue().runUntilIdle();
    EXPECT_EQ(session.messages().size(), 1u);
    EXPECT_EQ(session.platform.exitStatus, -1);
}

TEST(CaptureSessionTest, StopNotificationReportsThenReleasesHeldButtonsAndExitsWithTwo) {
    Session session;
    session.begin();
    ASSERT_NE(session.platform.stream, nullptr);
    session.capture.input(kLeftHeld);
    session.platform.posted.clear();

    session.platform.stream->stop(StopReason::displayChanged);
    EXPECT_EQ(session.messages(),
              (std::vector<nlohmann::json>{sizeMessage(1280, 800), kStreamStopped}));
    EXPECT_EQ(session.platform.exitStatus, -1);  // the end is the main thread's
    mainQueue().runUntilIdle();
    EXPECT_EQ(session.platform.exitStatus, 2);
    EXPECT_EQ(session.platform.describePosted(),
              std::vector<std::string>{"pointer(10,20,held=none,changed=left)"});
}

}  // namespace
}  // namespace quillfen
