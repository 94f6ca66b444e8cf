#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "agent/Capture/Capture.h"
#include "agent/Capture/Channel/Messages.h"
#include "agent/Capture/Commands/CommandReader.h"
#include "agent/Capture/Input/KeyStroke.h"
#include "platform/portable/MainQueue.h"
#include "platform/portable/Process.h"
#include "tests/sim/SimPlatform.h"
#include "tests/support/MemorySink.h"

namespace quillfen {
namespace {

using Strings = std::vector<std::string>;

std::string scroll(int delta) {
    return R"({"type":"scroll","delta":)" + std::to_string(delta) + "}";
}

// A scroll command padded with spaces inside the object to exactly `size` bytes.
std::string paddedScroll(int delta, std::size_t size) {
    std::string command = scroll(delta);
    command.insert(command.size() - 1, size - command.size(), ' ');
    return command;
}

// A scroll command whose padding ends in one byte that is not UTF-8, `size` bytes before repair.
std::string scrollWithBadByte(int delta, std::size_t size) {
    std::string command = scroll(delta);
    command.insert(command.size() - 1, ",\"p\":\"\xFF\"");
    command.insert(command.size() - 3, size - command.size(), 'p');
    return command;
}

class CommandReaderTest : public ::testing::Test {
protected:
    CommandReaderTest() { startRun(); }

    // A run ends for good: each read gets an agent of its own.
    void startRun() {
        capture.emplace(platform, sink);
        capture->injector.setBounds({0, 0, 1440, 900});
        platform.posted.clear();
        platform.exitStatus = -1;
    }

    // Runs the reader on a thread of its own, as the agent does, while `write` feeds the pipe from
    // another and the main queue runs what the reader hands over.
    void read(const std::function<void(int fd)>& write, int flags = 0) {
        if (platform.exitStatus != -1) startRun();
        int fds[2];
        if (::pipe2(fds, flags) != 0) ADD_FAILURE() << "pipe";
        std::thread reader([&] { readCommands(fds[0], *capture); });
        std::thread writer([&] {
            write(fds[1]);
            ::close(fds[1]);
        });
        runUntilExit();
        writer.join();
        reader.join();
        ::close(fds[0]);
        EXPECT_EQ(platform.exitStatus, 0);
        EXPECT_FALSE(platform.postedAfterExit);  // everything read applies before the exit
        EXPECT_TRUE(sink.bytes().empty());       // never an answer
    }
    // Runs the main queue, as the agent's loop does, until the end of input has ended the run.
    void runUntilExit() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (platform.exitStatus == -1 && std::chrono::steady_clock::now() < deadline)
            mainQueue().runUntilIdle(std::chrono::milliseconds(10));
    }
    void read(const std::string& input) {
        read([&](int fd) { writeAll(fd, input.data(), input.size()); });
    }

    Strings described() const { return platform.describePosted(); }

