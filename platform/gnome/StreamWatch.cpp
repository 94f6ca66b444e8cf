#include "platform/gnome/StreamWatch.h"

#include <chrono>
#include <ctime>

namespace quillfen::gnome {
namespace {

constexpr std::chrono::seconds kLivenessInterval{1};
constexpr std::chrono::seconds kPingPatience{2};

}  // namespace

StreamWatch::StreamWatch(Loop& loop, Bus& bus, std::function<bool()> running,
                         std::function<void(StopReason)> end)
    : loop_(loop), bus_(bus), running_(std::move(running)), end_(std::move(end)) {
    (void)sd_bus_match_signal(bus_.get(), &monitorsChanged_, "org.gnome.Mutter.DisplayConfig",
                              "/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig",
                              "MonitorsChanged", onMonitorsChanged, this);
    livenessTimer_ = pw_loop_add_timer(loop_.loop(), onLivenessTick, this);
    if (livenessTimer_) {
        timespec every{std::chrono::seconds(kLivenessInterval).count(), 0};
        pw_loop_update_timer(loop_.loop(), livenessTimer_, &every, &every, false);
    }
}

StreamWatch::~StreamWatch() {
    if (livenessTimer_) pw_loop_destroy_source(loop_.loop(), livenessTimer_);
    sd_bus_slot_unref(monitorsChanged_);
    sd_bus_slot_unref(pingCall_);
}

void StreamWatch::onLivenessTick(void* self, std::uint64_t) {
    auto& watch = *static_cast<StreamWatch*>(self);
    watch.loop_.assertLocked();
    watch.bus_.drain();  // runs out the ping whose answer is overdue
    if (!watch.running_() || watch.pingPending_) return;
    Message ping;
    if (sd_bus_message_new_method_call(watch.bus_.get(), ping.out(), "org.gnome.Mutter.ScreenCast",
                                       "/org/gnome/Mutter/ScreenCast", "org.freedesktop.DBus.Peer",
                                       "Ping") < 0)
        return;
    const auto patience = std::chrono::microseconds(kPingPatience).count();
    watch.pingCall_ = sd_bus_slot_unref(watch.pingCall_);  // answered, or timed out
    if (sd_bus_call_async(watch.bus_.get(), &watch.pingCall_, ping.get(), onPingAnswer, self,
                          std::uint64_t(patience)) >= 0) {
        watch.pingPending_ = true;
        (void)sd_bus_flush(watch.bus_.get());
    }
}

int StreamWatch::onPingAnswer(sd_bus_message* answer, void* self, sd_bus_error*) {
    auto& watch = *static_cast<StreamWatch*>(self);
    watch.loop_.assertLocked();
    watch.pingPending_ = false;
    if (sd_bus_message_is_method_error(answer, nullptr)) watch.end_(StopReason::sourceLost);
    return 0;
}

int StreamWatch::onMonitorsChanged(sd_bus_message*, void* self, sd_bus_error*) {
    auto& watch = *static_cast<StreamWatch*>(self);
    watch.loop_.assertLocked();
    watch.end_(StopReason::displayChanged);
    return 0;
}

}  // namespace quillfen::gnome
