#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <thread>

#include "agent/Capture/Capture.h"
#include "agent/Capture/Messages.h"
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
using Kind = Sample::StatusEntry::Kind;

struct Colour {
    std::uint8_t blue, green, red;
};

// A BGRA image of solid rectangles in a 2 x 2 grid, with `padding` bytes of junk after each row.
class TestImage {
public:
    TestImage(int width, int height, const std::array<Colour, 4>& quadrants, int padding = 0)
        : bytes_(std::size_t(width * 4 + padding) * height, 0xEE) {
        buffer_ = {bytes_.data(), width, height, width * 4 + padding};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Colour c = quadrants[(y >= height / 2) * 2 + (x >= width / 2)];
                std::uint8_t* pixel = &bytes_[std::size_t(y) * buffer_.stride + std::size_t(x) * 4];
                pixel[0] = c.blue, pixel[1] = c.green, pixel[2] = c.red, pixel[3] = 0xFF;
            }
    }
    const PixelBuffer& buffer() const { return buffer_; }

private:
    std::vector<std::uint8_t> bytes_;
    PixelBuffer buffer_;
};

// The same picture as the Y'CbCr 4:2:0 planes a stream configured for them delivers, made by the
// JPEG library's own conversion.
class PlanarImage {
public:
    explicit PlanarImage(const PixelBuffer& bgra) {
        const int width = bgra.width, height = bgra.height;
        const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
        const std::size_t lumaBytes = std::size_t(width) * height;
        const std::size_t chromaBytes = std::size_t(chromaWidth) * chromaHeight;
        bytes_.resize(lumaBytes + 2 * chromaBytes);
        unsigned char* planes[3] = {bytes_.data(), bytes_.data() + lumaBytes,
                                    bytes_.data() + lumaBytes + chromaBytes};
        int strides[3] = {width, chromaWidth, chromaWidth};
        tjhandle converter = tjInitCompress();
        EXPECT_EQ(tjEncodeYUVPlanes(converter, bgra.pixels, width, bgra.stride, height, TJPF_BGRA,
                                    planes, strides, TJSAMP_420, 0),
                  0);
        tjDestroy(converter);
        buffer_ = {planes[0], width,     height,     width, kPixelFormatYCbCr420,
                   planes[1], planes[2], chromaWidth};
    }
    const PixelBuffer& buffer() const { return buffer_; }

private:
    std::vector<std::uint8_t> bytes_;
    PixelBuffer buffer_;
};

Sample completeFrame(const PixelBuffer& image) {
    return {true, &image, Sample::Attachments::present, {Kind::integer, 0}};
}

// The colour as 0xRRGGBB.
std::uint32_t rgbOf(Colour c) {
    return std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
}

class FrameOutputTest : public ::testing::Test {
protected:
    std::vector<Packet> packets() const { return parsePackets(sink.bytes()); }

    sim::SimPlatform platform;
    MemorySink sink;
    Capture capture{platform, sink};
};

TEST_F(FrameOutputTest, OnlyACompleteScreenFrameBecomesAPacket) {
    const TestImage image(32, 16, {Colour{0, 0, 0}, {255, 255, 255}, {0, 0, 255}, {0, 255, 0}});
    const PixelBuffer* pixels = &image.buffer();
    using A = Sample::Attachments;
    struct Case {
        const char* name;
        Sample sample;
        OutputType type;
        std::size_t packets;
    };
    std::vector<Case> cases = {
        {"complete", {true, pixels, A::present, {Kind::integer, 0}}, OutputType::screen, 1},
        {"audio", {true, pixels, A::present, {Kind::integer, 0}}, OutputType::audio, 0},
        {"microphone", {true, pixels, A::present, {Kind::integer, 0}}, OutputType::microphone, 0},
        {"invalid", {false, pixels, A::present, {Kind::integer, 0}}, OutputType::screen, 0},
        {"no pixel buffer", {true, nullptr, A::present, {Kind::integer, 0}}, OutputType::screen, 0},
        {"no attachments", {true, pixels, A::missing, {Kind::integer, 0}}, OutputType::screen, 0},
        {"not dictionaries",
         {true, pixels, A::notDictionaries, {Kind::integer, 0}},
         OutputType::screen,
         0},
        {"empty attachments", {true, pixels, A::empty, {Kind::integer, 0}}, OutputType::screen, 0},
        {"no status", {true, pixels, A::present, {Kind::missing, 0}}, OutputType::screen, 0},
        {"status not integer",
         {true, pixels, A::present, {Kind::notInteger, 0}},
         OutputType::screen,
         0},
        {"unknown status", {true, pixels, A::present, {Kind::integer, 6}}, OutputType::screen, 0},
        {"negative status", {true, pixels, A::present, {Kind::integer, -1}}, OutputType::screen, 0},
    };
    for (std::int64_t status = 1; status <= 5;
         ++status)  // idle, blank, suspended, started, stopped
        cases.push_back({"dropped status",
                         {true, pixels, A::present, {Kind::integer, status}},
                         OutputType::screen,
                         0});

    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.name) + " " + std::to_string(test.sample.status.value));
        sink.clear();
        capture.didOutputSample(test.sample, test.type);
        const auto sent = packets();
        ASSERT_EQ(sent.size(), test.packets);
        if (test.packets == 1) {
            EXPECT_EQ(sent[0].type, kFramePacket);
            const auto decoded = decodeJpeg(sent[0].payload);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->width, 32);
            EXPECT_EQ(decoded->height, 16);
        }
    }
}

