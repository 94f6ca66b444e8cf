// The input shell over an edge that writes down what reaches it: what waits for the thread's job,
// what goes first, which buttons go out, and what is dropped.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/common/InputShell.h"

namespace quillfen {
namespace {

constexpr std::uint32_t kLeftCode = 11;
constexpr std::uint32_t kRightCode = 33;

// Every call as a word; the strokes by their keysyms.
class RecordingInput final : public InputShell {
public:
    RecordingInput()
        : InputShell([this](std::function<void()> job) { jobs.push_back(std::move(job)); },
                     {kLeftCode, kRightCode}) {}

    void runJobs() {
        for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i]();
        jobs.clear();
    }
    using InputShell::lastPosition;

    std::vector<std::string> calls;
    std::vector<std::function<void()>> jobs;
    bool open = true;  // the layer takes events
    bool movable = true;
    std::optional<Point> from;  // as the last move was told

private:
    bool takesInput() override { return open; }
    Stroke classify(const KeyStroke& stroke) override {
        if (stroke.keysym == 0) return Stroke::dropped;
        return stroke.text.empty() ? Stroke::typedNow : Stroke::held;
    }
    bool takes(const Shortcut& shortcut) override { return shortcut.count != 0; }
    void typeHeld(std::span<const KeyStroke> strokes) override {
        std::string typed = "held";
        for (const KeyStroke& stroke : strokes) typed += " " + std::to_string(stroke.keysym);
        calls.push_back(typed);
    }
    void typeNow(const KeyStroke& stroke) override {
        calls.push_back("now " + std::to_string(stroke.keysym));
    }
    bool move(Point to, const std::optional<Point>& last) override {
        from = last;
        calls.push_back("move " + std::to_string(int(to.x)) + "," + std::to_string(int(to.y)));
        return movable;
    }
    void button(std::uint32_t code, bool pressed) override {
        calls.push_back((pressed ? "down " : "up ") + std::to_string(code));
    }
    void pointerDone(const PointerEvent&) override { calls.push_back("done"); }
    void press(const Shortcut& shortcut) override {
        calls.push_back("shortcut " + std::to_string(shortcut.keys().back()));
    }
    void scroll(int clicks) override { calls.push_back("scroll " + std::to_string(clicks)); }
};

KeyStroke held(std::uint32_t keysym) {
    return {keysym, U"x"};
}

Shortcut shortcutOf(std::uint32_t keysym) {
    Shortcut shortcut;
    shortcut.keysyms[0] = keysym;
    shortcut.count = 1;
    return shortcut;
}

using Calls = std::vector<std::string>;

TEST(InputShellTest, HeldStrokesAreTypedTogetherByOneJob) {
    RecordingInput input;
    input.post(held(1));
    input.post(held(2));
    EXPECT_TRUE(input.calls.empty());
    ASSERT_EQ(input.jobs.size(), 1u);
    input.runJobs();
    input.post(held(3));
    input.runJobs();
    EXPECT_EQ(input.calls, (Calls{"held 1 2", "held 3"}));
}

TEST(InputShellTest, EveryEventButAMotionAloneTypesTheHeldStrokesFirst) {
    struct Case {
        const char* name;
        std::function<void(RecordingInput&)> post;
        Calls calls;  // after two held strokes
    };
    const Case cases[] = {
        {"motion",
         [](RecordingInput& in) {
             in.post(PointerEvent{{5, 6}});
         },
         {"held 1 2", "move 5,6", "done"}},
        {"press",
         [](RecordingInput& in) {
             in.post(PointerEvent{{5, 6}, 1, 1});
         },
         {"held 1 2", "move 5,6", "down 11", "done"}},
        {"stroke typed now",
         [](RecordingInput& in) {
             in.post(KeyStroke{9, U""});
         },
         {"held 1 2", "now 9"}},
        {"shortcut",
         [](RecordingInput& in) { in.post(shortcutOf(7)); },
         {"held 1 2", "shortcut 7"}},
        {"scroll", [](RecordingInput& in) { in.post(ScrollEvent{100}); }, {"held 1 2", "scroll 2"}},
        {"typed on demand", [](RecordingInput& in) { in.typePending(); }, {"held 1 2"}},
    };
    for (const Case& c : cases) {
        RecordingInput input;
        input.post(held(1));
        input.post(held(2));
        c.post(input);
        EXPECT_EQ(input.calls, c.calls) << c.name;
        // The job finds nothing left, and says so, so that the layer may take in its news.
        input.calls.clear();
        input.runJobs();
        EXPECT_EQ(input.calls, (Calls{"held"})) << c.name;
    }
}

TEST(InputShellTest, OnlyAMotionAloneWithNothingHeldLeavesTheLayerUnasked) {
    RecordingInput input;
    input.post(PointerEvent{{1, 2}});
    input.post(PointerEvent{{1, 2}, 0, 0});
    EXPECT_EQ(input.calls, (Calls{"move 1,2", "done", "move 1,2", "done"}));
    input.calls.clear();
    input.post(PointerEvent{{1, 2}, 0, kLeftButton});  // a release
    input.post(ScrollEvent{0});
    EXPECT_EQ(input.calls, (Calls{"held", "move 1,2", "up 11", "done", "held", "scroll 0"}));
}

TEST(InputShellTest, TheChangedButtonsGoOutLeftBeforeRightAsPressedOrReleased) {
    struct Case {
        Buttons buttons;
        Buttons changed;
        Calls calls;
    };
    const Case cases[] = {
        {kLeftButton | kRightButton, kLeftButton | kRightButton, {"down 11", "down 33"}},
        {0, kLeftButton | kRightButton, {"up 11", "up 33"}},
        {kLeftButton, kLeftButton | kRightButton, {"down 11", "up 33"}},
        {kRightButton, kLeftButton | kRightButton, {"up 11", "down 33"}},
        {kLeftButton | kRightButton, kRightButton, {"down 33"}},  // the left held, unchanged
        {kLeftButton, 0, {}},
    };
    for (const Case& c : cases) {
        RecordingInput input;
        input.post(PointerEvent{{0, 0}, c.buttons, c.changed});
        Calls calls;
        for (const std::string& call : input.calls)
            if (call.starts_with("down") || call.starts_with("up")) calls.push_back(call);
        EXPECT_EQ(calls, c.calls) << int(c.buttons) << " " << int(c.changed);
    }
}

TEST(InputShellTest, APositionTheLayerRefusesDropsTheButtonsAndIsNotTheLastPosition) {
    RecordingInput input;
    input.post(PointerEvent{{1, 1}});
    input.movable = false;
    input.calls.clear();
    input.post(PointerEvent{{2, 2}, kLeftButton, kLeftButton});
    EXPECT_EQ(input.calls, (Calls{"held", "move 2,2"}));
    EXPECT_EQ(input.lastPosition(), (Point{1, 1}));
    input.movable = true;
    input.post(PointerEvent{{3, 3}});
    EXPECT_EQ(input.from, (Point{1, 1}));  // the layer is told where the pointer last went
    EXPECT_EQ(input.lastPosition(), (Point{3, 3}));
}

TEST(InputShellTest, WhatTheLayerDropsLeavesTheHeldStrokesWaiting) {
    RecordingInput input;
    input.post(held(1));
    input.post(KeyStroke{0, U"x"});  // dropped
    input.post(Shortcut{});          // no keys: dropped
    EXPECT_TRUE(input.calls.empty());
    input.open = false;
    input.post(PointerEvent{{1, 1}, kLeftButton, kLeftButton});
    input.post(held(2));
    input.post(ScrollEvent{100});
    input.post(shortcutOf(7));
    EXPECT_TRUE(input.calls.empty());
    EXPECT_FALSE(input.lastPosition());
    input.open = true;
    input.runJobs();
    EXPECT_EQ(input.calls, (Calls{"held 1"}));
}

}  // namespace
}  // namespace quillfen
