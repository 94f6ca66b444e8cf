#include "platform/gnome/MutterSession.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

namespace quillfen::gnome {
namespace {

constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRemoteDesktopPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kRemoteDesktopSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
constexpr const char* kScreenCastPath = "/org/gnome/Mutter/ScreenCast";
constexpr const char* kScreenCastSession = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* kScreenCastStream = "org.gnome.Mutter.ScreenCast.Stream";

// RecordMonitor's cursor modes.
constexpr std::uint32_t kCursorHidden = 0;
constexpr std::uint32_t kCursorEmbedded = 1;
// NotifyPointerAxisDiscrete's axes.
constexpr std::uint32_t kVerticalAxis = 0;

constexpr std::uint32_t kShiftKeysym = 0xffe1;
constexpr std::uint32_t kControlKeysym = 0xffe3;
constexpr std::uint32_t kVKeysym = 'v';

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

// The stream's node comes in a signal once the session has started.
constexpr std::chrono::milliseconds kStartPatience{5000};

bool readString(const Message& reply, std::string& into) {
    const char* text = nullptr;
    if (!reply || sd_bus_message_read(reply.get(), "o", &text) <= 0) return false;
    into = text;
    return true;
}

class MutterSession final : public Session {
public:
    explicit MutterSession(Bus& bus) : bus_(bus) {
        if (!readString(bus_.call(kRemoteDesktop, kRemoteDesktopPath, kRemoteDesktop,
                                  "CreateSession"),
                        remotePath_))
            return;
        // Watched before anything else can end it.
        watch(kRemoteDesktop, remotePath_.c_str(), kRemoteDesktopSession, "Closed", closedSignal);
        watchOwner();
        const Message id = bus_.call(kRemoteDesktop, remotePath_.c_str(),
                                     "org.freedesktop.DBus.Properties", "Get",
                                     [](sd_bus_message* m) {
                                         return sd_bus_message_append(m, "ss",
                                                                      kRemoteDesktopSession,
                                                                      "SessionId");
                                     });
        const char* sessionId = nullptr;
        if (!id || sd_bus_message_read(id.get(), "v", "s", &sessionId) <= 0) return;
        if (!readString(bus_.call(kScreenCast, kScreenCastPath, kScreenCast, "CreateSession",
                                  [sessionId](sd_bus_message* m) {
                                      return sd_bus_message_append(
                                          m, "a{sv}", 1, "remote-desktop-session-id", "s",
                                          sessionId);
                                  }),
                        castPath_))
            return;
        watch(kScreenCast, castPath_.c_str(), kScreenCastSession, "Closed", closedSignal);
        watch(kRemoteDesktop, remotePath_.c_str(), kRemoteDesktopSession, "SelectionOwnerChanged",
              ownerChangedSignal);
        watch(kRemoteDesktop, remotePath_.c_str(), kRemoteDesktopSession, "SelectionTransfer",
              transferSignal);
        ready_ = true;
    }

    ~MutterSession() override {
        stop();
        for (sd_bus_slot* slot : slots_) sd_bus_slot_unref(slot);
    }

    bool ready() const override { return ready_ && !closed_; }

    std::optional<StreamSource> start(const std::string& connector, bool embedCursor) override {
        if (!ready() || started_) return std::nullopt;
        const std::uint32_t cursorMode = embedCursor ? kCursorEmbedded : kCursorHidden;
        if (!readString(bus_.call(kScreenCast, castPath_.c_str(), kScreenCastSession,
                                  "RecordMonitor",
                                  [&](sd_bus_message* m) {
                                      return sd_bus_message_append(m, "sa{sv}", connector.c_str(),
                                                                   1, "cursor-mode", "u",
                                                                   cursorMode);
                                  }),
                        streamPath_))
            return std::nullopt;
        watch(kScreenCast, streamPath_.c_str(), kScreenCastStream, "PipeWireStreamAdded",
              streamAddedSignal);
        if (!bus_.call(kRemoteDesktop, remotePath_.c_str(), kRemoteDesktopSession, "Start"))
            return std::nullopt;
        started_ = true;
        wakeDevices();
        // From the start, so that the clipboard's owner is known by the first paste.
        enableClipboard();
        if (!bus_.processUntil([this] { return node_.has_value() || closed_; }, kStartPatience) ||
            !node_)
            return std::nullopt;
        return StreamSource{*node_, -1};
    }

    void onClosed(std::function<void()> closed) override { closedHandler_ = std::move(closed); }

    void movePointer(double x, double y) override {
        if (!live()) return;
        bus_.send(kRemoteDesktop, remotePath_.c_str(), kRemoteDesktopSession,
                  "NotifyPointerMotionAbsolute", [&](sd_bus_message* m) {
                      return sd_bus_message_append(m, "sdd", streamPath_.c_str(), x, y);
                  });
    }

