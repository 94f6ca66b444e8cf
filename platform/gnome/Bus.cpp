#include "platform/gnome/Bus.h"

#include <poll.h>

namespace quillfen::gnome {

Bus::Bus() {
    if (sd_bus_open_user(&bus_) < 0) bus_ = nullptr;
}

Bus::~Bus() {
    // Flushed first: the last calls (the session's stop) must reach the compositor.
    if (bus_) sd_bus_flush_close_unref(bus_);
}

Message Bus::call(const char* service, const char* path, const char* interface,
                  const char* method, const std::function<int(sd_bus_message*)>& build,
                  std::chrono::milliseconds patience) {
    Message request, reply;
    if (!ok() || sd_bus_message_new_method_call(bus_, request.out(), service, path, interface,
                                                method) < 0)
        return {};
    if (build && build(request.get()) < 0) return {};
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const auto microseconds = std::chrono::microseconds(patience).count();
    const int result = sd_bus_call(bus_, request.get(), std::uint64_t(microseconds), &error,
                                   reply.out());
    sd_bus_error_free(&error);
    drain();
    if (result < 0) return {};
    return reply;
}

bool Bus::send(const char* service, const char* path, const char* interface, const char* method,
               const std::function<int(sd_bus_message*)>& build) {
    Message request;
    if (!ok() || sd_bus_message_new_method_call(bus_, request.out(), service, path, interface,
                                                method) < 0)
        return false;
    if (build(request.get()) < 0) return false;
    (void)sd_bus_message_set_expect_reply(request.get(), 0);
    const bool sent = sd_bus_send(bus_, request.get(), nullptr) >= 0 && sd_bus_flush(bus_) >= 0;
    drain();
    return sent;
}

void Bus::drain() {
    if (!bus_) return;
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
}

bool Bus::processUntil(const std::function<bool()>& done, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        drain();
        if (done()) return true;
        if (!ok()) return false;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        (void)sd_bus_wait(bus_, std::uint64_t(
                                    std::chrono::duration_cast<std::chrono::microseconds>(left)
                                        .count()));
    }
}

bool readDictionary(sd_bus_message* message,
                    const std::function<bool(std::string_view key)>& take) {
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") <= 0) return false;
    for (;;) {
        const int entered = sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv");
        if (entered < 0) return false;
        if (entered == 0) break;
        const char* key = nullptr;
        if (sd_bus_message_read(message, "s", &key) <= 0) return false;
        if (!take(key) && sd_bus_message_skip(message, "v") < 0) return false;
        if (sd_bus_message_exit_container(message) < 0) return false;
    }
    return sd_bus_message_exit_container(message) >= 0;
}

}  // namespace quillfen::gnome
