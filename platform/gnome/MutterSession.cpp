#include "platform/gnome/MutterSession.h"

#include <chrono>
#include <utility>
#include <vector>

#include "platform/gnome/Clipboard.h"
#include "platform/gnome/MutterNames.h"

namespace quillfen::gnome {
namespace {

// RecordMonitor's cursor modes.
constexpr std::uint32_t kCursorHidden = 0;
constexpr std::uint32_t kCursorEmbedded = 1;
// NotifyPointerAxisDiscrete's axes.
constexpr std::uint32_t kVerticalAxis = 0;

constexpr std::uint32_t kShiftKeysym = 0xffe1;
constexpr std::uint32_t kControlKeysym = 0xffe3;
constexpr std::uint32_t kVKeysym = 'v';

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
        if (!readString(
                bus_.call(kRemoteDesktop, kRemoteDesktopPath, kRemoteDesktop, "CreateSession"),
                remotePath_))
            return;
        // Watched before anything else can end it.
        watch(kRemoteDesktop, remotePath_.c_str(), kRemoteDesktopSession, "Closed", closedSignal);
        watchOwner();
        const Message id =
            bus_.call(kRemoteDesktop, remotePath_.c_str(), "org.freedesktop.DBus.Properties", "Get",
                      [](sd_bus_message* m) {
                          return sd_bus_message_append(m, "ss", kRemoteDesktopSession, "SessionId");
                      });
        const char* sessionId = nullptr;
        if (!id || sd_bus_message_read(id.get(), "v", "s", &sessionId) <= 0) return;
        if (!readString(bus_.call(kScreenCast, kScreenCastPath, kScreenCast, "CreateSession",
                                  [sessionId](sd_bus_message* m) {
                                      return sd_bus_message_append(m, "a{sv}", 1,
                                                                   "remote-desktop-session-id", "s",
                                                                   sessionId);
                                  }),
                        castPath_))
            return;
        watch(kScreenCast, castPath_.c_str(), kScreenCastSession, "Closed", closedSignal);
        clipboard_.watch();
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
        if (!readString(
                bus_.call(kScreenCast, castPath_.c_str(), kScreenCastSession, "RecordMonitor",
                          [&](sd_bus_message* m) {
                              return sd_bus_message_append(m, "sa{sv}", connector.c_str(), 1,
                                                           "cursor-mode", "u", cursorMode);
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
        clipboard_.enable();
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
        bus_.send(
            kRemoteDesktop, remotePath_.c_str(), kRemoteDesktopSession, "NotifyPointerButton",
            [&](sd_bus_message* m) { return sd_bus_message_append(m, "ib", code, int(pressed)); });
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
        if (!live() || utf8.empty()) return;
        clipboard_.paste(utf8, [this] {
            for (const std::uint32_t keysym : {kControlKeysym, kVKeysym})
                this->keysym(keysym, true);
            for (const std::uint32_t keysym : {kVKeysym, kControlKeysym})
                this->keysym(keysym, false);
        });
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
                                "org.freedesktop.DBus", "NameOwnerChanged", ownerSignal, this) >= 0)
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
    bool ready_ = false;
    bool started_ = false;
    bool stopped_ = false;
    bool closed_ = false;
    Clipboard clipboard_{bus_, remotePath_, [this] { return closed_; }};
};

}  // namespace

bool mutterAnswers(Bus& bus, std::string& whyNot) {
    if (!bus.ok()) {
        whyNot = "no session bus";
        return false;
    }
    for (const auto& [name, path] :
         {std::pair{kRemoteDesktop, kRemoteDesktopPath}, std::pair{kScreenCast, kScreenCastPath}}) {
        const char* const service = name;
        const Message version = bus.call(
            service, path, "org.freedesktop.DBus.Properties", "Get", [service](sd_bus_message* m) {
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