    void button(std::int32_t code, bool pressed) override {
        if (!live()) return;
        bus_.send(kRemoteDesktop, remotePath_.c_str(), kRemoteDesktopSession,
                  "NotifyPointerButton", [&](sd_bus_message* m) {
                      return sd_bus_message_append(m, "ib", code, int(pressed));
                  });
    }

    void wheel(std::int32_t stepsDown) override {
        if (!live() || stepsDown == 0) return;
        bus_.send(kRemoteDesktop, remotePath_.c_str(), kRemoteDesktopSession,
                  "NotifyPointerAxisDiscrete", [&](sd_bus_message* m) {
                      return sd_bus_message_append(m, "ui", kVerticalAxis, stepsDown);
                  });
    }

    void keysym(std::uint32_t keysym, bool pressed) override {
        if (!live()) return;
        bus_.send(kRemoteDesktop, remotePath_.c_str(), kRemoteDesktopSession,
                  "NotifyKeyboardKeysym", [&](sd_bus_message* m) {
                      return sd_bus_message_append(m, "ub", keysym, int(pressed));
                  });
    }

    void paste(const std::string& utf8) override {
        if (!live() || utf8.empty() || !enableClipboard()) return;
        // What the user had there, when it is text: read before it is replaced.
        std::optional<std::string> before;
        if (sessionOwns_)
            before = offered_;  // put back by the paste before
        else if (userHasText_ && !(before = readSelection()))
            return;  // Mutter does not answer: nothing to paste into
        // Mutter's clipboard manager reads every new clipboard text at once (often while the
        // offer is still being made), to keep it when its owner goes: that read is not the
        // window's.
        int served = transfersServed_;
        if (!offer(utf8)) return;
        (void)bus_.processUntil([&] { return transfersServed_ != served || closed_; },
                                kManagerPatience);
        served = transfersServed_;
        for (const std::uint32_t keysym : {kControlKeysym, kVKeysym}) this->keysym(keysym, true);
        for (const std::uint32_t keysym : {kVKeysym, kControlKeysym}) this->keysym(keysym, false);
        (void)bus_.processUntil([&] { return transfersServed_ != served || closed_; },
                                kPastePatience);
        if (before) {
            offer(*before);
        } else {
            // Nothing to put back: the text goes, so that it is not pasted again by accident.
            (void)clipboardCall("DisableClipboard");
            clipboardEnabled_ = false;
            sessionOwns_ = false;
            offered_.clear();
            enableClipboard();
        }
    }

    void stop() override {
        if (!ready_ || closed_ || stopped_) return;
        stopped_ = true;
        // Mutter takes its virtual devices and the stream away with the session. Not waited
        // for: a compositor that stopped answering must not hold up the end, and Mutter ends
        // the session anyway once this connection goes.
        bus_.send(kRemoteDesktop, remotePath_.c_str(), kRemoteDesktopSession, "Stop",
                  [](sd_bus_message*) { return 0; });
    }

private:
    // Mutter adds a virtual device to the seat with its first event, and clients bind the seat's
    // new pointer or keyboard only after that: the events right after the first are lost. An
    // event that changes nothing brings each device in at once.
    void wakeDevices() {
        bus_.send(kRemoteDesktop, remotePath_.c_str(), kRemoteDesktopSession,
                  "NotifyPointerMotionRelative",
                  [](sd_bus_message* m) { return sd_bus_message_append(m, "dd", 0.0, 0.0); });
        for (const bool pressed : {true, false}) keysym(kShiftKeysym, pressed);
    }

    bool live() const { return ready() && started_ && !stopped_; }

    // The clipboard's calls wait less than others: a paste must not hold up the end of a run
    // when Mutter stopped answering.
    Message clipboardCall(const char* method,
                          const std::function<int(sd_bus_message*)>& build = {}) {
        return bus_.call(kRemoteDesktop, remotePath_.c_str(), kRemoteDesktopSession, method,
                         build, kClipboardCallPatience);
    }

    bool enableClipboard() {
        if (!clipboardEnabled_)
            clipboardEnabled_ = bool(clipboardCall("EnableClipboard", [](sd_bus_message* m) {
                return sd_bus_message_append(m, "a{sv}", 0);
            }));
        return clipboardEnabled_;
    }

    // The session's clipboard offers `text` from now on; false when Mutter did not take it.
    bool offer(const std::string& text) {
        offered_ = text;
        return bool(clipboardCall("SetSelection", [](sd_bus_message* m) {
            return sd_bus_message_append(m, "a{sv}", 1, "mime-types", "as", 3, kTextTypes[0],
                                         kTextTypes[1], kTextTypes[2]);
        }));
    }

