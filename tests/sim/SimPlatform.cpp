#include "tests/sim/SimPlatform.h"

#include <future>
#include <sstream>
#include <thread>

namespace quillfen::sim {
namespace {

std::string buttonsText(Buttons buttons) {
    switch (buttons) {
        case 0:
            return "none";
        case kLeftButton:
            return "left";
        case kRightButton:
            return "right";
        case kLeftButton | kRightButton:
            return "left+right";
        default:
            return "?" + std::to_string(buttons);
    }
}

}  // namespace

std::string describe(const Event& event) {
    std::ostringstream text;
    if (const auto* pointer = std::get_if<PointerEvent>(&event)) {
        text << "pointer(" << pointer->position.x << ',' << pointer->position.y
             << ",held=" << buttonsText(pointer->buttons)
             << ",changed=" << buttonsText(pointer->changed) << ')';
    } else if (const auto* key = std::get_if<KeyStroke>(&event)) {
        text << "key(" << std::hex << key->keysym;
        for (const char32_t character : key->text) text << ",U+" << std::uint32_t(character);
        text << ')';
    } else if (const auto* shortcut = std::get_if<Shortcut>(&event)) {
        text << "chord(" << std::hex;
        const char* separator = "";
        for (const std::uint32_t keysym : shortcut->keys()) {
            text << separator << keysym;
            separator = ",";
        }
        text << ')';
    } else {
        text << "scroll(" << std::get<ScrollEvent>(event).delta << ')';
    }
    return text.str();
}

std::vector<std::string> SimPlatform::describePosted() const {
    std::vector<std::string> events;
    events.reserve(posted.size());
    for (const Event& event : posted) events.push_back(describe(event));
    return events;
}

std::vector<Display> SimPlatform::oneDisplay() {
    Display display;
    display.id = 7;
    display.width = 1440;
    display.height = 900;
    display.bounds = {0, 0, 1440, 900};
    display.main = true;
    return {display};
}

bool SimStream::addOutput(StreamOutput& newOutput, SerialQueue& newQueue) {
    platform_.calls.push_back("addOutput");
    if (platform_.addOutputFails) return false;
    output = &newOutput;
    queue = &newQueue;
    return true;
}

void SimStream::start(std::function<void(bool)> completion) {
    platform_.calls.push_back("start");
    const bool started = !platform_.startFails;
    platform_.complete([completion = std::move(completion), started] { completion(started); });
}

void SimStream::onQueue(const std::function<void()>& job) {
    std::promise<void> done;
    queue->async([&] {
        job();
        done.set_value();
    });
    done.get_future().wait();
}

void SimStream::deliver(const Frame& frame) {
    onQueue([&] { output->didOutputFrame(frame); });
}

void SimStream::stop(StopReason reason) {
    std::thread([this, reason] { delegate_.streamDidStop(reason); }).join();
}

void SimPlatform::complete(std::function<void()> completion) {
    if (!holdCompletions) return completion();
    MutexLock lock(pendingMutex_);
    pending_.push_back(std::move(completion));
}

void SimPlatform::completePending() {
    std::vector<std::function<void()>> ready;
    {
        MutexLock lock(pendingMutex_);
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

void SimPlatform::record(Event event) {
    if (exitStatus != -1) postedAfterExit = true;
    posted.push_back(std::move(event));
    if (afterEvent) afterEvent();
}

void SimPlatform::post(const PointerEvent& event) {
    record(event);
}
void SimPlatform::post(const KeyStroke& stroke) {
    record(stroke);
}
void SimPlatform::post(const Shortcut& shortcut) {
    record(shortcut);
}
void SimPlatform::post(const ScrollEvent& event) {
    record(event);
}

std::optional<Point> SimPlatform::pointerPosition() {
    calls.push_back("pointerPosition");
    return pointer;
}

void SimPlatform::exit(int status) {
    exitStatus = status;
}

}  // namespace quillfen::sim
