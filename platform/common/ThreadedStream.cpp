#include "platform/common/ThreadedStream.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quillfen {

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
