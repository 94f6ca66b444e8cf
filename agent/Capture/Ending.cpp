// How a streaming run ends: the channel closed to new packets, held input released, and the
// process ended from the main thread, ahead of any command still waiting.
#include <thread>

#include "agent/Capture/Capture.h"
#include "agent/Capture/Messages.h"
#include "platform/portable/MainQueue.h"

namespace quillfen {

void Capture::finish() {
    const auto deadline = std::chrono::steady_clock::now() + kPacketGrace;
    ending_ = true;
    releaseInputs();  // a packet in flight goes on meanwhile
    awaitPacketInFlight(deadline);
    platform_.exit(0);
}

void Capture::fail(std::string_view text) {
    const std::string json = errorMessage(text).dump();
    const bool last = send(kMessagePacket,
                           {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()}, true);
    if (!last) return;  // another ending is under way and ends the process
    mainQueue().postFirst([this] {
        if (buttons != 0) releaseInputs();
        platform_.exit(2);
    });
}

// Nobody reads the channel any more: the host went away, and with it whoever drove the input.
void Capture::hostGone() {
    if (!ending_.exchange(true)) mainQueue().postFirst([this] { finish(); });
}

void Capture::awaitPacketInFlight(std::chrono::steady_clock::time_point deadline) {
    // The writer holds the lock for exactly one packet, and none starts once ending_ is set.
    while (!outputLock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    outputLock.unlock();
}

}  // namespace quillfen