    sim::SimPlatform platform;
    testing::MemorySink sink;
    std::optional<Capture> capture;
};

TEST_F(CommandReaderTest, OnlyWholeObjectsWithinTheLimitAreApplied) {
    struct Case {
        std::string name;
        std::string input;
        Strings applied;
    };
    const std::vector<Case> cases = {
        {"exactly 1024 bytes, then 1025",
         paddedScroll(1, 1024) + "\n" + paddedScroll(2, 1025) + "\n" + scroll(3) + "\n",
         {"scroll(1)", "scroll(3)"}},
        {"CR LF", scroll(1) + "\r\n" + paddedScroll(2, 1024) + "\r\n", {"scroll(1)", "scroll(2)"}},
        {"last line without a line feed", scroll(1) + "\n" + scroll(2), {"scroll(1)", "scroll(2)"}},
        {"white space around the object", " \t" + scroll(1) + " \t\r\n", {"scroll(1)"}},
        {"not one object",
         scroll(1) + scroll(2) + "\n\n[" + scroll(3) + "]\n42\n\"text\"\nnull\n" + scroll(4) +
             " x\n" + scroll(5) + " // note\n/**/" + scroll(6) +
             "\n{\"type\":\"scroll\",\"delta\":NaN}\n{\"type\":\"scroll\",\n" + scroll(7) + "\n",
         {"scroll(7)"}},
        {"ill-formed UTF-8 is repaired, then counted",
         scrollWithBadByte(1, 40) + "\n" + scrollWithBadByte(2, 1022) + "\n" +
             scrollWithBadByte(3, 1023) + "\n" + scroll(4) + "\n",
         {"scroll(1)", "scroll(2)", "scroll(4)"}},
        {"NUL bytes",
         std::string("\0", 1) + scroll(1) + "\n" + scroll(2) + std::string("\0", 1) +
             "\n{\"type\":\"scroll\",\"delta\":3,\"p\":\"" + std::string("\0", 1) + "\"}\n" +
             scroll(4) + "\n",
         {"scroll(4)"}},
        {"deep nesting",
         std::string(1024, '[') + "\n" + std::string(1000, '{') + "\n" +
             [] {
                 std::string nested = "1";
                 for (int i = 0; i < 150; ++i) nested = "{\"a\":" + nested + "}";
                 return nested;
             }() +
             "\n" + scroll(1) + "\n",
         {"scroll(1)"}},
    };
    for (const auto& [name, input, applied] : cases) {
        read(input);
        EXPECT_EQ(described(), applied) << name;
    }
}

TEST_F(CommandReaderTest, EveryCommandAppliesOnItsOwnInLineOrder) {
    std::string input;
    Strings expected;
    for (int i = 0; i < 200; ++i) {
        input += R"({"type":"pointer","x":)" + std::to_string(i % 2) +
                 R"(,"y":0,"buttons":0})"
                 "\n";
        expected.push_back(i % 2 ? "pointer(1439,0,held=none,changed=none)"
                                 : "pointer(0,0,held=none,changed=none)");
    }
    input += "[]\n";
    read(input);
    EXPECT_EQ(described(), expected);  // none merged, none dropped
}

TEST_F(CommandReaderTest, LinesCutBetweenReadsApplyWholeAndInOrder) {
    std::string input;
    Strings expected;
    for (int i = 0; i < 40; ++i) {
        input += scroll(i) + "\r\n" + "{\"type\":\"key\",\"key\":" + std::to_string(0xC0 + i) +
                 ",\"p\":\"\xC3\xA9\"}\n";  // a character cut between reads too
        expected.push_back("scroll(" + std::to_string(i) + ")");
        expected.push_back(sim::describe(keyStrokeOf(0xC0 + i).value()));
    }
    // Pieces that end anywhere in a line, each read apart from the next.
    read([&](int fd) {
        for (std::size_t at = 0; at < input.size(); at += 7) {
            writeAll(fd, input.data() + at, std::min<std::size_t>(7, input.size() - at));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    EXPECT_EQ(described(), expected);
}

// Another ending runs as soon as the command that is applying returns, not after those that
// were handed over with it.
TEST_F(CommandReaderTest, AnEndingWhileCommandsApplyComesBeforeTheRest) {
    const std::vector<std::function<void(Capture&)>> endings = {
        [](Capture& capture) { capture.ending.hostGone(); },
        [](Capture& capture) { capture.ending.fail(kStreamStoppedText); },
    };
    for (const auto& end : endings) {
        startRun();
        std::size_t beforeExit = 0;
        platform.afterEvent = [&] {
            if (platform.posted.size() == 10) end(*capture);
            if (platform.exitStatus != -1 && beforeExit == 0)
                beforeExit = platform.posted.size() - 1;
        };
        std::string input;
        for (int i = 0; i < 100; ++i) input += scroll(1) + "\n";
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        writeAll(fds[1], input.data(), input.size());
        ::close(fds[1]);
        std::thread([&] { readCommands(fds[0], *capture); }).join();  // all handed over
        ::close(fds[0]);
        mainQueue().runUntilIdle();
        platform.afterEvent = nullptr;
        EXPECT_NE(platform.exitStatus, -1);
        EXPECT_EQ(beforeExit, 10u);  // a real exit leaves the other 90 unapplied
        startRun();
    }
}

TEST_F(CommandReaderTest, ClosingInputWhileHoldingLeftReleasesItAtThePointerThenExits) {
    read(R"({"type":"pointer","x":0.5,"y":0.5,"buttons":1})"
         "\n");
    EXPECT_EQ(described(), (Strings{"pointer(719.5,449.5,held=left,changed=left)",
                                    "pointer(10,20,held=none,changed=left)"}));
    EXPECT_EQ(capture->injector.buttons(), 0);

    read("");  // nothing held: the end posts nothing
    EXPECT_EQ(described(), Strings{});
}

TEST_F(CommandReaderTest, AReadFailureEndsInputLikeItsEnd) {
    capture->input(PointerCommand{0, 0, 2});
    platform.posted.clear();
    std::thread reader([&] { readCommands(-1, *capture); });
    reader.join();
    mainQueue().runUntilIdle();
    EXPECT_EQ(described(), Strings{"pointer(10,20,held=none,changed=right)"});
    EXPECT_EQ(platform.exitStatus, 0);
}

TEST_F(CommandReaderTest, NonBlockingInputWaitsForMoreInsteadOfEnding) {
    read(
        [](int fd) {
            const std::string first = scroll(1) + "\n", second = scroll(2) + "\n";
            writeAll(fd, first.data(), first.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nothing to read now
            writeAll(fd, second.data(), second.size());
        },
        O_NONBLOCK);
    EXPECT_EQ(described(), (Strings{"scroll(1)", "scroll(2)"}));
}

TEST_F(CommandReaderTest, ReaderStopsReadingWhileTheBacklogIsFullAndLosesNothing) {
    // Far more than the pipe, the reader's buffer and the backlog hold together.
    constexpr int kLines = 30000;
    std::string input;
    for (int i = 0; i < kLines; ++i) input += scroll(i % 201 - 100) + "\n";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::atomic<bool> allWritten = false;
    std::thread writer([&] {
        writeAll(fds[1], input.data(), input.size());
        allWritten = true;
        ::close(fds[1]);
    });
    std::thread reader([&] { readCommands(fds[0], *capture); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(allWritten);  // the host's writes wait while the main thread does not apply

    platform.posted.reserve(kLines);
    runUntilExit();
    writer.join();
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(platform.exitStatus, 0);
    ASSERT_EQ(platform.posted.size(), std::size_t{kLines});
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(std::get<ScrollEvent>(platform.posted[i]).delta, i % 201 - 100) << i;
}

TEST_F(CommandReaderTest, GoodLinesAfterGarbageAreStillApplied) {
    // 50 MB of one line, written while the reader reads.
    read([](int fd) {
        const std::string chunk(1 << 20, '{');
        for (int i = 0; i < 50; ++i) writeAll(fd, chunk.data(), chunk.size());
        const std::string tail = "\n" + scroll(1) + "\n";
        writeAll(fd, tail.data(), tail.size());
    });
    EXPECT_EQ(described(), Strings{"scroll(1)"});

    std::mt19937 random(20240517);
    std::string noise(1 << 20, '\0');
    for (char& byte : noise) byte = static_cast<char>(random() & 0xFF);
    read(noise + "\n" + scroll(2) + "\n");
    EXPECT_EQ(described(), Strings{"scroll(2)"});
}

}  // namespace
}  // namespace quillfen
