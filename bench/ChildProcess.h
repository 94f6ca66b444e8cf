// A program the benchmark runs and watches: standard input and output as pipes held here (or
// /dev/null), standard error thrown away; ended (SIGTERM, then SIGKILL) and reaped when dropped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace quillfen::bench {

class ChildProcess {
public:
    struct Pipes {
        bool input = false;
        bool output = false;
    };

    // `command` is the program, found on PATH, and its arguments. Check ok().
    ChildProcess(const std::vector<std::string>& command, Pipes pipes);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool ok() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    int input() const { return input_; }    // -1 without a pipe
    int output() const { return output_; }  // -1 without a pipe

    bool send(const std::string& line);  // the line and a line feed
    void closeInput();
    void signal(int signal);
    // True once the process has ended within `timeout`; it is reaped then.
    bool wait(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

// What the kernel keeps for a live process: its CPU time, user and system, of all its threads
// (those that already ended included), to the nanosecond; its peak resident memory.
double cpuMilliseconds(pid_t pid);
long peakResidentKb(pid_t pid);

}  // namespace quillfen::bench