TEST_F(FrameOutputTest, PayloadIsTheJpegFileAloneAtTheFrameSize) {
    // Sizes in a row, growing and shrinking, so the encoder's reused buffer is exercised too.
    const std::array<std::pair<int, int>, 4> sizes = {{{64, 48}, {1280, 831}, {1280, 2}, {17, 9}}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        sink.clear();
        const TestImage image(width, height, {Colour{10, 20, 30}, {}, {}, {}});
        const PlanarImage planar(image.buffer());
        capture.didOutputSample(completeFrame(image.buffer()), OutputType::screen);
        capture.didOutputSample(completeFrame(planar.buffer()), OutputType::screen);
        const auto sent = packets();
        ASSERT_EQ(sent.size(), 2u);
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

TEST_F(FrameOutputTest, DecodedFrameShowsThePixelsWhereTheyWere) {
    const std::array<Colour, 4> quadrants = {Colour{0, 0, 255},       // red, top left
                                             Colour{0, 255, 0},       // green, top right
                                             Colour{255, 0, 0},       // blue, bottom left
                                             Colour{255, 255, 255}};  // white, bottom right
    const int width = 96, height = 64;
    const TestImage image(width, height, quadrants, /*padding=*/12);
    const PlanarImage planar(image.buffer());
    for (const PixelBuffer* buffer : {&image.buffer(), &planar.buffer()}) {
        SCOPED_TRACE(buffer->format == kPixelFormatBGRA ? "BGRA" : "Y'CbCr 4:2:0");
        sink.clear();
        capture.didOutputSample(completeFrame(*buffer), OutputType::screen);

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
}

TEST_F(FrameOutputTest, FrameThatCannotBeRenderedIsDroppedAndTheNextIsSent) {
    const TestImage good(40, 30, {Colour{1, 2, 3}, {}, {}, {}});
    const std::uint8_t* pixels = good.buffer().pixels;
    const PlanarImage planar(good.buffer());
    const auto planes = [&](int stride, int chromaStride, const std::uint8_t* cr) {
        const PixelBuffer& p = planar.buffer();
        return PixelBuffer{p.pixels, 40, 30, stride, p.format, p.cb, cr, chromaStride};
    };
    const std::uint8_t* cr = planar.buffer().cr;
    const std::vector<std::pair<const char*, PixelBuffer>> broken = {
        {"no pixels", {nullptr, 40, 30, 160}},
        {"stride shorter than a row", {pixels, 40, 30, 159}},
        {"negative stride", {pixels, 40, 30, -160}},
        {"no width", {pixels, 0, 30, 160}},
        {"no height", {pixels, 40, 0, 160}},
        {"row size overflows", {pixels, 0x40000000, 1, 16}},
        {"unknown pixel format", {pixels, 40, 30, 160, 0x79343230}},
        {"planes: luma stride shorter than a row", planes(39, 20, cr)},
        {"planes: chroma stride shorter than a row", planes(40, 19, cr)},
        {"planes: a chroma plane missing", planes(40, 20, nullptr)},
    };
    for (const auto& [name, buffer] : broken) {
        SCOPED_TRACE(name);
        sink.clear();
        const int writesBefore = sink.writes();
        capture.didOutputSample(completeFrame(buffer), OutputType::screen);
        EXPECT_EQ(sink.writes(), writesBefore);
        capture.didOutputSample(completeFrame(good.buffer()), OutputType::screen);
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
    platform.displays = std::vector<Display>{{7, 64, 40}};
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
                platform.stream->deliver(completeFrame(image.buffer()));
        });
    for (int i = 0; i < kMessages; ++i) capture.message(sizeMessage(i, i));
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
