// The CPU time the kernel keeps for a live process.
#pragma once

#include <sys/types.h>

namespace quillfen::bench {

// User and system time of all the process's threads (those that already ended included), to the
// nanosecond; 0 when the process is unknown.
double cpuMilliseconds(pid_t pid);

}  // namespace quillfen::bench
