#include "platform/gnome/Loop.h"

namespace quillfen::gnome {

Loop::Loop() {
    pw_init(nullptr, nullptr);
    thread_ = pw_thread_loop_new("quillfen.gnome", nullptr);
    if (thread_ && pw_thread_loop_start(thread_) < 0) {
        pw_thread_loop_destroy(thread_);
        thread_ = nullptr;
    }
}

Loop::~Loop() {
    if (!thread_) return;
    pw_thread_loop_stop(thread_);
    if (busSource_) pw_loop_destroy_source(loop(), busSource_);
    pw_thread_loop_destroy(thread_);
}

void Loop::watch(Bus& bus, std::function<void()> broken) {
    if (!ok() || !bus.ok() || busSource_) return;
    bus_ = &bus;
    broken_ = std::move(broken);
    busSource_ = pw_loop_add_io(loop(), bus.fd(), SPA_IO_IN | SPA_IO_ERR | SPA_IO_HUP, false,
                                busReady, this);
}

void Loop::busReady(void* self, int /*fd*/, std::uint32_t mask) {
    auto& loop = *static_cast<Loop*>(self);
    loop.assertLocked();
    loop.bus_->drain();
    if ((mask & (SPA_IO_ERR | SPA_IO_HUP)) || !loop.bus_->ok()) {
        pw_loop_destroy_source(loop.loop(), loop.busSource_);
        loop.busSource_ = nullptr;
        if (loop.broken_) std::exchange(loop.broken_, nullptr)();
    }
}

}  // namespace quillfen::gnome
