// The simulation layer: every answer the platform gives is set by the test, every event the
// logic posts and every request it makes is recorded, and the capture stream is driven by hand.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Platform.h"
#include "platform/portable/SerialQueue.h"

namespace quillfen::sim {

using Event = std::variant<MouseEvent, KeyEvent, ScrollEvent>;

struct PostedEvent {
    Event event;
    bool fromSource = false;  // posted with an event source rather than none
};

class SimPlatform;

class SimStream final : public Stream {
public:
    SimStream(SimPlatform& platform, StreamDelegate& delegate)
        : platform_(platform), delegate_(delegate) {}
    bool addOutput(StreamOutput& output, OutputType type, SerialQueue& queue) override;
    void start(std::function<void(bool)> completion) override;

    // Hands a sample to the output on its queue and waits until the output is done with it.
    void deliver(const Sample& sample, OutputType type = OutputType::screen);
    // Reports the stop from a thread of its own and waits for the report to be handled.
    void stopWithError();

    StreamOutput* output = nullptr;
    SerialQueue* queue = nullptr;
    std::optional<OutputType> outputType;

private:
    SimPlatform& platform_;
    StreamDelegate& delegate_;
};

class SimPlatform final : public Platform {
public:
    // ---- answers --------------------------------------------------------------------------
    bool screenAllowed = true;
    bool controlAllowed = true;
    // Nothing: the shareable content cannot be had.
    std::optional<std::vector<Display>> displays = std::vector<Display>{{7, 1440, 900}};
    DisplayId mainDisplayId = 7;
    std::map<DisplayId, Rect> bounds = {{7, {0, 0, 1440, 900}}};
    bool addOutputFails = false;
    bool startFails = false;
    // When set, the completions of shareableDisplays and start wait for completePending().
    bool holdCompletions = false;
    std::optional<Point> pointer = Point{10, 20};
    // Events for which this answers true cannot be created and are not posted.
    std::function<bool(const Event&)> refuseEvent;
    bool noEventSource = false;

    // ---- what the logic did ----------------------------------------------------------------
    std::vector<std::string> calls;  // platform operations in the order they were asked
    std::vector<PostedEvent> posted;
    std::atomic<int> exitStatus{-1};  // -1 until exit() is called
    std::optional<StreamConfiguration> configuration;
    std::optional<Display> streamDisplay;
    SimStream* stream = nullptr;  // owned by the logic once created

    // The events posted so far, one text each, as describe() gives them.
    std::vector<std::string> describePosted() const;

    // Runs the completions held back by holdCompletions, each on a thread of its own.
    void completePending();

    // ---- Platform ----------------------------------------------------------------------------
    bool screenCaptureAllowed() override;
    bool inputControlAllowed() override;
    void requestScreenCapture() override;
    void requestInputControl() override;
    void shareableDisplays(
        std::function<void(std::optional<std::vector<Display>>)> completion) override;
    DisplayId mainDisplay() override;
    Rect displayBounds(DisplayId display) override;
    std::unique_ptr<Stream> createStream(const Display& display,
                                         const StreamConfiguration& configuration,
                                         StreamDelegate& delegate) override;
    std::unique_ptr<EventSource> createEventSource() override;
    void post(EventSource* source, const MouseEvent& event) override;
    void post(EventSource* source, const KeyEvent& event) override;
    void post(EventSource* source, const ScrollEvent& event) override;
    std::optional<Point> pointerPosition() override;
    void exit(int status) override;

private:
    friend class SimStream;
    void record(const EventSource* source, Event event);
    void complete(std::function<void()> completion);

    std::mutex pendingMutex_;
    std::vector<std::function<void()>> pending_;  // guarded by pendingMutex_
};

std::string describe(const Event& event);

}  // namespace quillfen::sim
