// The layer's one thread, "quillfen.gnome": a PipeWire thread loop that also watches the session
// bus. Everything the layer keeps (the bus connection, the session, the PipeWire stream and its
// pacing) is touched only with the loop's lock held: by the loop's thread as it handles the bus's
// messages, PipeWire's events and the pacing timer, and by the main thread for its calls.
#pragma once

#include <pipewire/pipewire.h>

#include <functional>

#include "platform/gnome/Bus.h"
#include "platform/portable/ThreadSafety.h"

namespace quillfen::gnome {

// To the thread-safety analysis the loop is its lock, pw_thread_loop's.
class CAPABILITY("mutex") Loop {
public:
    Loop();
    ~Loop();  // stops the thread first
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    bool ok() const { return thread_ != nullptr; }
    pw_loop* loop() const { return pw_thread_loop_get_loop(thread_); }

    // Lock held: the bus's messages are handled on the loop's thread as they come; `broken`
    // runs there once if the bus connection breaks.
    void watch(Bus& bus, std::function<void()> broken) REQUIRES(this);

    // In a callback the loop's thread runs (PipeWire's events and timers, the bus's messages),
    // where the loop holds its lock: says so to the analysis.
    void assertLocked() const ASSERT_CAPABILITY(this) {}

    class SCOPED_CAPABILITY Locked {
    public:
        explicit Locked(Loop& loop) ACQUIRE(loop) : thread_(loop.thread_) {
            pw_thread_loop_lock(thread_);
        }
        ~Locked() RELEASE() { pw_thread_loop_unlock(thread_); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        pw_thread_loop* thread_;
    };

private:
    static void busReady(void* self, int fd, std::uint32_t mask);

    pw_thread_loop* thread_ = nullptr;
    spa_source* busSource_ GUARDED_BY(this) = nullptr;
    Bus* bus_ GUARDED_BY(this) = nullptr;
    std::function<void()> broken_ GUARDED_BY(this);
};

}  // namespace quillfen::gnome
