// Standard input's bytes through the agent's whole command path: line splitting, the line limit,
// the JSON envelope, validation and input injection on the simulation layer. After every line the
// injector's state and events must be sound, and at the end of input no button may stay pressed.
//
// Input: a 14-byte setup, then the bytes of standard input.
//   0      flags: 1 no pointer position, 2 no event source
//   1..8   bounds: origin x, origin y (signed), width, height (unsigned), 16 bits each, big-endian
//   9..12  the pointer's position in half points (signed, 16 bits each)
//   13     the size of each read, 0 for the whole input at once
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/Capture/Capture.h"
#include "agent/Capture/CommandObject.h"
#include "agent/Capture/LineSplitter.h"
#include "tests/fuzz/Invariant.h"
#include "tests/fuzz/ReferenceLines.h"
#include "tests/sim/SimPlatform.h"
#include "tests/support/MemorySink.h"

namespace quillfen {
namespace {

constexpr std::size_t kSetupSize = 14;
constexpr std::int64_t kLeft = 1, kRight = 2;

using fuzz::check;
using fuzz::fail;

int signed16(const std::uint8_t* bytes) {
    return static_cast<std::int16_t>((bytes[0] << 8) | bytes[1]);
}
int unsigned16(const std::uint8_t* bytes) {
    return (bytes[0] << 8) | bytes[1];
}

bool isSpecialKeyCode(std::uint16_t code) {
    for (std::uint16_t special : {36, 48, 53, 51, 117, 123, 126, 124, 125})
        if (code == special) return true;
    return false;
}

// One character: a unit outside the surrogates, or a high surrogate followed by a low one.
bool isOneCharacter(const std::u16string& text) {
    auto high = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    auto low = [](char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    if (text.size() == 1) return !high(text[0]) && !low(text[0]);
    return text.size() == 2 && high(text[0]) && low(text[1]);
}

// The events of one command line, read against the buttons the posted events hold so far.
class EventChecker {
public:
    explicit EventChecker(const Rect& bounds) : bounds_(bounds) {}

    std::int64_t held() const { return held_; }

    void mouse(const MouseEvent& event, bool fromInput) {
        const Point& at = event.position;
        check(std::isfinite(at.x) && std::isfinite(at.y), "mouse event at a finite position");
        if (fromInput) {
            check(at.x >= bounds_.x && at.x <= bounds_.x + bounds_.width - 1 && at.y >= bounds_.y &&
                      at.y <= bounds_.y + bounds_.height - 1,
                  "mouse event inside bounds");
        }
        const bool right = event.button == MouseButton::right;
        check(event.button == MouseButton::left || right, "a known mouse button");
        switch (event.type) {
            case MouseEventType::leftMouseDown:
            case MouseEventType::rightMouseDown:
            case MouseEventType::leftMouseUp:
            case MouseEventType::rightMouseUp: {
                const bool down = event.type == MouseEventType::leftMouseDown ||
                                  event.type == MouseEventType::rightMouseDown;
                const bool rightType = event.type == MouseEventType::rightMouseDown ||
                                       event.type == MouseEventType::rightMouseUp;
                check(right == rightType, "a press or release names its own button");
                const std::int64_t bit = right ? kRight : kLeft;
                check(down != bool(held_ & bit),
                      "a press of a free button, a release of a held one");
                held_ ^= bit;
                break;
            }
            case MouseEventType::mouseMoved:
                check(held_ == 0, "plain motion only with no button held");
                break;
            case MouseEventType::leftMouseDragged:
                check(held_ & kLeft, "a left drag holds the left button");
                break;
            case MouseEventType::rightMouseDragged:
                check(held_ == kRight, "a right drag holds only the right button");
                break;
            default:
                fail("a known mouse event type");
        }
        if (event.type >= MouseEventType::mouseMoved)
            check(right == bool(held_ & kRight), "motion names the right button when it is held");
    }

    // Key events come as one stroke: a press, then the release of the same key and text.
    void key(const KeyEvent& event) {
        check(event.virtualKey == 0 ? isOneCharacter(event.text)
                                    : isSpecialKeyCode(event.virtualKey) && event.text.empty(),
              "a special key or one typed character");
        if (event.down) {
            check(!pendingKey_, "a key pressed while another is down");
            pendingKey_ = event;
        } else {
            check(pendingKey_ && pendingKey_->virtualKey == event.virtualKey &&
                      pendingKey_->text == event.text,
                  "a key released after its own press");
            pendingKey_.reset();
        }
    }

    void scroll(const ScrollEvent& event) {
        check(event.delta >= -100 && event.delta <= 100, "a scroll of at most 100 pixels");
    }

    void line(const std::vector<sim::PostedEvent>& events, std::size_t from, bool sourceGiven) {
        for (std::size_t i = from; i < events.size(); ++i) {
            check(events[i].fromSource == sourceGiven, "a command's events come from its source");
            const sim::Event& event = events[i].event;
            if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
                this->mouse(*mouse, true);
            } else if (const auto* key = std::get_if<KeyEvent>(&event)) {
                this->key(*key);
            } else {
                scroll(std::get<ScrollEvent>(event));
            }
        }
        check(!pendingKey_, "every key stroke complete within its line");
    }

private:
    const Rect& bounds_;
    std::int64_t held_ = 0;
    std::optional<KeyEvent> pendingKey_;
};

struct Setup {
    Rect bounds;
    std::optional<Point> pointer;
    bool noEventSource = false;
    std::size_t readSize = 0;
};

Setup setupOf(const std::uint8_t* bytes) {
    Setup setup;
    setup.bounds = {double(signed16(bytes + 1)), double(signed16(bytes + 3)),
                    double(unsigned16(bytes + 5)), double(unsigned16(bytes + 7))};
    if (!(bytes[0] & 1))
        setup.pointer = Point{signed16(bytes + 9) / 2.0, signed16(bytes + 11) / 2.0};
    setup.noEventSource = bytes[0] & 2;
    setup.readSize = bytes[13];
    return setup;
}

}  // namespace
}  // namespace quillfen

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillfen;
    if (size < kSetupSize) return 0;
    const Setup setup = setupOf(data);
    const std::string_view input(reinterpret_cast<const char*>(data) + kSetupSize,
                                 size - kSetupSize);

    sim::SimPlatform platform;
    platform.pointer = setup.pointer;
    platform.noEventSource = setup.noEventSource;
    testing::MemorySink sink;
    Capture capture(platform, sink);
    capture.bounds = setup.bounds;
    EventChecker events(capture.bounds);

    std::vector<std::string> lines;
    LineSplitter splitter([&](std::string_view line) {
        lines.emplace_back(line);
        check(line.size() <= LineSplitter::kMaxLineBytes, "no line over the limit");
        const std::size_t before = platform.posted.size();
        if (const auto command = commandObjectOf(line)) capture.input(*command);
        check(capture.buttons >= 0 && capture.buttons <= 3, "buttons within 0..3");
        check(!capture.bounds.empty() || platform.posted.size() == before,
              "no event while bounds is empty");
        events.line(platform.posted, before, !setup.noEventSource);
        check(events.held() == capture.buttons, "the buttons held are the ones pressed");
    });
    const std::size_t capacity = splitter.capacity();
    const std::size_t step = setup.readSize ? setup.readSize : input.size() + 1;
    for (std::size_t at = 0; at < input.size(); at += step) splitter.feed(input.substr(at, step));
    splitter.finish();
    check(splitter.capacity() == capacity, "the line buffer never grows");
    check(lines == fuzz::referenceLines(input, LineSplitter::kMaxLineBytes),
          "the lines the envelope defines, however the reads cut them");

    // The end of input: every held button released at the pointer, when the pointer is known.
    const std::size_t before = platform.posted.size();
    const std::int64_t held = capture.buttons;
    capture.releaseInputs();
    if (!setup.pointer) {
        check(platform.posted.size() == before && capture.buttons == held,
              "no release without the pointer's position");
        return 0;
    }
    for (std::size_t i = before; i < platform.posted.size(); ++i) {
        const auto* release = std::get_if<MouseEvent>(&platform.posted[i].event);
        check(release && !platform.posted[i].fromSource && release->position == *setup.pointer &&
                  (release->type == MouseEventType::leftMouseUp ||
                   release->type == MouseEventType::rightMouseUp),
              "only releases at the pointer at the end");
        // cppcheck-suppress nullPointerRedundantCheck ; check() above ends the run when it is null
        events.mouse(*release, false);
    }
    check(capture.buttons == 0 && events.held() == 0, "a release for every press");
    return 0;
}
