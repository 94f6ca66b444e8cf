// The signs that the running stream's source went or changed, besides the bus connection broken
// (SharedSession watches that): Mutter leaving a ping unanswered, the monitors changed. A still
// picture brings no frames, so a compositor that stopped answering would go unnoticed: while a
// stream runs, Mutter is asked to answer a ping every so often, and one it leaves unanswered too
// long ends the stream as its leaving would.
#pragma once

#include <functional>

#include "platform/Platform.h"
#include "platform/gnome/Bus.h"
#include "platform/gnome/Loop.h"
#include "platform/portable/ThreadSafety.h"

namespace quillfen::gnome {

// Made and destroyed with the loop's lock held; its handlers run on the loop's thread.
class StreamWatch {
public:
    // `running` says whether a stream runs; `end` ends the one running, if any. Both are called
    // with the lock held. `loop` and `bus` outlive the watch.
    StreamWatch(Loop& loop, Bus& bus, std::function<bool()> running,
                std::function<void(StopReason)> end) REQUIRES(loop);
    ~StreamWatch() REQUIRES(loop_);
    StreamWatch(const StreamWatch&) = delete;
    StreamWatch& operator=(const StreamWatch&) = delete;

private:
    static void onLivenessTick(void* self, std::uint64_t);
    static int onPingAnswer(sd_bus_message* answer, void* self, sd_bus_error*);
    static int onMonitorsChanged(sd_bus_message*, void* self, sd_bus_error*);

    Loop& loop_;
    Bus& bus_;
    const std::function<bool()> running_;
    const std::function<void(StopReason)> end_;
    sd_bus_slot* monitorsChanged_ GUARDED_BY(loop_) = nullptr;
    spa_source* livenessTimer_ GUARDED_BY(loop_) = nullptr;
    bool pingPending_ GUARDED_BY(loop_) = false;
    // The last ping's call, cancelled with the watch so that no answer finds it gone.
    sd_bus_slot* pingCall_ GUARDED_BY(loop_) = nullptr;
};

}  // namespace quillfen::gnome
