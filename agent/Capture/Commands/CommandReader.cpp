#include "agent/Capture/Commands/CommandReader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>

#include "agent/Capture/Commands/Command.h"
#include "agent/Capture/Commands/CommandBacklog.h"
#include "agent/Capture/Commands/LineSplitter.h"

namespace quillfen {
namespace {

// Fixed: an endless line costs no more than a short one.
constexpr std::size_t kReadSize = std::size_t{16} * 1024;

// Bytes read, retrying interruptions and waiting on a descriptor that someone made non-blocking;
// 0 at the end of input and on failure alike.
std::size_t readSome(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const auto got = ::read(fd, buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd readable{fd, POLLIN, 0};
            ::poll(&readable, 1, -1);
        } else if (errno != EINTR) {
            return 0;
        }
    }
}

}  // namespace

void readCommands(int fd, Capture& capture) {
    // Shared with the jobs that apply the commands, which may outlive the reader.
    const auto backlog = std::make_shared<CommandBacklog>(capture);
    LineSplitter lines([&backlog](std::string_view line) {
        if (const auto command = commandOf(line)) backlog->add(*command);
    });

    char buffer[kReadSize];
    while (const std::size_t got = readSome(fd, buffer, sizeof buffer)) {
        lines.feed({buffer, got});
        backlog->handOver();
    }
    lines.finish();  // a failed read ends the input like its end does
    backlog->endOfInput();
}

}  // namespace quillfen
