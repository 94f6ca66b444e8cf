// How a streaming run ends, whatever ends it: the first ending closes the host channel and alone
// decides the status; held input is released and the process ends on the main thread, ahead of
// any command still waiting.
#pragma once

#include <chrono>
#include <string_view>

#include "agent/Capture/Channel/HostChannel.h"
#include "agent/Capture/Input/InputInjector.h"
#include "platform/Platform.h"

namespace quillfen {

class Ending {
public:
    // A packet in flight at a normal end gets this long to go out whole, never longer, so that a
    // host that stopped reading cannot hold the agent.
    static constexpr auto kPacketGrace = std::chrono::milliseconds(500);

    // Constructed on the main thread.
    Ending(Platform& platform, HostChannel& channel, InputInjector& injector);

    // The normal end (end of input, a termination signal): status 0. Main thread.
    void finish();
    // Nobody reads the channel any more, and with the host went whoever drove the input: status 0.
    // Any thread, the writer's included.
    void hostGone();
    // An error ends the run: `text` goes out as the last packet, then status 2. Any thread.
    void fail(std::string_view text);

private:
    // Main thread, once: the winner's end.
    void complete(int status);

    Platform& platform_;
    HostChannel& channel_;
    InputInjector& injector_;
    OwningThread mainThread_;
};

}  // namespace quillfen
