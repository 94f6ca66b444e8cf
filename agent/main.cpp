#include <unistd.h>

#include <span>

#include "agent/Agent.h"
#include "platform/portable/Process.h"

int main(int argc, char** argv) {
    using namespace quillfen;
    openStandardDescriptors();
    const std::unique_ptr<Platform> platform = makePlatform();
    const std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
    const RunMode mode = runModeOf(arguments);
    if (mode == RunMode::streaming) runStreaming(*platform);

    const std::string line = permissionStatusLine(*platform, mode);
    writeAll(STDOUT_FILENO, line.data(), line.size());
    platform->exit(0);
}
