#include "agent/Agent.h"

#include <unistd.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <string_view>

#include "agent/Capture/Capture.h"
#include "agent/Capture/Channel/ByteSink.h"
#include "agent/Capture/Commands/CommandReader.h"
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
    // Room for a few whole frames: each goes out in one write, without waiting for the host to
    // read its first part.
    widenPipe(STDOUT_FILENO, 1 << 20);
    static FileSink standardOutput(STDOUT_FILENO);
    static Capture* const capture = new Capture(platform, standardOutput);

    // A host that went away shows as a failed write, which ends the run with input released; the
    // signal's default action would end the agent with a button still held.
    (void)std::signal(SIGPIPE, SIG_IGN);  // cannot fail for SIGPIPE
    // Ctrl-C in a terminal and a closed terminal end the run as the host's SIGTERM does. The end
    // runs as soon as the loop sees the signal, ahead of any command still waiting.
    for (const int signal : kTerminationSignals)
        mainQueue().watchSignal(signal, [] { capture->ending.finish(); });
    runInBackground([] { readCommands(STDIN_FILENO, *capture); });
    capture->begin();  // the capture task: it starts once the loop runs
    mainQueue().run();
}

}  // namespace quillfen
