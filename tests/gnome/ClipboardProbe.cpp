#include "tests/gnome/ClipboardProbe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>


namespace quillfen::testing {
namespace {

constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kText = "text/plain;charset=utf-8";

}  // namespace

ClipboardProbe::ClipboardProbe(const std::string& busAddress) {
    if (sd_bus_new(&bus_) < 0) return;
    if (sd_bus_set_address(bus_, busAddress.c_str()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0)
        return;
    sd_bus_message* reply = nullptr;
    const char* path = nullptr;
    if (sd_bus_call_method(bus_, kService, "/org/gnome/Mutter/RemoteDesktop", kService,
                           "CreateSession", nullptr, &reply, "") < 0 ||
        sd_bus_message_read(reply, "o", &path) <= 0) {
        sd_bus_message_unref(reply);
        return;
    }
    session_ = path;
    sd_bus_message_unref(reply);
    sd_bus_match_signal(bus_, &slot_, kService, session_.c_str(), kSession, "SelectionTransfer",
                        transfer, this);
    ok_ = call("Start") && call("EnableClipboard", [](sd_bus_message* m) {
              return sd_bus_message_append(m, "a{sv}", 0);
          });
    pump_ = std::thread([this] {
        while (!stopping_) {
            int fd = -1;
            {
                MutexLock lock(mutex_);
                while (sd_bus_process(bus_, nullptr) > 0) {
                }
                fd = sd_bus_get_fd(bus_);
            }
            pollfd ready{fd, POLLIN, 0};
            ::poll(&ready, 1, 50);
        }
    });
}

ClipboardProbe::~ClipboardProbe() {
    stopping_ = true;
    if (pump_.joinable()) pump_.join();
    sd_bus_slot_unref(slot_);
    if (bus_) sd_bus_flush_close_unref(bus_);
}

bool ClipboardProbe::call(const char* method,
                          const std::function<int(sd_bus_message*)>& build) {
    sd_bus_message* request = nullptr;
    if (sd_bus_message_new_method_call(bus_, &request, kService, session_.c_str(), kSession,
                                       method) < 0)
        return false;
    const bool done = (!build || build(request) >= 0) &&
                      sd_bus_call(bus_, request, 0, nullptr, nullptr) >= 0;
    sd_bus_message_unref(request);
    return done;
}

bool ClipboardProbe::own(const std::string& text) {
    MutexLock lock(mutex_);
    owned_ = text;
    return call("SetSelection", [](sd_bus_message* m) {
        return sd_bus_message_append(m, "a{sv}", 1, "mime-types", "as", 1, kText);
    });
}

std::optional<std::string> ClipboardProbe::read() {
    int fd = -1;
    {
        MutexLock lock(mutex_);
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus_, kService, session_.c_str(), kSession, "SelectionRead",
                               nullptr, &reply, "s", kText) < 0)
            return std::nullopt;
        int received = -1;
        if (sd_bus_message_read(reply, "h", &received) > 0)
            fd = ::fcntl(received, F_DUPFD_CLOEXEC, 3);
        sd_bus_message_unref(reply);
    }
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 5000) <= 0) break;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            ::close(fd);
            if (got < 0) return std::nullopt;
            return text;
        }
        text.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return std::nullopt;
}

// The pump's thread, with the lock held.
int ClipboardProbe::transfer(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& probe = *static_cast<ClipboardProbe*>(self);
    probe.mutex_.assertHeld();
    const char* type = nullptr;
    std::uint32_t serial = 0;
    if (sd_bus_message_read(message, "su", &type, &serial) <= 0) return 0;
    sd_bus_message* reply = nullptr;
    int fd = -1;
    bool written = false;
    if (sd_bus_call_method(probe.bus_, kService, probe.session_.c_str(), kSession,
                           "SelectionWrite", nullptr, &reply, "u", serial) >= 0 &&
        sd_bus_message_read(reply, "h", &fd) > 0)
        written = ::write(fd, probe.owned_.data(), probe.owned_.size()) ==
                  ssize_t(probe.owned_.size());
    sd_bus_message_unref(reply);  // closes the descriptor
    probe.call("SelectionWriteDone", [serial, written](sd_bus_message* m) {
        return sd_bus_message_append(m, "ub", serial, int(written));
    });
    return 0;
}

}  // namespace quillfen::testing
