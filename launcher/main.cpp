// Runs the host under the product root, relays SIGTERM and SIGINT to it as SIGTERM and ends with
// its status. Reads no arguments; writes only the launch-failure line.
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <string_view>

#include "launcher/HostEnvironment.h"
#include "launcher/HostTether.h"
#include "launcher/LauncherEnd.h"
#include "launcher/ProductLayout.h"
#include "platform/portable/ChildProcess.h"
#include "platform/portable/MainQueue.h"
#include "platform/portable/Process.h"

namespace {

constexpr std::string_view launchFailureMessage =
    "Quillfen Host could not start. Reopen Start Quillfen to repair it.\n";

}  // namespace

int main() {
    using namespace quillfen;
    openStandardDescriptors();

    // Until their handlers exist, SIGTERM and SIGINT wait in the pending set: a signal sent at any
    // moment from here on reaches the host. Blocked, not ignored, since ignoring discards them.
    sigset_t termination;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    sigaddset(&termination, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &termination, nullptr);

    const auto fail = [] {
        writeAll(STDERR_FILENO, launchFailureMessage.data(), launchFailureMessage.size());
        endLauncher(1);
    };

    // Without its own path the launcher would take the current folder for the product root.
    const std::filesystem::path executable = executablePath();
    if (!executable.is_absolute()) fail();
    const std::filesystem::path root = productRoot(bundleFolder(executable));

    // Standard input, output, error and the working directory are inherited as they are. The
    // host also gets the read end of a pipe the launcher holds until it ends, however it ends.
    HostTether tether;
    const std::vector<std::string> environment =
        hostEnvironment(processEnvironment(), tether.ok() ? tether.environmentEntry() : "");
    ChildProcess worker(root / runtimeExecutable,
                        {(root / hostScript).string(), std::string(modeArgument)}, environment);
    if (tether.ok()) worker.passDescriptor(tether.hostEnd(), hostTetherDescriptor);

    worker.setTerminationHandler([](const ChildEnd& end) {
        // A signal's number is not passed on.
        endLauncher(end.reason == ChildEnd::Reason::exit ? end.status : 1);
    });

    // Both signals ask the host to stop; once it is gone there is nothing left to wait for.
    const auto stop = [&worker] {
        if (worker.isRunning()) {
            worker.terminate();
            return;
        }
        endLauncher(0);
    };
    mainQueue().watchSignal(SIGTERM, stop);
    mainQueue().watchSignal(SIGINT, stop);
    // Whatever came meanwhile is handled once the loop runs, after the launch.
    ::pthread_sigmask(SIG_UNBLOCK, &termination, nullptr);

    if (!worker.launch()) fail();
    tether.closeHostEnd();

    mainQueue().run();
}
