#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "agent/Capture/Capture.h"
#include "agent/Capture/Channel/Messages.h"
#include "platform/portable/MainQueue.h"
#include "tests/sim/SimPlatform.h"
#include "tests/support/DecodedFrame.h"
#include "tests/support/MemorySink.h"
#include "tests/support/Packets.h"

namespace quillfen {
namespace {

using testing::decodeJpeg;
using testing::MemorySink;
using testing::Packet;
using testing::parsePackets;

struct Colour {
    std::uint8_t blue, green, red;
};

// A BGRA image of solid rectangles in a 2 x 2 grid, with `padding` bytes of junk after each row.
class TestImage {
public:
    TestImage(int width, int height, const std::array<Colour, 4>& quadrants, int padding = 0)
        : bytes_(std::size_t(width * 4 + padding) * height, 0xEE) {
        frame_ = {bytes_.data(), width, height, width * 4 + padding, Bands().set()};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Colour c = quadrants[(y >= height / 2) * 2 + (x >= width / 2)];
                std::uint8_t* pixel = &bytes_[std::size_t(y) * frame_.stride + std::size_t(x) * 4];
                pixel[0] = c.blue, pixel[1] = c.green, pixel[2] = c.red, pixel[3] = 0xFF;
            }
    }
    const Frame& frame() const { return frame_; }

private:
    std::vector<std::uint8_t> bytes_;
    Frame frame_;
};

// The colour as 0xRRGGBB.
std::uint32_t rgbOf(Colour c) {
    return std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
}

class FramePacketTest : public ::testing::Test {
protected:
    std::vector<Packet> packets() const { return parsePackets(sink.bytes()); }

    sim::SimPlatform platform;
    MemorySink sink;
    Capture capture{platform, sink};
};

TEST_F(FramePacketTest, AFrameBecomesAPacket) {
    const TestImage image(32, 16, {Colour{0, 0, 0}, {255, 255, 255}, {0, 0, 255}, {0, 255, 0}});
    capture.session.didOutputFrame(image.frame());
    const auto sent = packets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, kFramePacket);
    const auto decoded = decodeJpeg(sent[0].payload);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 32);
    EXPECT_EQ(decoded->height, 16);
}

TEST_F(FramePacketTest, PayloadIsTheJpegFileAloneAtTheFrameSize) {
    // Sizes in a row, growing and shrinking, so the encoder's reused buffer is exercised too.
    const std::array<std::pair<int, int>, 4> sizes = {{{64, 48}, {1280, 831}, {1280, 2}, {17, 9}}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        sink.clear();
        const TestImage image(width, height, {Colour{10, 20, 30}, {}, {}, {}});
        capture.session.didOutputFrame(image.frame());
        const auto sent = packets();
        ASSERT_EQ(sent.size(), 1u);
        for (const Packet& packet : sent) {
            const std::vector<std::uint8_t>& jpeg = packet.payload;
            ASSERT_GE(jpeg.size(), 4u);
            EXPECT_EQ(jpeg[0], 0xFF);  // start of image ...
            EXPECT_EQ(jpeg[1], 0xD8);
            EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);  // ... and end of image, nothing around them
            EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
            const auto decoded = decodeJpeg(jpeg);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->width, width);
            EXPECT_EQ(decoded->height, height);
        }
    }
}

TEST_F(FramePacketTest, DecodedFrameShowsThePixelsWhereTheyWere) {
    const std::array<Colour, 4> quadrants = {Colour{0, 0, 255},       // red, top left
                                             Colour{0, 255, 0},       // green, top right
                                             Colour{255, 0, 0},       // blue, bottom left
                                             Colour{255, 255, 255}};  // white, bottom right
    const int width = 96, height = 64;
    const TestImage image(width, height, quadrants, /*padding=*/12);
    capture.session.didOutputFrame(image.frame());

    const auto sent = packets();
    ASSERT_EQ(sent.size(), 1u);
    const auto decoded = decodeJpeg(sent[0].payload);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width, width);
    ASSERT_EQ(decoded->height, height);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        const int x0 = (quadrant % 2) * width / 2, y0 = (quadrant / 2) * height / 2;
        // The middle of each block, clear of the chroma blur at the borders. JPEG at quality
        // 65 with 4:2:0 chroma keeps flat areas this close.
        for (int y = y0 + 8; y < y0 + height / 2 - 8; ++y)
            for (int x = x0 + 8; x < x0 + width / 2 - 8; ++x) {
                const auto got = decoded->at(x, y);
                ASSERT_TRUE(decoded->looksLike(x, y, rgbOf(quadrants[quadrant]), 16))
                    << "at " << x << "," << y << ": " << got.red << " " << got.green << " "
                    << got.blue;
            }
    }
}

