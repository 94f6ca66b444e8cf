#include "launcher/LauncherEnd.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/portable/Process.h"

namespace quillfen {

void endLauncher(int status) {
    static std::atomic_flag ending;  // clear until the first caller
    if (!ending.test_and_set()) exitNow(status);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace quillfen