    // The clipboard's text as its owner gives it; nothing when it gives none in time.
    std::optional<std::string> readSelection() {
        const Message reply = clipboardCall("SelectionRead", [](sd_bus_message* m) {
            return sd_bus_message_append(m, "s", kTextTypes[0]);
        });
        int fd = -1;
        if (!reply || sd_bus_message_read(reply.get(), "h", &fd) <= 0) return std::nullopt;
        return readAll(fd, kPastePatience);
    }

    // A window reads the clipboard: it gets what is offered now.
    void serveTransfer(std::uint32_t serial) {
        const Message reply = clipboardCall("SelectionWrite", [serial](sd_bus_message* m) {
            return sd_bus_message_append(m, "u", serial);
        });
        int fd = -1;
        const bool written = reply && sd_bus_message_read(reply.get(), "h", &fd) > 0 &&
                             writeAll(fd, offered_);
        (void)clipboardCall("SelectionWriteDone", [serial, written](sd_bus_message* m) {
            return sd_bus_message_append(m, "ub", serial, int(written));
        });
        ++transfersServed_;
    }

    static int ownerChangedSignal(sd_bus_message* m, void* self, sd_bus_error*) {
        auto& session = *static_cast<MutterSession*>(self);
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
        session.sessionOwns_ = ours;
        if (!ours) session.userHasText_ = hasText;
        return 0;
    }

    static int transferSignal(sd_bus_message* m, void* self, sd_bus_error*) {
        const char* type = nullptr;
        std::uint32_t serial = 0;
        if (sd_bus_message_read(m, "su", &type, &serial) > 0)
            static_cast<MutterSession*>(self)->serveTransfer(serial);
        return 0;
    }

    void watch(const char* sender, const char* path, const char* interface, const char* member,
               sd_bus_message_handler_t handler) {
        sd_bus_slot* slot = nullptr;
        if (sd_bus_match_signal(bus_.get(), &slot, sender, path, interface, member, handler,
                                this) >= 0)
            slots_.push_back(slot);
    }

    // Mutter gone: its sessions with it, though no Closed says so.
    void watchOwner() {
        sd_bus_slot* slot = nullptr;
        if (sd_bus_match_signal(bus_.get(), &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "NameOwnerChanged", ownerSignal,
                                this) >= 0)
            slots_.push_back(slot);
    }

    void closed() {
        if (std::exchange(closed_, true)) return;
        if (closedHandler_) closedHandler_();
    }

    static int closedSignal(sd_bus_message*, void* self, sd_bus_error*) {
        static_cast<MutterSession*>(self)->closed();
        return 0;
    }

    static int ownerSignal(sd_bus_message* m, void* self, sd_bus_error*) {
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &before, &after) > 0 &&
            std::string_view(name) == kRemoteDesktop && after && !*after)
            static_cast<MutterSession*>(self)->closed();
        return 0;
    }

    static int streamAddedSignal(sd_bus_message* m, void* self, sd_bus_error*) {
        std::uint32_t node = 0;
        if (sd_bus_message_read(m, "u", &node) > 0) static_cast<MutterSession*>(self)->node_ = node;
        return 0;
    }

    Bus& bus_;
    std::string remotePath_;
    std::string castPath_;
    std::string streamPath_;
    std::optional<std::uint32_t> node_;
    std::function<void()> closedHandler_;
    std::vector<sd_bus_slot*> slots_;  // the signals watched
    bool clipboardEnabled_ = false;
    bool userHasText_ = false;  // the clipboard holds text of someone else's
    bool sessionOwns_ = false;  // the clipboard is the session's
    std::string offered_;       // the text the session's clipboard offers
    int transfersServed_ = 0;
    bool ready_ = false;
    bool started_ = false;
    bool stopped_ = false;
    bool closed_ = false;
};

}  // namespace

bool mutterAnswers(Bus& bus, std::string& whyNot) {
    if (!bus.ok()) {
        whyNot = "no session bus";
        return false;
    }
    for (const auto& [name, path] : {std::pair{kRemoteDesktop, kRemoteDesktopPath},
                                     std::pair{kScreenCast, kScreenCastPath}}) {
        const char* const service = name;
        const Message version =
            bus.call(service, path, "org.freedesktop.DBus.Properties", "Get",
                     [service](sd_bus_message* m) {
                         return sd_bus_message_append(m, "ss", service, "Version");
                     });
        if (!version) {
            whyNot = std::string("Mutter's ") + service + " interface does not answer";
            return false;
        }
    }
    return true;
}

std::unique_ptr<Session> makeMutterSession(Bus& bus) {
    return std::make_unique<MutterSession>(bus);
}

}  // namespace quillfen::gnome
