#include "bench/CpuTime.h"

#include <dirent.h>
#include <time.h>

#include <fstream>
#include <string>

namespace quillfen::bench {

double cpuMilliseconds(pid_t pid) {
    clockid_t clock;
    timespec now{};
    if (pid <= 0 || ::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &now) != 0)
        return 0;
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    if (pid <= 0) return children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = ::opendir(tasks.c_str());
    if (!folder) return children;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream list(tasks + "/" + entry->d_name + "/children");
        for (pid_t child; list >> child;) children.push_back(child);
    }
    ::closedir(folder);
    return children;
}

std::string programName(pid_t pid) {
    std::string name;
    std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> name;
    return name;
}

double treeCpuMilliseconds(pid_t pid) {
    double total = cpuMilliseconds(pid);
    for (const pid_t child : childrenOf(pid)) total += treeCpuMilliseconds(child);
    return total;
}

}  // namespace quillfen::bench