TEST_F(FramePacketTest, FrameThatCannotBeRenderedIsDroppedAndTheNextIsSent) {
    const TestImage good(40, 30, {Colour{1, 2, 3}, {}, {}, {}});
    const std::uint8_t* pixels = good.frame().pixels;
    const Bands all = Bands().set();
    const std::vector<std::pair<const char*, Frame>> broken = {
        {"no pixels", {nullptr, 40, 30, 160, all}},
        {"stride shorter than a row", {pixels, 40, 30, 159, all}},
        {"negative stride", {pixels, 40, 30, -160, all}},
        {"no width", {pixels, 0, 30, 160, all}},
        {"no height", {pixels, 40, 0, 160, all}},
        {"row size overflows", {pixels, 0x40000000, 1, 16, all}},
    };
    for (const auto& [name, frame] : broken) {
        SCOPED_TRACE(name);
        sink.clear();
        const int writesBefore = sink.writes();
        capture.session.didOutputFrame(frame);
        EXPECT_EQ(sink.writes(), writesBefore);
        capture.session.didOutputFrame(good.frame());
        const auto sent = packets();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(decodeJpeg(sent[0].payload).value().width, 40);
        EXPECT_EQ(sink.writes(), writesBefore + 1);
    }
}

// Frames encoded on the capture queue and messages written from the main thread share the channel;
// under ThreadSanitizer this also shows the encoder is touched by the capture queue alone.
TEST(FrameChannelTest, FramesFromTheCaptureQueueAndMessagesNeverInterleave) {
    sim::SimPlatform platform;
    platform.displays = std::vector<Display>{{7, 64, 40, {0, 0, 64, 40}, true}};
    MemorySink sink;
    Capture capture{platform, sink};
    capture.begin();
    mainQueue().runUntilIdle();
    ASSERT_NE(platform.stream, nullptr);

    constexpr int kDeliverers = 3, kFramesEach = 8, kMessages = 40;
    const TestImage image(64, 40, {Colour{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {9, 9, 9}});
    std::vector<std::thread> deliverers;
    deliverers.reserve(kDeliverers);
    for (int i = 0; i < kDeliverers; ++i)
        deliverers.emplace_back([&] {
            for (int frame = 0; frame < kFramesEach; ++frame)
                platform.stream->deliver(image.frame());
        });
    for (int i = 0; i < kMessages; ++i) capture.channel.message(sizeMessage(i, i));
    for (std::thread& thread : deliverers) thread.join();

    const auto bytes = sink.bytes();
    const auto sent = parsePackets(bytes);
    ASSERT_EQ(sent.size(), 1u + kDeliverers * kFramesEach + kMessages);
    EXPECT_EQ(sent[0].json(), sizeMessage(64, 40));
    std::size_t total = 5 + sent[0].payload.size(), frames = 0;
    int nextMessage = 0;
    for (std::size_t i = 1; i < sent.size(); ++i) {
        const Packet& packet = sent[i];
        total += 5 + packet.payload.size();
        if (packet.type == kFramePacket) {
            ++frames;
            EXPECT_EQ(decodeJpeg(packet.payload).value().width, 64);
        } else {
            ASSERT_EQ(packet.type, kMessagePacket);
            EXPECT_EQ(packet.json(), sizeMessage(nextMessage, nextMessage));  // in order, whole
            ++nextMessage;
        }
    }
    EXPECT_EQ(total, bytes.size());  // no stray bytes between or after packets
    EXPECT_EQ(frames, std::size_t(kDeliverers * kFramesEach));
    EXPECT_EQ(nextMessage, kMessages);
}

}  // namespace
}  // namespace quillfen
