// The platform in a GNOME session, through Mutter's own D-Bus interfaces and PipeWire.
//
// Threads: the main thread (the seam's calls) and the layer's loop thread "quillfen.gnome"
// (Loop.h), which handles the session bus's messages and PipeWire's events and makes the frames.
// Connections: one to the session bus and, while a stream runs, one to PipeWire; both kept for
// the whole run and used only with the loop's lock held.
#include <chrono>
#include <thread>

#include "platform/Layers.h"
#include "platform/common/ScrollAccumulator.h"
#include "platform/gnome/Bus.h"
#include "platform/gnome/CaptureStream.h"
#include "platform/gnome/Loop.h"
#include "platform/gnome/Monitors.h"
#include "platform/gnome/MutterSession.h"
#include "platform/portable/MainQueue.h"
#include "platform/portable/Process.h"
#include "platform/portable/ThreadSafety.h"

namespace quillfen::gnome {
namespace {

struct ButtonCode {
    Buttons button;
    std::int32_t code;
};
constexpr ButtonCode kButtonCodes[] = {{kLeftButton, kLeftButtonCode},
                                       {kRightButton, kRightButtonCode}};

constexpr std::chrono::milliseconds kDeviceSettle{300};
constexpr std::chrono::seconds kLivenessInterval{1};
constexpr std::chrono::seconds kPingPatience{2};

bool typedByPaste(const KeyStroke& stroke) {
    return !stroke.text.empty() &&
           !(stroke.text.size() == 1 && stroke.text[0] >= 0x20 && stroke.text[0] < 0x7f);
}

void appendUtf8(std::string& into, char32_t c) {
    if (c < 0x80) {
        into += char(c);
    } else if (c < 0x800) {
        into += char(0xc0 | (c >> 6));
        into += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        into += char(0xe0 | (c >> 12));
        into += char(0x80 | ((c >> 6) & 0x3f));
        into += char(0x80 | (c & 0x3f));
    } else {
        into += char(0xf0 | (c >> 18));
        into += char(0x80 | ((c >> 12) & 0x3f));
        into += char(0x80 | ((c >> 6) & 0x3f));
        into += char(0x80 | (c & 0x3f));
    }
}

class GnomePlatform final : public Platform {
public:
    GnomePlatform(MainQueue& main, std::unique_ptr<Bus> bus)
        : mainQueue_(main), bus_(std::move(bus)) {
        if (!loop_.ok()) return;
        Loop::Locked locked(loop_);
        loop_.watch(*bus_, [this]() REQUIRES(loop_) { streamEnded(StopReason::sourceLost); });
        (void)sd_bus_match_signal(bus_->get(), &monitorsChanged_, "org.gnome.Mutter.DisplayConfig",
                                  "/org/gnome/Mutter/DisplayConfig",
                                  "org.gnome.Mutter.DisplayConfig", "MonitorsChanged",
                                  onMonitorsChanged, this);
        livenessTimer_ = pw_loop_add_timer(loop_.loop(), onLivenessTick, this);
        if (livenessTimer_) {
            timespec every{std::chrono::seconds(kLivenessInterval).count(), 0};
            pw_loop_update_timer(loop_.loop(), livenessTimer_, &every, &every, false);
        }
    }

    ~GnomePlatform() override {
        Loop::Locked locked(loop_);
        if (livenessTimer_) pw_loop_destroy_source(loop_.loop(), livenessTimer_);
        sd_bus_slot_unref(monitorsChanged_);
        session_.reset();
    }

    bool usable() const { return loop_.ok(); }

    bool screenCaptureAllowed() override {
        Loop::Locked locked(loop_);
        return session().ready();
    }
    bool inputControlAllowed() override {
        Loop::Locked locked(loop_);
        return session().ready();
    }
    // Mutter's own interfaces ask nobody.
    void requestScreenCapture() override {}
    void requestInputControl() override {}

