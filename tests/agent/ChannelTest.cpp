#include <gtest/gtest.h>

#include <thread>

#include "agent/Capture/Capture.h"
#include "agent/Capture/Channel/Messages.h"
#include "tests/sim/SimPlatform.h"
#include "tests/support/MemorySink.h"
#include "tests/support/Packets.h"

namespace quillfen {
namespace {

using testing::Framing;
using testing::MemorySink;
using testing::parsePackets;
using testing::readPackets;

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

class ChannelTest : public ::testing::Test {
protected:
    sim::SimPlatform platform;
    MemorySink sink;
    Capture capture{platform, sink};
};

TEST_F(ChannelTest, StreamStoppedErrorIsExactlyItsFiftyOneBytes) {
    capture.channel.message(errorMessage(kStreamStoppedText));
    std::vector<std::uint8_t> expected = {0x00, 0x00, 0x00, 0x2F, 0x01};
    const auto json = bytesOf(R"({"error":"Screen sharing stopped on the Mac."})");
    expected.insert(expected.end(), json.begin(), json.end());
    EXPECT_EQ(sink.bytes(), expected);
    EXPECT_EQ(expected.size(), 51u);
}

TEST_F(ChannelTest, StartFailureCarriesTheApostropheAsUtf8) {
    capture.channel.message(errorMessage(kStartFailureText));
    const auto bytes = sink.bytes();
    ASSERT_GE(bytes.size(), 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 5),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 88, 0x01}));
    const std::string text(bytes.begin() + 5, bytes.end());
    EXPECT_EQ(text.size(), 87u);
    EXPECT_NE(text.find("Quillfen\xE2\x80\x99s"), std::string::npos);
    EXPECT_EQ(text.find("\\u"), std::string::npos);
}

TEST_F(ChannelTest, MessageTextsAreTheCataloguedOnes) {
    EXPECT_EQ(kPermissionErrorText.size(), 62u);
    EXPECT_EQ(kStartFailureText.size(), 75u);
    EXPECT_EQ(kStreamStoppedText.size(), 34u);
    capture.channel.message(sizeMessage(1280, 800));
    const auto packets = parsePackets(sink.bytes());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].json(), (nlohmann::json{{"width", 1280}, {"height", 800}}));
    EXPECT_EQ(packets[0].text().find(' '), std::string::npos);
}

TEST_F(ChannelTest, PayloadLimitIsFourMebibytesInclusive) {
    std::vector<std::uint8_t> payload(kMaxPayloadSize, 0xAB);
    capture.packet(kFramePacket, payload);
    const auto bytes = sink.bytes();
    ASSERT_EQ(bytes.size(), kMaxPayloadSize + 5);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 5),
              (std::vector<std::uint8_t>{0x00, 0x40, 0x00, 0x01, 0x02}));

    sink.clear();
    payload.push_back(0xCD);
    capture.packet(kFramePacket, payload);
    EXPECT_TRUE(sink.bytes().empty());
    EXPECT_EQ(sink.writes(), 1);  // the oversized packet never reached the sink
}

TEST_F(ChannelTest, EmptyPayloadIsFiveBytes) {
    capture.packet(kFramePacket, {});
    EXPECT_EQ(sink.bytes(), (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x01, 0x02}));
}

TEST_F(ChannelTest, MessageThatCannotBeSerialisedSendsNothing) {
    capture.channel.message({{"error", "\xFF\xFE not UTF-8"}});
    EXPECT_TRUE(sink.bytes().empty());
    EXPECT_EQ(sink.writes(), 0);
}

TEST_F(ChannelTest, PacketAfterAFailedWriteStartsWithItsOwnLength) {
    sink.failNextWrite();
    capture.channel.message(errorMessage(kStreamStoppedText));
    const std::size_t leftOver = sink.bytes().size();
    capture.channel.message(errorMessage(kPermissionErrorText));
    const auto bytes = sink.bytes();
    const std::vector<std::uint8_t> second(bytes.begin() + leftOver, bytes.end());
    const auto packets = parsePackets(second);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].json()["error"], kPermissionErrorText);
    EXPECT_EQ(second.size(), 5 + packets[0].payload.size());
}

// The reader the tests and the fuzzer judge the channel with: a header is judged as soon as its
// bytes are there, and nothing after a fault is read.
TEST(StrictPacketReaderTest, TellsWholePartialAndMalformedStreams) {
    using Bytes = std::vector<std::uint8_t>;
    const Bytes message = {0x00, 0x00, 0x00, 0x03, 0x01, '{', '}'};
    auto after = [&message](Bytes tail) {
        Bytes bytes = message;
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        Framing framing;
        std::size_t packets;
    };
    const Case cases[] = {
        {"nothing", {}, Framing::whole, 0},
        {"one message", message, Framing::whole, 1},
        {"an empty frame packet", {0x00, 0x00, 0x00, 0x01, 0x02}, Framing::whole, 1},
        {"a payload cut short", after({0x00, 0x00, 0x00, 0x02, 0x02}), Framing::partial, 1},
        {"a length cut short", after({0x00, 0x00, 0x00}), Framing::partial, 1},
        {"the largest length, nothing after it", {0x00, 0x40, 0x00, 0x01}, Framing::partial, 0},
        {"a length of 0", after({0x00, 0x00, 0x00, 0x00, 0x01}), Framing::malformed, 1},
        {"a length over the limit", {0x00, 0x40, 0x00, 0x02}, Framing::malformed, 0},
        {"the type 0", {0x00, 0x00, 0x00, 0x01, 0x00}, Framing::malformed, 0},
        {"the type 3, then a message",
         {0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x03, 0x01, '{', '}'},
         Framing::malformed,
         0},
    };
    for (const Case& c : cases) {
        const auto stream = readPackets(c.bytes);
        EXPECT_EQ(stream.framing, c.framing) << c.name;
        EXPECT_EQ(stream.packets.size(), c.packets) << c.name;
    }
}

TEST_F(ChannelTest, PacketsFromTwoThreadsStayWhole) {
    constexpr int kPerThread = 200;
    auto send = [this](std::uint8_t fill, std::size_t size) {
        const std::vector<std::uint8_t> payload(size, fill);
        for (int i = 0; i < kPerThread; ++i) capture.packet(kFramePacket, payload);
    };
    std::thread first(send, 0x11, 70000);
    std::thread second(send, 0x22, 3);
    first.join();
    second.join();

    const auto packets = parsePackets(sink.bytes());
    ASSERT_EQ(packets.size(), 2u * kPerThread);
    for (const auto& packet : packets) {
        const std::size_t expectedSize = packet.payload.front() == 0x11 ? 70000 : 3;
        ASSERT_EQ(packet.payload.size(), expectedSize);
        ASSERT_EQ(std::count(packet.payload.begin(), packet.payload.end(), packet.payload.front()),
                  static_cast<long>(expectedSize));
    }
}

}  // namespace
}  // namespace quillfen
