#include "platform/gnome/Clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>

#include "platform/gnome/MutterNames.h"

namespace quillfen::gnome {
namespace {

// The names text goes by on the clipboard, the first the one read back.
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"};
// How long a paste waits for the window to read the clipboard, and a read for its owner.
constexpr std::chrono::milliseconds kPastePatience{1000};
constexpr std::chrono::milliseconds kManagerPatience{1000};
constexpr std::chrono::milliseconds kClipboardCallPatience{500};
// Clipboard text longer than this is not kept to be put back.
constexpr std::size_t kMostKeptText = 1 << 20;

// Closes `fd` once done.
std::optional<std::string> readAll(int fd, std::chrono::milliseconds patience) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::string text;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{own, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) <= 0) break;
        const ssize_t got = ::read(own, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ::close(own);
            if (got < 0) return std::nullopt;
            return text;
        }
        text.append(buffer, std::size_t(got));
        if (text.size() > kMostKeptText) break;
    }
    ::close(own);
    return std::nullopt;
}

bool writeAll(int fd, const std::string& text) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(own, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += std::size_t(wrote);
    }
    ::close(own);
    return done == text.size();
}

}  // namespace

Clipboard::Clipboard(Bus& bus, const std::string& sessionPath, std::function<bool()> ended)
    : bus_(bus), sessionPath_(sessionPath), ended_(std::move(ended)) {}

Clipboard::~Clipboard() {
    for (sd_bus_slot* slot : slots_) sd_bus_slot_unref(slot);
}

void Clipboard::watch() {
    watch("SelectionOwnerChanged", ownerChangedSignal);
    watch("SelectionTransfer", transferSignal);
}

bool Clipboard::enable() {
    if (!enabled_)
        enabled_ = bool(call("EnableClipboard", [](sd_bus_message* m) {
            return sd_bus_message_append(m, "a{sv}", 0);
        }));
    return enabled_;
}

void Clipboard::paste(const std::string& utf8, const std::function<void()>& pressPaste) {
    if (!enable()) return;
    // What the user had there, when it is text: read before it is replaced.
    std::optional<std::string> before;
    if (sessionOwns_)
        before = offered_;  // put back by the paste before
    else if (userHasText_ && !(before = readSelection()))
        return;  // Mutter does not answer: nothing to paste into
    // Mutter's clipboard manager reads every new clipboard text at once (often while the offer
    // is still being made), to keep it when its owner goes: that read is not the window's.
    int served = transfersServed_;
    if (!offer(utf8)) return;
    (void)bus_.processUntil([&] { return transfersServed_ != served || ended_(); },
                            kManagerPatience);
    served = transfersServed_;
    pressPaste();
    (void)bus_.processUntil([&] { return transfersServed_ != served || ended_(); }, kPastePatience);
    if (before) {
        offer(*before);
    } else {
        // Nothing to put back: the text goes, so that it is not pasted again by accident.
        (void)call("DisableClipboard");
        enabled_ = false;
        sessionOwns_ = false;
        offered_.clear();
        enable();
    }
}

// The clipboard's calls wait less than others: a paste must not hold up the end of a run when
// Mutter stopped answering.
Message Clipboard::call(const char* method, const std::function<int(sd_bus_message*)>& build) {
    return bus_.call(kRemoteDesktop, sessionPath_.c_str(), kRemoteDesktopSession, method, build,
                     kClipboardCallPatience);
}

// The session's clipboard offers `text` from now on; false when Mutter did not take it.
bool Clipboard::offer(const std::string& text) {
    offered_ = text;
    return bool(call("SetSelection", [](sd_bus_message* m) {
        return sd_bus_message_append(m, "a{sv}", 1, "mime-types", "as", 3, kTextTypes[0],
                                     kTextTypes[1], kTextTypes[2]);
    }));
}

// The clipboard's text as its owner gives it; nothing when it gives none in time.
std::optional<std::string> Clipboard::readSelection() {
    const Message reply = call("SelectionRead", [](sd_bus_message* m) {
        return sd_bus_message_append(m, "s", kTextTypes[0]);
    });
    int fd = -1;
    if (!reply || sd_bus_message_read(reply.get(), "h", &fd) <= 0) return std::nullopt;
    return readAll(fd, kPastePatience);
}

// A window reads the clipboard: it gets what is offered now.
void Clipboard::serveTransfer(std::uint32_t serial) {
    const Message reply = call("SelectionWrite", [serial](sd_bus_message* m) {
        return sd_bus_message_append(m, "u", serial);
    });
    int fd = -1;
    const bool written =
        reply && sd_bus_message_read(reply.get(), "h", &fd) > 0 && writeAll(fd, offered_);
    (void)call("SelectionWriteDone", [serial, written](sd_bus_message* m) {
        return sd_bus_message_append(m, "ub", serial, int(written));
    });
    ++transfersServed_;
}

void Clipboard::watch(const char* member, sd_bus_message_handler_t handler) {
    sd_bus_slot* slot = nullptr;
    if (sd_bus_match_signal(bus_.get(), &slot, kRemoteDesktop, sessionPath_.c_str(),
                            kRemoteDesktopSession, member, handler, this) >= 0)
        slots_.push_back(slot);
}

int Clipboard::ownerChangedSignal(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& clipboard = *static_cast<Clipboard*>(self);
    bool hasText = false, ours = false;
    readDictionary(m, [&](std::string_view key) {
        if (key == "session-is-owner") {
            int value = 0;
            if (sd_bus_message_read(m, "v", "b", &value) > 0) ours = value != 0;
            return true;
        }
        if (key != "mime-types") return false;
        // A variant holding a tuple of one array of names.
        if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "(as)") <= 0) return false;
        if (sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT, "as") > 0) {
            if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "s") > 0) {
                const char* type = nullptr;
                while (sd_bus_message_read(m, "s", &type) > 0)
                    hasText |= std::string_view(type) == kTextTypes[0];
                sd_bus_message_exit_container(m);
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        return true;
    });
    clipboard.sessionOwns_ = ours;
    if (!ours) clipboard.userHasText_ = hasText;
    return 0;
}

int Clipboard::transferSignal(sd_bus_message* m, void* self, sd_bus_error*) {
    const char* type = nullptr;
    std::uint32_t serial = 0;
    if (sd_bus_message_read(m, "su", &type, &serial) > 0)
        static_cast<Clipboard*>(self)->serveTransfer(serial);
    return 0;
}

}  // namespace quillfen::gnome
