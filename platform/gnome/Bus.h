// The session bus through sd-bus: one connection, used only by the thread that holds the loop's
// lock (see Loop.h). sd-bus keeps the signals that arrive while a call waits for its reply in its
// queue, where nothing would look at them until the next message: every call drains the queue
// before it returns.
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace quillfen::gnome {

// How long a call may wait for its answer: Mutter answers at once, and a compositor that does
// not must not keep the agent waiting.
inline constexpr std::chrono::milliseconds kCallPatience{2000};

// Owns one reference to a message.
class Message {
public:
    Message() = default;
    explicit Message(sd_bus_message* message) : message_(message) {}
    ~Message() { sd_bus_message_unref(message_); }
    Message(Message&& other) noexcept : message_(std::exchange(other.message_, nullptr)) {}
    Message& operator=(Message&& other) noexcept {
        std::swap(message_, other.message_);
        return *this;
    }
    sd_bus_message* get() const { return message_; }
    sd_bus_message** out() { return &message_; }
    explicit operator bool() const { return message_ != nullptr; }

private:
    sd_bus_message* message_ = nullptr;
};

class Bus {
public:
    // The user's session bus (DBUS_SESSION_BUS_ADDRESS, else the runtime folder's); broken when
    // it cannot be reached.
    Bus();
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool ok() const { return bus_ != nullptr && sd_bus_is_open(bus_) > 0; }
    sd_bus* get() const { return bus_; }
    int fd() const { return bus_ ? sd_bus_get_fd(bus_) : -1; }

    // A method call built by `build` (arguments appended to the message given), its reply, or an
    // empty message when the call failed or had no answer within `patience`. Drains the queue.
    Message call(const char* service, const char* path, const char* interface,
                 const char* method, const std::function<int(sd_bus_message*)>& build = {},
                 std::chrono::milliseconds patience = kCallPatience);
    // A call whose answer nobody waits for; sent before the function returns, in order with the
    // others. False when it could not be sent.
    bool send(const char* service, const char* path, const char* interface, const char* method,
              const std::function<int(sd_bus_message*)>& build);
    // Runs the handlers of every message waiting, then returns.
    void drain();
    // Waits up to `patience` for messages and runs their handlers, until `done` says so; false
    // when the time ran out or the bus broke first.
    bool processUntil(const std::function<bool()>& done, std::chrono::milliseconds patience);

private:
    sd_bus* bus_ = nullptr;
};

// Reads a dictionary of variants (a{sv}): `take` reads the value of each key it wants and says
// so; the others are skipped. False when the message does not hold one there.
bool readDictionary(sd_bus_message* message,
                    const std::function<bool(std::string_view key)>& take);

}  // namespace quillfen::gnome
