// A program that a test or a benchmark runs in a child process, the agent most often: each of its
// standard descriptors a pipe held here, /dev/null or closed. Killed and reaped when dropped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Packets.h"

namespace quillfen::testing {

// The built agent, next to the test executables.
std::string agentPath();

// What one of the child's standard descriptors is when it starts.
enum class StandardStream {
    pipe,       // a pipe whose other end is held here
    discarded,  // /dev/null
    closed,
};

struct StandardStreams {
    StandardStream input = StandardStream::pipe;
    StandardStream output = StandardStream::pipe;
    StandardStream error = StandardStream::pipe;
};

class Subprocess {
public:
    // Starts `program` (looked up on PATH when it has no slash) with `arguments`; `environment`
    // entries are set (an empty value unsets). pid() is -1 when it could not start.
    Subprocess(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {},
               StandardStreams streams = {});
    ~Subprocess();  // kills the child if it still runs
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    pid_t pid() const { return pid_; }

    // Writes to the child's standard input; false when the pipe is closed.
    bool send(const std::string& bytes);
    void closeInput();
    // Stops reading standard output for good, as a host that went away.
    void closeOutput();
    void signal(int signal);

    // Standard output's pipe (-1 without one), for a reader of its own that takes the place of
    // the reading below.
    int output() const { return output_; }
    // Waits up to `timeout` for the next whole packet on standard output.
    std::optional<Packet> nextPacket(std::chrono::milliseconds timeout);
    // Waits up to `timeout` for the next whole line on standard output; without its line feed.
    std::optional<std::string> nextLine(std::chrono::milliseconds timeout);
    // Reads standard output until the child closes it or `timeout` passes.
    std::string readAllOutput(std::chrono::milliseconds timeout);

    // Waits up to `timeout` for the child's end: its exit status, or 128 + the signal.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // What the child wrote on standard error, once it has ended.
    std::string errorOutput();
    // The child's peak resident memory in KiB, once it has ended.
    long peakMemoryKiB() const { return peakMemoryKiB_; }

private:
    using Clock = std::chrono::steady_clock;
    // Reads more of standard output, waiting until `deadline` at the most; false at its end or
    // once the deadline has passed.
    bool fill(Clock::time_point deadline);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    std::vector<std::uint8_t> pending_;  // standard output not yet taken
    std::optional<int> status_;
    long peakMemoryKiB_ = 0;
};

}  // namespace quillfen::testing
