// The simulation layer: every answer the platform gives is set by the test, every event the
// logic posts and every request it makes is recorded, and the capture stream is driven by hand.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Platform.h"
#include "platform/portable/SerialQueue.h"
#include "platform/portable/ThreadSafety.h"

namespace quillfen::sim {

using Event = std::variant<PointerEvent, KeyStroke, ScrollEvent, Shortcut>;

class SimPlatform;

class SimStream final : public Stream {
public:
    SimStream(SimPlatform& platform, StreamDelegate& delegate)
        : platform_(platform), delegate_(delegate) {}
    bool addOutput(StreamOutput& output, SerialQueue& queue) override;
    void start(std::function<void(bool)> completion) override;

    // Hand a frame to the output on its queue and wait until the output is done.
    void deliver(const Frame& frame);
    // Reports the stop from a thread of its own and waits for the report to be handled.
    void stop(StopReason reason = StopReason::sourceLost);

    StreamOutput* output = nullptr;
    SerialQueue* queue = nullptr;

private:
    void onQueue(const std::function<void()>& job);

    SimPlatform& platform_;
    StreamDelegate& delegate_;
};

class SimPlatform final : public Platform {
public:
    // ---- answers --------------------------------------------------------------------------
    bool screenAllowed = true;
    bool controlAllowed = true;
    // Nothing: the shareable content cannot be had. At first one main display of 1440 x 900.
    std::optional<std::vector<Display>> displays = oneDisplay();
    bool addOutputFails = false;
    bool startFails = false;
    // When set, the completions of shareableDisplays and start wait for completePending().
    bool holdCompletions = false;
    std::optional<Point> pointer = Point{10, 20};
    // Runs after each event is recorded, for a test that acts in the middle of a run of commands.
    std::function<void()> afterEvent;

    // ---- what the logic did ----------------------------------------------------------------
    std::vector<std::string> calls;  // platform operations in the order they were asked
    std::vector<Event> posted;
    bool postedAfterExit =
        false;  // an event came after exit(), which a real exit never returns from
    std::atomic<int> exitStatus{-1};  // -1 until exit() is called
    std::optional<StreamConfiguration> configuration;
    std::optional<Display> streamDisplay;
    SimStream* stream = nullptr;  // owned by the logic once created

    // The events posted so far, one text each, as describe() gives them.
    std::vector<std::string> describePosted() const;

    // Runs the completions held back by holdCompletions, each on a thread of its own.
    void completePending();

    static std::vector<Display> oneDisplay();

    // ---- Platform ----------------------------------------------------------------------------
    bool screenCaptureAllowed() override;
    bool inputControlAllowed() override;
    void requestScreenCapture() override;
    void requestInputControl() override;
    void shareableDisplays(
        std::function<void(std::optional<std::vector<Display>>)> completion) override;
    std::unique_ptr<Stream> createStream(const Display& display,
                                         const StreamConfiguration& configuration,
                                         StreamDelegate& delegate) override;
    void post(const PointerEvent& event) override;
    void post(const KeyStroke& stroke) override;
    void post(const Shortcut& shortcut) override;
    void post(const ScrollEvent& event) override;
    std::optional<Point> pointerPosition() override;
    void exit(int status) override;

private:
    friend class SimStream;
    void record(Event event);
    void complete(std::function<void()> completion);

    Mutex pendingMutex_;
    std::vector<std::function<void()>> pending_ GUARDED_BY(pendingMutex_);
};

// "pointer(x,y,held=left,changed=left+right)", "key(ff0d)", "key(e9,U+e9)", "scroll(-5)",
// "chord(ffe3,63)".
std::string describe(const Event& event);

}  // namespace quillfen::sim