    void shareableDisplays(
        std::function<void(std::optional<std::vector<Display>>)> completion) override {
        std::optional<std::vector<Display>> displays;
        {
            Loop::Locked locked(loop_);
            if (auto monitors = currentMonitors(*bus_)) {
                monitors_ = std::move(*monitors);
                displays.emplace();
                for (const Monitor& monitor : monitors_) displays->push_back(monitor.display);
            }
        }
        completion(std::move(displays));
    }

    std::unique_ptr<Stream> createStream(const Display& display,
                                         const StreamConfiguration& configuration,
                                         StreamDelegate& delegate) override {
        mainThread_.check();
        Loop::Locked locked(loop_);
        for (const Monitor& monitor : monitors_) {
            if (monitor.display.id != display.id) continue;
            return createCaptureStream(loop_, session(), monitor.connector, configuration, delegate,
                                       [this, bounds = display.bounds](CaptureStream* stream)
                                           REQUIRES(loop_) {
                                               stream_ = stream;
                                               streamBounds_ = bounds;
                                               liveSince_ = std::chrono::steady_clock::now();
                                           });
        }
        return nullptr;
    }

    void post(const PointerEvent& event) override {
        mainThread_.check();
        awaitDevices();
        Loop::Locked locked(loop_);
        pasteText();
        if (!stream_) return;  // Mutter places the pointer on a running stream only
        // Where it was last posted: Wayland tells no client where the pointer is.
        if (!lastPosition_ || *lastPosition_ != event.position)
            session().movePointer(event.position.x - streamBounds_.x,
                                  event.position.y - streamBounds_.y);
        lastPosition_ = event.position;
        for (const ButtonCode& button : kButtonCodes)
            if (event.changed & button.button)
                session().button(button.code, (event.buttons & button.button) != 0);
    }

    // Mutter types a keysym only when the active layout has it, and drops the others while it
    // reports success. Printable ASCII and the keys that type nothing go as keysyms; any other
    // character is pasted, those of the strokes posted together in one paste.
    void post(const KeyStroke& stroke) override {
        mainThread_.check();
        awaitDevices();
        if (typedByPaste(stroke)) {
            if (pendingText_.empty())
                mainQueue_.post([this] {
                    Loop::Locked locked(loop_);
                    pasteText();
                });
            for (const char32_t character : stroke.text) appendUtf8(pendingText_, character);
            return;
        }
        Loop::Locked locked(loop_);
        pasteText();
        session().keysym(stroke.keysym, true);
        session().keysym(stroke.keysym, false);
    }

    void post(const Shortcut& shortcut) override {
        mainThread_.check();
        awaitDevices();
        Loop::Locked locked(loop_);
        pasteText();
        const auto keys = shortcut.keys();
        for (const std::uint32_t keysym : keys) session().keysym(keysym, true);
        for (auto key = keys.rbegin(); key != keys.rend(); ++key) session().keysym(*key, false);
    }

    void post(const ScrollEvent& event) override {
        mainThread_.check();
        awaitDevices();
        Loop::Locked locked(loop_);
        pasteText();
        // Positive deltas scroll up, positive steps down.
        session().wheel(-scroll_.clicks(event.delta));
    }

    std::optional<Point> pointerPosition() override {
        mainThread_.check();
        return lastPosition_;
    }

    void exit(int status) override {
        mainThread_.check();
        {
            Loop::Locked locked(loop_);
            pasteText();
            // Mutter releases whatever its virtual devices still hold as they go.
            if (session_) session_->stop();
            bus_->drain();
        }
        exitNow(status);
    }

private:
    // Main thread. The session's virtual devices join the seat a moment after they are made,
    // and the clients bind them a moment later still: an event before that is lost, or (the
    // pointer's first absolute motion) lands short of its place. The first events after the
    // start wait that moment out.
    void awaitDevices() {
        if (devicesSettled_) return;
        std::optional<std::chrono::steady_clock::time_point> since;
        {
            Loop::Locked locked(loop_);
            if (stream_) since = liveSince_;
        }
        if (!since) return;
        std::this_thread::sleep_until(*since + kDeviceSettle);
        devicesSettled_ = true;
    }

