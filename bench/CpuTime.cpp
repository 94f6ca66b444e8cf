#include "bench/CpuTime.h"

#include <time.h>

namespace quillfen::bench {

double cpuMilliseconds(pid_t pid) {
    clockid_t clock;
    timespec now{};
    if (pid <= 0 || ::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &now) != 0)
        return 0;
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

}  // namespace quillfen::bench
