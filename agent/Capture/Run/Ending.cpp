#include "agent/Capture/Run/Ending.h"

#include <nlohmann/json.hpp>
#include <thread>

#include "agent/Capture/Channel/Messages.h"
#include "platform/portable/MainQueue.h"

namespace quillfen {
namespace {

constexpr int kNormalEnd = 0;
constexpr int kFailedEnd = 2;

}  // namespace

Ending::Ending(Platform& platform, HostChannel& channel, InputInjector& injector)
    : platform_(platform),
      channel_(channel),
      injector_(injector),
      mainThread_(std::this_thread::get_id()) {}

void Ending::finish() {
    mainThread_.check();
    if (channel_.close()) complete(kNormalEnd);
}

void Ending::hostGone() {
    // The writer may hold the channel's lock: the end waits for the main thread.
    if (channel_.close()) mainQueue().postFirst([this] { complete(kNormalEnd); });
}

void Ending::fail(std::string_view text) {
    const nlohmann::json message = errorMessage(text);
    if (channel_.close(&message)) mainQueue().postFirst([this] { complete(kFailedEnd); });
}

void Ending::complete(int status) {
    mainThread_.check();
    const auto deadline = std::chrono::steady_clock::now() + kPacketGrace;
    injector_.releaseInputs();  // a packet in flight goes on meanwhile
    channel_.awaitPacketInFlight(deadline);
    platform_.exit(status);
}

}  // namespace quillfen
