#include "platform/common/CaptureThread.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace quillfen {

bool usableConfiguration(const StreamConfiguration& configuration) {
    return configuration.width > 0 && configuration.width <= kLargestFrameSide &&
           configuration.height > 0 && configuration.height <= kLargestFrameSide;
}

std::chrono::steady_clock::duration frameIntervalOf(std::chrono::nanoseconds interval,
                                                    std::chrono::steady_clock::duration unset,
                                                    std::chrono::steady_clock::duration floor) {
    if (interval <= std::chrono::nanoseconds::zero()) return unset;
    return std::max(floor,
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval));
}

void awaitReadable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
}

bool makeStopPipe(int (&fds)[2]) {
    return ::pipe2(fds, O_CLOEXEC) == 0;
}

void closeStopPipe(int (&fds)[2]) {
    for (int& fd : fds)
        if (fd >= 0) ::close(std::exchange(fd, -1));
}

}  // namespace quillfen
