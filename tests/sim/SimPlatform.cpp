#include "tests/sim/SimPlatform.h"

#include <future>
#include <sstream>
#include <thread>

namespace quillfen::sim {
namespace {

class SimEventSource final : public EventSource {};

const char* nameOf(MouseEventType type) {
    switch (type) {
        case MouseEventType::leftMouseDown:
            return "leftDown";
        case MouseEventType::leftMouseUp:
            return "leftUp";
        case MouseEventType::rightMouseDown:
            return "rightDown";
        case MouseEventType::rightMouseUp:
            return "rightUp";
        case MouseEventType::mouseMoved:
            return "moved";
        case MouseEventType::leftMouseDragged:
            return "leftDragged";
        case MouseEventType::rightMouseDragged:
            return "rightDragged";
    }
    return "?";
}

}  // namespace

std::string describe(const Event& event) {
    std::ostringstream text;
    if (auto* mouse = std::get_if<MouseEvent>(&event)) {
        text << nameOf(mouse->type) << '(' << mouse->position.x << ',' << mouse->position.y << ','
             << (mouse->button == MouseButton::left ? "left" : "right") << ')';
    } else if (auto* key = std::get_if<KeyEvent>(&event)) {
        text << (key->down ? "keyDown(" : "keyUp(") << key->virtualKey;
        for (char16_t unit : key->text) text << ",U+" << std::hex << unsigned(unit) << std::dec;
        text << ')';
    } else {
        text << "scroll(" << std::get<ScrollEvent>(event).delta << ')';
    }
    return text.str();
}

std::vector<std::string> SimPlatform::describePosted() const {
    std::vector<std::string> events;
    for (const PostedEvent& event : posted) events.push_back(describe(event.event));
    return events;
}

bool SimStream::addOutput(StreamOutput& newOutput, OutputType type, SerialQueue& newQueue) {
    platform_.calls.push_back("addOutput");
    if (platform_.addOutputFails) return false;
    output = &newOutput;
    queue = &newQueue;
    outputType = type;
    return true;
}

void SimStream::start(std::function<void(bool)> completion) {
    platform_.calls.push_back("start");
    const bool started = !platform_.startFails;
    platform_.complete([completion = std::move(completion), started] { completion(started); });
}

void SimStream::deliver(const Sample& sample, OutputType type) {
    std::promise<void> done;
    queue->async([&] {
        output->didOutputSample(sample, type);
        done.set_value();
    });
    done.get_future().wait();
}

void SimStream::stopWithError() {
    std::thread([this] { delegate_.streamDidStop(); }).join();
}

void SimPlatform::complete(std::function<void()> completion) {
    if (!holdCompletions) return completion();
    std::lock_guard lock(pendingMutex_);
    pending_.push_back(std::move(completion));
}

void SimPlatform::completePending() {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(pendingMutex_);
        ready.swap(pending_);
    }
    for (auto& completion : ready) std::thread(std::move(completion)).join();
}

bool SimPlatform::screenCaptureAllowed() {
    calls.push_back("screenCaptureAllowed");
    return screenAllowed;
}

bool SimPlatform::inputControlAllowed() {
    calls.push_back("inputControlAllowed");
    return controlAllowed;
}

void SimPlatform::requestScreenCapture() {
    calls.push_back("requestScreenCapture");
}
void SimPlatform::requestInputControl() {
    calls.push_back("requestInputControl");
}

void SimPlatform::shareableDisplays(
    std::function<void(std::optional<std::vector<Display>>)> completion) {
    calls.push_back("shareableDisplays");
    complete([completion = std::move(completion), answer = displays] { completion(answer); });
}

DisplayId SimPlatform::mainDisplay() {
    calls.push_back("mainDisplay");
    return mainDisplayId;
}

Rect SimPlatform::displayBounds(DisplayId display) {
    calls.push_back("displayBounds");
    auto found = bounds.find(display);
    return found == bounds.end() ? Rect{} : found->second;
}

std::unique_ptr<Stream> SimPlatform::createStream(const Display& display,
                                                  const StreamConfiguration& newConfiguration,
                                                  StreamDelegate& delegate) {
    calls.push_back("createStream");
    configuration = newConfiguration;
    streamDisplay = display;
    auto created = std::make_unique<SimStream>(*this, delegate);
    stream = created.get();
    return created;
}

std::unique_ptr<EventSource> SimPlatform::createEventSource() {
    if (noEventSource) return nullptr;
    return std::make_unique<SimEventSource>();
}

void SimPlatform::record(const EventSource* source, Event event) {
    if (refuseEvent && refuseEvent(event)) return;
    posted.push_back({std::move(event), source != nullptr});
}

void SimPlatform::post(EventSource* source, const MouseEvent& event) {
    record(source, event);
}
void SimPlatform::post(EventSource* source, const KeyEvent& event) {
    record(source, event);
}
void SimPlatform::post(EventSource* source, const ScrollEvent& event) {
    record(source, event);
}

std::optional<Point> SimPlatform::pointerPosition() {
    calls.push_back("pointerPosition");
    return pointer;
}

void SimPlatform::exit(int status) {
    exitStatus = status;
}

}  // namespace quillfen::sim
