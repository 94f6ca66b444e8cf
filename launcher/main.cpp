// Runs the host under the product root, relays SIGTERM and SIGINT to it as SIGTERM and ends with
// its status. Reads no arguments; writes only the launch-failure line.
#include <unistd.h>

#include <csignal>
#include <string_view>

#include "launcher/HostEnvironment.h"
#include "launcher/LauncherEnd.h"
#include "launcher/ProductLayout.h"
#include "platform/portable/ChildProcess.h"
#include "platform/portable/MainQueue.h"
#include "platform/portable/Process.h"

namespace {

constexpr std::string_view launchFailureMessage =
    "Quillfen Host could not start. Reopen Start Quillfen to repair it.\n";
static_assert(launchFailureMessage.size() == 67);

}  // namespace

int main() {
    using namespace quillfen;

    // The activation policy has nothing to do outside macOS: no Dock icon or menu bar exists.

    const std::filesystem::path root = productRoot(bundleFolder(executablePath()));

    // Standard input, output, error and the working directory are inherited as they are.
    const std::vector<std::string> environment = hostEnvironment(processEnvironment());
    ChildProcess worker(root / runtimeExecutable,
                        {(root / hostScript).string(), std::string(modeArgument)}, environment);

    worker.setTerminationHandler([](const ChildEnd& end) {
        // A signal's number is not passed on.
        endLauncher(end.reason == ChildEnd::Reason::exit ? end.status : 1);
    });

    // Cannot fail for these two signals.
    (void)std::signal(SIGTERM, SIG_IGN);
    (void)std::signal(SIGINT, SIG_IGN);

    // Both signals ask the host to stop; once it is gone there is nothing left to wait for.
    const auto stop = [&worker] {
        if (worker.isRunning()) {
            worker.terminate();
            return;
        }
        endLauncher(0);
    };
    constexpr int terminate = SIGTERM;
    constexpr int interrupt = SIGINT;
    mainQueue().watchSignal(terminate, stop);
    mainQueue().watchSignal(interrupt, stop);

    if (!worker.launch()) {
        writeAll(STDERR_FILENO, launchFailureMessage.data(), launchFailureMessage.size());
        endLauncher(1);
    }

    mainQueue().run();
}
