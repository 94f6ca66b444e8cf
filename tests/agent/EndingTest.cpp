// How a streaming run ends: the channel's last packets, the host going away, and held input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "agent/Capture/Capture.h"
#include "agent/Capture/Messages.h"
#include "platform/portable/MainQueue.h"
#include "tests/sim/SimPlatform.h"
#include "tests/support/MemorySink.h"
#include "tests/support/Packets.h"

namespace quillfen {
namespace {

using testing::MemorySink;
using testing::parsePackets;

const nlohmann::json kLeftHeld = {{"type", "pointer"}, {"x", 0}, {"y", 0}, {"buttons", 1}};

class EndingTest : public ::testing::Test {
protected:
    EndingTest() { capture.bounds = {0, 0, 1440, 900}; }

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
    capture.finish();
    EXPECT_EQ(platform.exitStatus, 0);
    const auto atExit = sink.bytes();
    writer.join();
    reader.join();

    sendFrame(10);
    capture.message(errorMessage(kStreamStoppedText));
    capture.fail(kStreamStoppedText);
    EXPECT_EQ(sink.bytes(), atExit);  // nothing after the end began
    ASSERT_EQ(parsePackets(atExit).size(), 1u);
    EXPECT_EQ(packetBytes(), atExit.size());  // the frame whole, nothing cut short
}

TEST_F(EndingTest, HostThatDoesNotReadCannotHoldTheEnd) {
    sink.stopReading();
    std::thread writer([&] { sendFrame(1000); });
    sink.awaitWrites(1);
    capture.finish();  // returns after the grace, the write still blocked
    EXPECT_EQ(platform.exitStatus, 0);
    sink.resume();
    writer.join();
}

TEST_F(EndingTest, ErrorMessageIsTheLastPacket) {
    sendFrame(100);
    capture.buttons = 1;
    std::thread([&] { capture.fail(kStreamStoppedText); }).join();
    sendFrame(100);
    capture.message(sizeMessage(1280, 800));
    capture.fail(kStartFailureText);

    const auto packets = parsePackets(sink.bytes());
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1].json(), errorMessage(kStreamStoppedText));
    EXPECT_EQ(packetBytes(), sink.bytes().size());

    mainQueue().runUntilIdle();  // the end runs on the main thread, the button released first
    EXPECT_EQ(platform.describePosted(), std::vector<std::string>{"leftUp(10,20,left)"});
    EXPECT_EQ(platform.exitStatus, 2);
}

TEST_F(EndingTest, HostGoneEndsTheRunAheadOfWaitingCommandsWithInputReleased) {
    capture.input(kLeftHeld);
    mainQueue().post([&] { capture.input({{"type", "scroll"}, {"delta", 5}}); });
    sink.goAway();
    std::thread([&] { sendFrame(100); }).join();  // a frame finds nobody reading
    sendFrame(100);

    mainQueue().runUntilIdle();
    EXPECT_EQ(platform.exitStatus, 0);
    // The release comes first; a real exit leaves the waiting scroll unapplied.
    EXPECT_EQ(platform.describePosted(),
              (std::vector<std::string>{"leftDown(0,0,left)", "leftDragged(0,0,left)",
                                        "leftUp(10,20,left)", "scroll(5)"}));
    EXPECT_EQ(sink.writes(), 1);  // no packet started after the first failed
}

}  // namespace
}  // namespace quillfen
