// The CPU time the kernel keeps for a live process, and for a process with its descendants.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quillfen::bench {

// User and system time of all the process's threads (those that already ended included), to the
// nanosecond; 0 when the process is unknown.
double cpuMilliseconds(pid_t pid);

// The process's children alive now, as the kernel lists them for each of its threads.
std::vector<pid_t> childrenOf(pid_t pid);

// The process's program name as the kernel keeps it (at most 15 bytes); empty when it is gone.
std::string programName(pid_t pid);

// The CPU time of the process and of every descendant alive now; descendants that already ended
// are not counted.
double treeCpuMilliseconds(pid_t pid);

}  // namespace quillfen::bench
