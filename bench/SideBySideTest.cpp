// The side-by-side runner's own measuring: the split of a bare JPEG stream, the reading and
// checking of each program's output with its frame stamps, the change-to-frame matching, the
// viewer page's report, and the screens' table.
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/FrameReader.h"
#include "bench/FrameStamp.h"
#include "bench/Measurement.h"
#include "bench/Report.h"
#include "bench/Screens.h"
#include "bench/ViewerPage.h"

namespace quillfen::bench {
namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
constexpr int kWidth = 1280, kHeight = 720;

// A noisy 1280x720 frame of a 1920x1080 screen with `number` stamped as the screen paints it.
std::vector<std::uint8_t> stampedFrame(std::uint16_t number, int width = kWidth,
                                       int height = kHeight) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    std::uint32_t noise = 99;
    for (auto& byte : pixels) byte = std::uint8_t((noise = noise * 1664525u + 1013904223u) >> 24);
    const int cell = FrameStamp::kCell * width / kScreenWidth;
    for (int row = 0; row < 2; ++row)
        for (int bit = 0; bit < FrameStamp::kBits; ++bit)
            for (int y = row * cell; y < (row + 1) * cell; ++y)
                for (int x = bit * cell; x < (bit + 1) * cell; ++x)
                    for (int c = 0; c < 3; ++c)
                        pixels[(std::size_t(y) * width + x) * 4 + c] =
                            FrameStamp::white(number, row, bit) ? 255 : 0;
    return pixels;
}

std::vector<std::uint8_t> jpeg(const std::vector<std::uint8_t>& bgra, int width, int height) {
    tjhandle compressor = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(compressor, bgra.data(), width, width * 4, height, TJPF_BGRA, &out, &size,
                TJSAMP_420, 65, 0);
    std::vector<std::uint8_t> bytes(out, out + size);
    tjFree(out);
    tjDestroy(compressor);
    return bytes;
}

std::vector<std::uint8_t> packet(std::uint8_t type, const std::vector<std::uint8_t>& payload) {
    const auto length = std::uint32_t(payload.size() + 1);
    std::vector<std::uint8_t> bytes = {std::uint8_t(length >> 24), std::uint8_t(length >> 16),
                                       std::uint8_t(length >> 8), std::uint8_t(length), type};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

std::vector<std::uint8_t> text(const std::string& json) {
    return {json.begin(), json.end()};
}

// Everything a reader made of `stream`, fed through a pipe in odd-sized pieces.
struct Read {
    std::vector<Frame> frames;
    StreamFaults faults;
};
Read readAll(const std::vector<std::uint8_t>& stream, FrameReader::Format format) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    Read result;
    {
        FrameReader reader(fds[0], ::getpid(), format, kWidth, kHeight, kScreenWidth,
                           kScreenHeight);
        for (std::size_t at = 0; at < stream.size(); at += 7777)
            EXPECT_GT(::write(fds[1], stream.data() + at,
                              std::min<std::size_t>(7777, stream.size() - at)),
                      0);
        ::close(fds[1]);
        reader.finish();
        result = {reader.frames(), reader.faults()};
    }
    ::close(fds[0]);
    return result;
}

std::vector<std::optional<std::uint16_t>> stamps(const std::vector<Frame>& frames) {
    std::vector<std::optional<std::uint16_t>> numbers;
    numbers.reserve(frames.size());
    for (const Frame& frame : frames) numbers.push_back(frame.stamp);
    return numbers;
}

TEST(JpegStream, FindsEachImageWholeAndWaitsForTheRest) {
    const auto image = jpeg(stampedFrame(7, 320, 180), 320, 180);
    for (std::size_t cut = 0; cut < image.size(); ++cut)
        ASSERT_EQ(jpegLength({image.data(), cut}), 0u) << "cut at " << cut;
    auto two = image;
    two.insert(two.end(), image.begin(), image.end());
    EXPECT_EQ(jpegLength(two), image.size());
    EXPECT_EQ(jpegLength(std::vector<std::uint8_t>{0x00, 0xD8, 0xFF}), std::nullopt);
}

