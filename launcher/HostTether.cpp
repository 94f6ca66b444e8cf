#include "launcher/HostTether.h"

#include <fcntl.h>
#include <unistd.h>

namespace quillfen {

HostTether::HostTether() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    // Above the host's own number, so that placing it there in the child is a real copy, which
    // drops close-on-exec.
    hostEnd_ = ::fcntl(ends[0], F_DUPFD_CLOEXEC, hostTetherDescriptor + 1);
    ::close(ends[0]);
    if (hostEnd_ < 0) {
        ::close(ends[1]);
        return;
    }
    launcherEnd_ = ends[1];
}

HostTether::~HostTether() {
    closeHostEnd();
    if (launcherEnd_ >= 0) ::close(launcherEnd_);
}

std::string HostTether::environmentEntry() const {
    return std::string(hostTetherVariable) + "=" + std::to_string(hostTetherDescriptor);
}

void HostTether::closeHostEnd() {
    if (hostEnd_ < 0) return;
    ::close(hostEnd_);
    hostEnd_ = -1;
}

}  // namespace quillfen
