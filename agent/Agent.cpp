#include "agent/Agent.h"

#include <unistd.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <string_view>

#include "agent/Capture/ByteSink.h"
#include "agent/Capture/Capture.h"
#include "agent/Capture/CommandReader.h"
#include "platform/portable/MainQueue.h"
#include "platform/portable/Process.h"

namespace quillfen {
namespace {

bool hasArgument(std::span<const char* const> arguments, std::string_view wanted) {
    for (const char* argument : arguments)
        if (argument && wanted == argument) return true;
    return false;
}

}  // namespace

RunMode runModeOf(std::span<const char* const> arguments) {
    if (hasArgument(arguments, "--permissions")) return RunMode::permissions;
    if (hasArgument(arguments, "--status")) return RunMode::status;
    return RunMode::streaming;
}

std::string permissionStatusLine(Platform& platform, RunMode mode) {
    if (mode == RunMode::permissions) {
        if (!platform.screenCaptureAllowed()) platform.requestScreenCapture();
        platform.requestInputControl();
    }
    const bool screen = platform.screenCaptureAllowed();
    const bool control = platform.inputControlAllowed();
    return nlohmann::json{{"screen", screen}, {"control", control}}.dump() + "\n";
}

void runStreaming(Platform& platform) {
    static FileSink standardOutput(STDOUT_FILENO);
    static Capture* const capture = new Capture(platform, standardOutput);

    mainQueue().watchSignal(SIGTERM, [&platform] {
        mainQueue().post([&platform] {
            capture->releaseInputs();
            platform.exit(0);
        });
    });
    runInBackground([&platform] { readCommands(STDIN_FILENO, *capture, platform); });
    capture->begin();  // the capture task: it starts once the loop runs
    mainQueue().run();
}

}  // namespace quillfen
