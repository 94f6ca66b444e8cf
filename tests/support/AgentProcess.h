// The real agent in a child process, with its standard streams as pipes held by the test.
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

class AgentProcess {
public:
    // Starts `program` with `arguments`; `environment` entries are set (an empty value unsets).
    // The standard descriptors in `closed` (0, 1, 2) are closed in the child instead.
    AgentProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment = {},
                 const std::vector<int>& closed = {});
    ~AgentProcess();  // kills the child if it still runs
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Writes to the child's standard input; false when the pipe is closed.
    bool send(const std::string& bytes);
    void closeInput();
    // Stops reading standard output for good, as a host that went away.
    void closeOutput();
    void signal(int signal);

    // Waits up to `timeout` for the next whole packet on standard output.
    std::optional<Packet> nextPacket(std::chrono::milliseconds timeout);
    // Reads standard output until the child closes it or `timeout` passes.
    std::string readAllOutput(std::chrono::milliseconds timeout);
    // Waits up to `timeout` for the child's end: its exit status, or 128 + the signal.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // What the child wrote on standard error, once it has ended.
    std::string errorOutput();
    // The child's peak resident memory in KiB, once it has ended.
    long peakMemoryKiB() const { return peakMemoryKiB_; }

private:
    bool fill(std::chrono::milliseconds timeout);  // reads more of standard output

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    std::vector<std::uint8_t> pending_;  // standard output not yet split into packets
    std::optional<int> status_;
    long peakMemoryKiB_ = 0;
};

}  // namespace quillfen::testing