TEST(FrameReader, ReadsStampsOfTheAgentsPacketsAndOfBareJpegs) {
    const std::vector<std::uint16_t> numbers = {0, 1, 0x8001, 12345, 0xFFFF};
    std::vector<std::uint8_t> packets = packet(1, text(R"({"height":720,"width":1280})"));
    std::vector<std::uint8_t> jpegs;
    for (std::uint16_t number : numbers) {
        const auto image = jpeg(stampedFrame(number), kWidth, kHeight);
        const auto framed = packet(2, image);
        packets.insert(packets.end(), framed.begin(), framed.end());
        jpegs.insert(jpegs.end(), image.begin(), image.end());
    }
    const std::vector<std::optional<std::uint16_t>> expected(numbers.begin(), numbers.end());
    for (const auto& [stream, format] : {std::pair{packets, FrameReader::Format::packets},
                                         std::pair{jpegs, FrameReader::Format::jpegs}}) {
        const Read read = readAll(stream, format);
        EXPECT_EQ(stamps(read.frames), expected);
        EXPECT_TRUE(read.faults.clean(format == FrameReader::Format::packets));
    }
}

TEST(FrameReader, CountsWhatTheChannelMustNotCarry) {
    const auto good = jpeg(stampedFrame(3), kWidth, kHeight);
    auto corrupt = good;
    corrupt.resize(corrupt.size() / 2);
    corrupt.insert(corrupt.end(), {0xFF, 0xD9});
    const auto size = packet(1, text(R"({"width":1280,"height":720})"));
    const auto cat = [](const std::vector<std::vector<std::uint8_t>>& parts) {
        std::vector<std::uint8_t> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stream;
        int badPackets, badJpegs, frames;
        bool sizeMessage;
    };
    const Case cases[] = {
        {"frame before the size message", cat({packet(2, good), size}), 2, 0, 0, false},
        {"a second message", cat({size, packet(2, good), size}), 1, 0, 1, true},
        {"truncated image data", cat({size, packet(2, corrupt), packet(2, good)}), 0, 1, 1, true},
        {"frame of another size", cat({size, packet(2, jpeg(stampedFrame(1, 640, 360), 640, 360))}),
         0, 1, 0, true},
        {"unknown type ends the reading", cat({size, packet(3, good), packet(2, good)}), 1, 0, 0,
         true},
    };
    for (const Case& c : cases) {
        const Read read = readAll(c.stream, FrameReader::Format::packets);
        EXPECT_EQ(read.faults.badPackets, c.badPackets) << c.name;
        EXPECT_EQ(read.faults.badJpegs, c.badJpegs) << c.name;
        EXPECT_EQ(int(read.frames.size()), c.frames) << c.name;
        EXPECT_EQ(read.faults.sizeMessage, c.sizeMessage) << c.name;
    }
}

TEST(ChangeToFrame, TakesTheFirstLaterFrameThatShowsTheChangeOrANewerOne) {
    const Clock::time_point zero;
    const auto at = [&](int ms) { return zero + std::chrono::milliseconds(ms); };
    const std::vector<Frame> frames = {
        {at(5), 1, 9},              // before the change of 9
        {at(12), 1, 8},             // after it, but older
        {at(15), 1, std::nullopt},  // unreadable
        {at(30), 1, 10},            // newer: shows 9 too
        {at(40), 1, 1},             // past the wrap at 16 bits
    };
    const Latencies latencies =
        changeToFrame({{9, at(10)}, {10, at(20)}, {65535, at(35)}, {11, at(45)}}, frames);
    EXPECT_EQ(latencies.missed, 1);       // nothing shows 11
    EXPECT_DOUBLE_EQ(latencies.p50, 10);  // of 20, 10 and 5
    EXPECT_DOUBLE_EQ(latencies.p95, 20);
}

