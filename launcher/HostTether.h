// A pipe whose far end the host watches: the launcher holds the write end for as long as it
// lives, and the system closes it however the launcher ends (SIGKILL included), so the host reads
// the end of the pipe and stops instead of serving on without it.
#pragma once

#include <string>
#include <string_view>

namespace quillfen {

// The descriptor the host finds the read end on, and the variable that says so.
inline constexpr int hostTetherDescriptor = 3;
inline constexpr std::string_view hostTetherVariable = "QUILLFEN_LAUNCHER_PIPE";

class HostTether {
public:
    // Both ends close on exec: only the read end, placed on hostTetherDescriptor in the child,
    // reaches the host, and the write end reaches no process at all.
    HostTether();
    ~HostTether();
    HostTether(const HostTether&) = delete;
    HostTether& operator=(const HostTether&) = delete;

    bool ok() const { return hostEnd_ >= 0; }
    int hostEnd() const { return hostEnd_; }
    // "QUILLFEN_LAUNCHER_PIPE=3", for the host's environment.
    std::string environmentEntry() const;

    // Once the host has its copy, the launcher keeps only the write end.
    void closeHostEnd();

private:
    int hostEnd_ = -1;
    int launcherEnd_ = -1;
};

}  // namespace quillfen
