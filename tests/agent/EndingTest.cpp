// How a streaming run ends: the channel's last packets, the host going away, and held input.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "agent/Capture/Capture.h"
#include "agent/Capture/Channel/Messages.h"
#include "platform/portable/MainQueue.h"
#include "tests/sim/SimPlatform.h"
#include "tests/support/MemorySink.h"
#include "tests/support/Packets.h"

namespace quillfen {
namespace {

using testing::MemorySink;
using testing::parsePackets;

const Command kLeftHeld = PointerCommand{0, 0, 1};

class EndingTest : public ::testing::Test {
protected:
    EndingTest() { capture.injector.setBounds({0, 0, 1440, 900}); }

    void sendFrame(std::size_t size) {
        const std::vector<std::uint8_t> payload(size, 0xAB);
        capture.packet(kFramePacket, payload);
    }
    std::size_t packetBytes() const {
        std::size_t total = 0;
        for (const auto& packet : parsePackets(sink.bytes())) total += 5 + packet.payload.size();
        return total;
    }

    sim::SimPlatform platform;
    MemorySink sink;
    Capture capture{platform, sink};
};

TEST_F(EndingTest, PacketInFlightGoesOutWholeAndNoneStartsAfterTheEnd) {
    sink.stopReading();  // a slow host
    std::thread writer([&] { sendFrame(300000); });
    sink.awaitWrites(1);
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sink.resume();
    });
    capture.ending.finish();
    EXPECT_EQ(platform.exitStatus, 0);
    const auto atExit = sink.bytes();
    writer.join();
    reader.join();

    sendFrame(10);
    capture.channel.message(errorMessage(kStreamStoppedText));
    capture.ending.fail(kStreamStoppedText);
    EXPECT_EQ(sink.bytes(), atExit);  // nothing after the end began
    ASSERT_EQ(parsePackets(atExit).size(), 1u);
    EXPECT_EQ(packetBytes(), atExit.size());  // the frame whole, nothing cut short
}

TEST_F(EndingTest, HostThatDoesNotReadCannotHoldTheEnd) {
    sink.stopReading();
    std::thread writer([&] { sendFrame(1000); });
    sink.awaitWrites(1);
    capture.ending.finish();  // returns after the grace, the write still blocked
    EXPECT_EQ(platform.exitStatus, 0);
    sink.resume();
    writer.join();
}

TEST_F(EndingTest, ErrorMessageIsTheLastPacket) {
    sendFrame(100);
    capture.input(kLeftHeld);
    platform.posted.clear();
    std::thread([&] { capture.ending.fail(kStreamStoppedText); }).join();
    sendFrame(100);
    capture.channel.message(sizeMessage(1280, 800));
    capture.ending.fail(kStartFailureText);

    const auto packets = parsePackets(sink.bytes());
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1].json(), errorMessage(kStreamStoppedText));
    EXPECT_EQ(packetBytes(), sink.bytes().size());

    mainQueue().runUntilIdle();  // the end runs on the main thread, the button released first
    EXPECT_EQ(platform.describePosted(),
              std::vector<std::string>{"pointer(10,20,held=none,changed=left)"});
    EXPECT_EQ(platform.exitStatus, 2);
}

TEST_F(EndingTest, HostGoneEndsTheRunAheadOfWaitingCommandsWithInputReleased) {
    capture.input(kLeftHeld);
    mainQueue().post([&] { capture.input(ScrollCommand{5}); });
    sink.goAway();
    std::thread([&] { sendFrame(100); }).join();  // a frame finds nobody reading
    sendFrame(100);

    mainQueue().runUntilIdle();
    EXPECT_EQ(platform.exitStatus, 0);
    // The release comes first; a real exit leaves the waiting scroll unapplied.
    EXPECT_EQ(platform.describePosted(),
              (std::vector<std::string>{"pointer(0,0,held=left,changed=left)",
                                        "pointer(10,20,held=none,changed=left)", "scroll(5)"}));
    EXPECT_EQ(sink.writes(), 1);  // no packet started after the first failed
}

TEST(EndingOrderTest, TheFirstEndingAloneDecidesTheStatus) {
    using Step = std::function<void(Capture&)>;
    const Step finish = [](Capture& capture) { capture.ending.finish(); };
    const Step hostGone = [](Capture& capture) { capture.ending.hostGone(); };
    const Step fail = [](Capture& capture) {
        std::thread([&] { capture.ending.fail(kStreamStoppedText); }).join();
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int status;
        std::size_t packets;  // the error message, when the failure came first
    };
    const std::vector<Case> cases = {
        {"failure, then the end of input", {fail, finish}, 2, 1},
        {"the end of input, then a failure", {finish, fail}, 0, 0},
        {"the host gone, then a failure", {hostGone, fail, finish}, 0, 0},
        {"a failure, then the host gone", {fail, hostGone}, 2, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        sim::SimPlatform platform;
        MemorySink sink;
        Capture capture{platform, sink};
        for (const Step& step : test.steps) step(capture);
        mainQueue().runUntilIdle();
        EXPECT_EQ(platform.exitStatus, test.status);
        EXPECT_EQ(parsePackets(sink.bytes()).size(), test.packets);
    }
}

}  // namespace
}  // namespace quillfen
