// Standard input's bytes through the agent's whole command path: line splitting, the line limit,
// the JSON envelope, validation and input injection on the simulation layer. After every line the
// injector's state and events must be sound and the command the one the plain JSON tree gives,
// and at the end of input no button may stay pressed.
//
// Input: a 14-byte setup, then the bytes of standard input.
//   0      flags: 1 no pointer position; the other bits are not used
//   1..8   bounds: origin x, origin y (signed), width, height (unsigned), 16 bits each, big-endian
//   9..12  the pointer's position in half points (signed, 16 bits each)
//   13     the size of each read, 0 for the whole input at once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/Capture/Capture.h"
#include "agent/Capture/Commands/Command.h"
#include "agent/Capture/Commands/LineSplitter.h"
#include "agent/Capture/Commands/Vocabulary.h"
#include "tests/fuzz/Invariant.h"
#include "tests/fuzz/ReferenceCommand.h"
#include "tests/fuzz/ReferenceLines.h"
#include "tests/sim/SimPlatform.h"
#include "tests/support/MemorySink.h"

namespace quillfen {
namespace {

constexpr std::size_t kSetupSize = 14;

using fuzz::check;

int signed16(const std::uint8_t* bytes) {
    return static_cast<std::int16_t>((bytes[0] << 8) | bytes[1]);
}
int unsigned16(const std::uint8_t* bytes) {
    return (bytes[0] << 8) | bytes[1];
}

bool isSpecialKey(std::uint32_t keysym) {
    return std::ranges::find(kSpecialKeys, keysym) != kSpecialKeys.end();
}

bool isModifier(std::uint32_t keysym) {
    return std::ranges::find(kChordModifiers, keysym) != kChordModifiers.end();
}

// One character, with the keysym that the Latin-1 or the Unicode rule gives it.
bool isTypedCharacter(const KeyStroke& stroke) {
    if (stroke.text.size() != 1) return false;
    const char32_t character = stroke.text[0];
    if (character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return false;
    return stroke.keysym ==
           (character < 0x100 ? std::uint32_t(character) : kUnicodeKeysymBase + character);
}

// The events of one command line, read against the buttons the posted events hold so far.
class EventChecker {
public:
    explicit EventChecker(const Rect& bounds) : bounds_(bounds) {}

    std::int64_t held() const { return held_; }

    void pointer(const PointerEvent& event, bool fromInput) {
        const Point& at = event.position;
        check(std::isfinite(at.x) && std::isfinite(at.y), "pointer event at a finite position");
        if (fromInput) {
            check(at.x >= bounds_.x && at.x <= bounds_.x + bounds_.width - 1 && at.y >= bounds_.y &&
                      at.y <= bounds_.y + bounds_.height - 1,
                  "pointer event inside bounds");
        }
        constexpr Buttons kKnown = kLeftButton | kRightButton;
        check((event.buttons & ~kKnown) == 0 && (event.changed & ~kKnown) == 0,
              "only the left and right buttons");
        check((held_ ^ event.changed) == event.buttons,
              "the changed buttons are exactly those pressed or released");
        held_ = event.buttons;
    }

    void key(const KeyStroke& stroke) {
        check(isSpecialKey(stroke.keysym) ? stroke.text.empty() : isTypedCharacter(stroke),
              "a special key or one typed character");
    }

    // Modifiers, then one key that may be pressed, in its one form.
    void shortcut(const Shortcut& shortcut) {
        const auto keys = shortcut.keys();
        check(!keys.empty() && keys.size() <= kMaxShortcutKeys, "one to five keys");
        for (std::size_t i = 0; i + 1 < keys.size(); ++i)
            check(isModifier(keys[i]), "modifiers before the last key");
        const std::uint32_t last = keys.back();
        const bool character = last < 0x100 || (last >= kUnicodeKeysymBase + 0x100 &&
                                                last <= kUnicodeKeysymBase + 0x10FFFF);
        const std::uint32_t code = last < 0x100 ? last : last - kUnicodeKeysymBase;
        check(isModifier(last) || isSpecialKey(last) ||
                  std::ranges::find(kChordKeys, last) != kChordKeys.end() ||
                  (last >= kFirstFunctionKey && last <= kLastFunctionKey) ||
                  (last >= kFirstKeypadKey && last <= kLastKeypadKey) ||
                  (character && code >= 0x20 && !(code >= 0x7F && code < 0xA0) &&
                   !(code >= 0xD800 && code <= 0xDFFF)),
              "a last key a chord may press");
    }

    void scroll(const ScrollEvent& event) {
        check(event.delta >= kLowestScrollDelta && event.delta <= kHighestScrollDelta,
              "a scroll of at most 100 pixels");
    }

    void line(const std::vector<sim::Event>& events, std::size_t from) {
        check(events.size() - from <= 1, "one event a command");
        for (std::size_t i = from; i < events.size(); ++i) {
            const sim::Event& event = events[i];
            if (const auto* pointer = std::get_if<PointerEvent>(&event)) {
                this->pointer(*pointer, true);
            } else if (const auto* stroke = std::get_if<KeyStroke>(&event)) {
                key(*stroke);
            } else if (const auto* keys = std::get_if<Shortcut>(&event)) {
                shortcut(*keys);
            } else {
                scroll(std::get<ScrollEvent>(event));
            }
        }
    }

private:
    const Rect& bounds_;
    std::int64_t held_ = 0;
};

struct Setup {
    Rect bounds;
    std::optional<Point> pointer;
    std::size_t readSize = 0;
};

Setup setupOf(const std::uint8_t* bytes) {
    Setup setup;
    setup.bounds = {double(signed16(bytes + 1)), double(signed16(bytes + 3)),
                    double(unsigned16(bytes + 5)), double(unsigned16(bytes + 7))};
    if (!(bytes[0] & 1))
        setup.pointer = Point{signed16(bytes + 9) / 2.0, signed16(bytes + 11) / 2.0};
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
    testing::MemorySink sink;
    Capture capture(platform, sink);
    capture.injector.setBounds(setup.bounds);
    EventChecker events(setup.bounds);

    std::vector<std::string> lines;
    LineSplitter splitter([&](std::string_view line) {
        lines.emplace_back(line);
        check(line.size() <= LineSplitter::kMaxLineBytes, "no line over the limit");
        const std::size_t before = platform.posted.size();
        const auto command = commandOf(line);
        check(fuzz::sameCommand(command, fuzz::referenceCommandOf(line)),
              "the command the JSON tree gives");
        if (command) capture.input(*command);
        const std::int64_t buttons = capture.injector.buttons();
        check(buttons >= 0 && buttons <= 3, "buttons within 0..3");
        check(!setup.bounds.empty() || platform.posted.size() == before,
              "no event while bounds is empty");
        events.line(platform.posted, before);
        check(events.held() == buttons, "the buttons held are the ones pressed");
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
    const std::int64_t held = capture.injector.buttons();
    capture.releaseInputs();
    if (!setup.pointer && held != 0) {
        check(platform.posted.size() == before && capture.injector.buttons() == held,
              "no release without the pointer's position");
        return 0;
    }
    for (std::size_t i = before; i < platform.posted.size(); ++i) {
        const auto* release = std::get_if<PointerEvent>(&platform.posted[i]);
        check(release && release->position == *setup.pointer && release->buttons == 0,
              "only releases at the pointer at the end");
        // cppcheck-suppress nullPointerRedundantCheck ; check() above ends the run when it is null
        events.pointer(*release, false);
    }
    check(capture.injector.buttons() == 0 && events.held() == 0, "a release for every press");
    return 0;
}