TEST(ViewerReport, CountsBinaryMessagesAndNoVncUpdateRequestsAndRefusesWhatItDoesNotKnow) {
    struct Case {
        const char* line;
        bool known;
        std::uint64_t bytes;
        long messages, requests, closed, errors;
    };
    const Case cases[] = {
        {"r 1234", true, 1234, 1, 0, 0, 0},
        {"r 0", true, 0, 1, 0, 0, 0},
        {"s 10 3", true, 0, 0, 1, 0, 0},  // a framebuffer update request
        {"s 6 4", true, 0, 0, 0, 0, 0},   // a key
        {"c", true, 0, 0, 0, 1, 0},
        {"e Cannot read properties of null", true, 0, 0, 0, 0, 1},
        {"", false, 0, 0, 0, 0, 0},
        {"r", false, 0, 0, 0, 0, 0},
        {"r -5", false, 0, 0, 0, 0, 0},
        {"r 12x", false, 0, 0, 0, 0, 0},
        {"r 1 2", false, 0, 0, 0, 0, 0},
        {"r 99999999999999999999999", false, 0, 0, 0, 0, 0},
        {"s 10", false, 0, 0, 0, 0, 0},
        {"s 10 three", false, 0, 0, 0, 0, 0},
        {"cc", false, 0, 0, 0, 0, 0},
        {"x 1", false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ViewerTally tally;
        EXPECT_EQ(countViewerLine(c.line, tally), c.known) << c.line;
        EXPECT_EQ(tally.receivedBytes, c.bytes) << c.line;
        EXPECT_EQ(tally.receivedMessages, c.messages) << c.line;
        EXPECT_EQ(tally.updateRequests, c.requests) << c.line;
        EXPECT_EQ(tally.closedSockets, c.closed) << c.line;
        EXPECT_EQ(tally.pageErrors, c.errors) << c.line;
    }
}

TEST(ScrollingTerminal, EveryLineFitsOnOneRowOfTheTerminal) {
    for (int number = 0; number < 100000; number += 7)
        ASSERT_LT(logLine(number).size(), 80u) << logLine(number);
}

// A run on the typing screen alone: `bytes` and `captureMs` over 10 characters and 5 frames.
ScreensRun typingRun(std::uint64_t bytes, double captureMs, bool ran = true) {
    ScreensRun run;
    run.ran = ran;
    run.screens[typing] = {.events = 10,
                           .seconds = 10,
                           .used = {.bytes = bytes, .frames = 5, .captureCpuMs = captureMs},
                           .ran = true};
    return run;
}

// The table row that starts with `label`.
std::string row(const std::string& table, const std::string& label) {
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("| " + label)) return line;
    return "";
}

TEST(ScreensTable, MediansPerEventAndPerFrameOfTheRunsThatRan) {
    ScreensComparison comparison;
    comparison.product = {typingRun(40'000, 30), typingRun(20'000, 10), typingRun(60'000, 20),
                          typingRun(1'000'000, 1000, false)};
    comparison.x11vnc = {typingRun(6'000, 100)};
    comparison.ffmpeg = {typingRun(12'000'000, 1200)};
    comparison.notes = "notes\n";
    const std::string table = screensTable(comparison);
    // Medians 40 KB and 20 ms over 10 characters and 5 frames.
    EXPECT_EQ(row(table, "bytes to the viewer per character (KB)"),
              "| bytes to the viewer per character (KB) | 4.00 | 0.60 | 1200 | 6.67 | 0.003 |");
    EXPECT_EQ(row(table, "bytes per frame (KB)"),
              "| bytes per frame (KB) | 8.00 | 1.20 | 2400 | 6.67 | 0.003 |");
    EXPECT_EQ(row(table, "capture CPU per character (ms)"),
              "| capture CPU per character (ms): agent, x11vnc, ffmpeg | 2.00 | 10.0 | 120 | 0.20 "
              "| 0.017 |");
    // ffmpeg has no relay; a screen no run measured shows zeros.
    EXPECT_EQ(row(table, "relay CPU per character (ms)"),
              "| relay CPU per character (ms): host, websockify | 0 | 0 | - | - | - |");
    EXPECT_EQ(row(table, "bytes to the viewer per line (KB)"),
              "| bytes to the viewer per line (KB) | 0 | 0 | 0 | - | - |");
    EXPECT_TRUE(table.ends_with("\nnotes\n"));
}

TEST(ReplaceSection, ReplacesOnlyTheNamedSection) {
    const std::string path = ::testing::TempDir() + "side-by-side-readme.md";
    std::ofstream(path) << "a\n<!-- results -->\nold\n<!-- /results -->\nb\n<!-- screens -->\nold\n"
                           "<!-- /screens -->\n";
    EXPECT_TRUE(replaceSection(path, "new\n", "screens"));
    EXPECT_FALSE(replaceSection(path, "new\n", "missing"));
    std::ifstream in(path);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content,
              "a\n<!-- results -->\nold\n<!-- /results -->\nb\n<!-- screens -->\nnew\n"
              "<!-- /screens -->\n");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace quillfen::bench