    // The characters waiting to be pasted, in order before what follows them.
    void pasteText() REQUIRES(loop_) {
        if (pendingText_.empty()) return;
        session().paste(pendingText_);
        pendingText_.clear();
    }

    // Made once, on first need: a session that cannot be made stays unmade.
    Session& session() REQUIRES(loop_) {
        if (!session_) {
            session_ = makeMutterSession(*bus_);
            session_->onClosed([this]() REQUIRES(loop_) { streamEnded(StopReason::sourceLost); });
        }
        return *session_;
    }

    void streamEnded(StopReason reason) REQUIRES(loop_) {
        if (stream_) stream_->stop(reason);
    }

    // Loop thread. A still picture brings no frames, so a compositor that stopped answering
    // would go unnoticed: while a stream runs, Mutter is asked to answer a ping every so often,
    // and one it leaves unanswered too long ends the stream as its leaving would.
    static void onLivenessTick(void* self, std::uint64_t) {
        auto& platform = *static_cast<GnomePlatform*>(self);
        platform.loop_.assertLocked();
        platform.bus_->drain();  // runs out the ping whose answer is overdue
        if (!platform.stream_ || platform.pingPending_) return;
        Message ping;
        if (sd_bus_message_new_method_call(platform.bus_->get(), ping.out(),
                                           "org.gnome.Mutter.ScreenCast",
                                           "/org/gnome/Mutter/ScreenCast",
                                           "org.freedesktop.DBus.Peer", "Ping") < 0)
            return;
        const auto patience = std::chrono::microseconds(kPingPatience).count();
        if (sd_bus_call_async(platform.bus_->get(), nullptr, ping.get(), onPingAnswer, self,
                              std::uint64_t(patience)) >= 0) {
            platform.pingPending_ = true;
            (void)sd_bus_flush(platform.bus_->get());
        }
    }

    static int onPingAnswer(sd_bus_message* answer, void* self, sd_bus_error*) {
        auto& platform = *static_cast<GnomePlatform*>(self);
        platform.loop_.assertLocked();
        platform.pingPending_ = false;
        if (sd_bus_message_is_method_error(answer, nullptr))
            platform.streamEnded(StopReason::sourceLost);
        return 0;
    }

    static int onMonitorsChanged(sd_bus_message*, void* self, sd_bus_error*) {
        auto& platform = *static_cast<GnomePlatform*>(self);
        platform.loop_.assertLocked();
        platform.streamEnded(StopReason::displayChanged);
        return 0;
    }

    OwningThread mainThread_{std::this_thread::get_id()};
    MainQueue& mainQueue_;
    std::unique_ptr<Bus> bus_;  // outlives the loop that watches it
    Loop loop_;
    std::unique_ptr<Session> session_ GUARDED_BY(loop_);
    sd_bus_slot* monitorsChanged_ GUARDED_BY(loop_) = nullptr;
    spa_source* livenessTimer_ GUARDED_BY(loop_) = nullptr;
    bool pingPending_ GUARDED_BY(loop_) = false;
    std::vector<Monitor> monitors_ GUARDED_BY(loop_);    // as last listed
    CaptureStream* stream_ GUARDED_BY(loop_) = nullptr;  // the one running
    Rect streamBounds_ GUARDED_BY(loop_);
    std::chrono::steady_clock::time_point liveSince_ GUARDED_BY(loop_);
    ScrollAccumulator scroll_ GUARDED_BY(loop_);
    // Main thread.
    std::string pendingText_;  // UTF-8, to be pasted
    std::optional<Point> lastPosition_;
    bool devicesSettled_ = false;
};

}  // namespace

std::unique_ptr<Platform> makePlatform(MainQueue& main, std::string& whyNot) {
    auto bus = std::make_unique<Bus>();
    if (!mutterAnswers(*bus, whyNot)) return nullptr;
    auto platform = std::make_unique<GnomePlatform>(main, std::move(bus));
    if (!platform->usable()) {
        whyNot = "PipeWire's thread could not start";
        return nullptr;
    }
    return platform;
}

}  // namespace quillfen::gnome
