#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/Capture/Capture.h"
#include "tests/sim/SimPlatform.h"
#include "tests/support/MemorySink.h"

namespace quillfen {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// Commands go through the parser as text, so that numbers take the kinds the reader gives them
// (a positive integer is unsigned, a negative one signed, anything with a point a double).
json command(std::string_view text) {
    return json::parse(text);
}

class InputTest : public ::testing::Test {
protected:
    InputTest() { capture.bounds = {0, 0, 1440, 900}; }

    Strings apply(std::string_view text) {
        platform.posted.clear();
        capture.input(command(text));
        return described();
    }
    Strings described() const { return platform.describePosted(); }

    sim::SimPlatform platform;
    testing::MemorySink sink;
    Capture capture{platform, sink};
};

TEST_F(InputTest, ButtonTransitionsThenMotionCarryingTheHeldButton) {
    struct Case {
        std::int64_t stored;
        std::int64_t commanded;
        Strings events;
    };
    const std::vector<Case> cases = {
        {0, 0, {"moved(719.5,449.5,left)"}},
        {0, 1, {"leftDown(719.5,449.5,left)", "leftDragged(719.5,449.5,left)"}},
        {1, 0, {"leftUp(719.5,449.5,left)", "moved(719.5,449.5,left)"}},
        {2, 3, {"leftDown(719.5,449.5,left)", "leftDragged(719.5,449.5,right)"}},
        {3,
         0,
         {"leftUp(719.5,449.5,left)", "rightUp(719.5,449.5,right)", "moved(719.5,449.5,left)"}},
        {1,
         2,
         {"leftUp(719.5,449.5,left)", "rightDown(719.5,449.5,right)",
          "rightDragged(719.5,449.5,right)"}},
        {0, 2, {"rightDown(719.5,449.5,right)", "rightDragged(719.5,449.5,right)"}},
        {3, 3, {"leftDragged(719.5,449.5,right)"}},
    };
    for (const auto& [stored, commanded, events] : cases) {
        capture.buttons = stored;
        EXPECT_EQ(apply(R"({"type":"pointer","x":0.5,"y":0.5,"buttons":)" +
                        std::to_string(commanded) + "}"),
                  events)
            << stored << " -> " << commanded;
        EXPECT_EQ(capture.buttons, commanded);
        for (const auto& posted : platform.posted) EXPECT_TRUE(posted.fromSource);
    }
}

TEST_F(InputTest, PositionsMapOntoTheDisplayWithoutRounding) {
    struct Case {
        Rect bounds;
        std::string_view xy;
        Point expected;
    };
    const std::vector<Case> cases = {
        {{0, 0, 1440, 900}, R"("x":0,"y":0)", {0, 0}},
        {{0, 0, 1440, 900}, R"("x":1,"y":1)", {1439, 899}},
        {{0, 0, 1440, 900}, R"("x":0.5,"y":0.5)", {719.5, 449.5}},
        {{0, 0, 1440, 900}, R"("x":1.0,"y":-0.0)", {1439, 0}},
        // A display left of and below the main one.
        {{-1280, 900, 1280, 1024}, R"("x":0,"y":1)", {-1280, 1923}},
        {{-1280, 900, 1280, 1024}, R"("x":0.25,"y":0)", {-1280 + 0.25 * 1279, 900}},
    };
    for (const auto& [bounds, xy, expected] : cases) {
        capture.bounds = bounds;
        platform.posted.clear();
        capture.input(command(R"({"type":"pointer",)" + std::string(xy) + R"(,"buttons":0})"));
        ASSERT_EQ(platform.posted.size(), 1u) << xy;
        const auto& motion = std::get<MouseEvent>(platform.posted[0].event);
        EXPECT_EQ(motion.type, MouseEventType::mouseMoved);
        EXPECT_EQ(motion.position, expected) << xy;
    }
}

TEST_F(InputTest, CommandsThatAreNotExactlyValidPostNothingAndKeepTheButtons) {
    const std::vector<std::string_view> rejected = {
        // pointer
        R"({"type":"pointer","x":1.0001,"y":0.5,"buttons":0})",
        R"({"type":"pointer","x":-0.0001,"y":0.5,"buttons":0})",
        R"({"type":"pointer","x":0.5,"y":1e300,"buttons":0})",
        R"({"type":"pointer","x":0.5,"y":0.5,"buttons":4})",
        R"({"type":"pointer","x":0.5,"y":0.5,"buttons":-1})",
        R"({"type":"pointer","x":0.5,"y":0.5,"buttons":1.5})",
        R"({"type":"pointer","x":0.5,"y":0.5,"buttons":true})",
        R"({"type":"pointer","x":0.5,"y":0.5,"buttons":"0"})",
        R"({"type":"pointer","x":0.5,"y":0.5})",
        R"({"type":"pointer","x":"0.5","y":0.5,"buttons":0})",
        R"({"type":"pointer","x":null,"y":0.5,"buttons":0})",
        R"({"type":"pointer","x":[0.5],"y":0.5,"buttons":0})",
        R"({"type":"pointer","x":false,"y":0,"buttons":0})",
        R"({"type":"pointer","y":0.5,"buttons":0})",
        // key
        R"({"type":"key","key":-1})",
        R"({"type":"key","key":4294967296})",
        R"({"type":"key","key":18446744073709551615})",
        R"({"type":"key","key":1e300})",
        R"({"type":"key","key":97.5})",
        R"({"type":"key","key":"97"})",
        R"({"type":"key"})",
        // scroll
        R"({"type":"scroll","delta":101})",
        R"({"type":"scroll","delta":-101})",
        R"({"type":"scroll","delta":-100.5})",
        R"({"type":"scroll","delta":"5"})",
        R"({"type":"scroll","delta":-9223372036854775808})",
        R"({"type":"scroll"})",
        // the type itself; keys are case-sensitive
        R"({"type":"Pointer","x":0.5,"y":0.5,"buttons":0})",
        R"({"Type":"scroll","delta":1})",
        R"({"type":["scroll"],"delta":1})",
        R"({"x":0.5,"y":0.5,"buttons":0,"delta":1,"key":97})",
        // a type whose own keys are bad matches no other kind either
        R"({"type":"pointer","delta":1,"key":97})",
        R"({})",
        R"([{"type":"scroll","delta":1}])",
        R"(5)",
    };
    for (std::string_view text : rejected) {
        capture.buttons = 1;
        EXPECT_EQ(apply(text), Strings{}) << text;
        EXPECT_EQ(capture.buttons, 1) << text;
    }
}

TEST_F(InputTest, WholeValuedNumbersOfEveryKindAreAccepted) {
    const std::vector<std::pair<std::string_view, Strings>> cases = {
        {R"({"type":"pointer","x":0,"y":0,"buttons":1.0,"extra":"ignored"})",
         {"leftDown(0,0,left)", "leftDragged(0,0,left)"}},
        {R"({"type":"key","key":65.0})", {"keyDown(0,U+41)", "keyUp(0,U+41)"}},
        {R"({"type":"key","key":6.5535e4})", {"keyDown(117)", "keyUp(117)"}},
        {R"({"type":"scroll","delta":-100})", {"scroll(-100)"}},
        {R"({"type":"scroll","delta":-1e2})", {"scroll(-100)"}},
        {R"({"type":"scroll","delta":100})", {"scroll(100)"}},
        {R"({"type":"scroll","delta":0})", {"scroll(0)"}},
        {R"({"type":"scroll","delta":-0.0})", {"scroll(0)"}},
    };
    for (const auto& [text, events] : cases) {
        capture.buttons = 0;
        EXPECT_EQ(apply(text), events) << text;
    }
}

TEST_F(InputTest, KeysymsBecomeSpecialKeysTypedTextOrNothing) {
    const std::vector<std::pair<std::uint32_t, Strings>> cases = {
        {0xFF0D, {"keyDown(36)", "keyUp(36)"}},
        {0xFF09, {"keyDown(48)", "keyUp(48)"}},
        {0xFF1B, {"keyDown(53)", "keyUp(53)"}},
        {0xFF08, {"keyDown(51)", "keyUp(51)"}},
        {0xFFFF, {"keyDown(117)", "keyUp(117)"}},
        {0xFF51, {"keyDown(123)", "keyUp(123)"}},
        {0xFF52, {"keyDown(126)", "keyUp(126)"}},
        {0xFF53, {"keyDown(124)", "keyUp(124)"}},
        {0xFF54, {"keyDown(125)", "keyUp(125)"}},
        {0x61, {"keyDown(0,U+61)", "keyUp(0,U+61)"}},
        {0x20, {"keyDown(0,U+20)", "keyUp(0,U+20)"}},
        {0x0D, {"keyDown(0,U+d)", "keyUp(0,U+d)"}},  // typed, not Return
        {0xFF, {"keyDown(0,U+ff)", "keyUp(0,U+ff)"}},
        {0x0100263A, {"keyDown(0,U+263a)", "keyUp(0,U+263a)"}},
        {0x0100FFFF, {"keyDown(0,U+ffff)", "keyUp(0,U+ffff)"}},
        {0x0101F600, {"keyDown(0,U+d83d,U+de00)", "keyUp(0,U+d83d,U+de00)"}},
        {0x01010000, {"keyDown(0,U+d800,U+dc00)", "keyUp(0,U+d800,U+dc00)"}},
        {0x0110FFFF, {"keyDown(0,U+dbff,U+dfff)", "keyUp(0,U+dbff,U+dfff)"}},
        {0xFFE1, {}},  // Shift
        {0xFFBE, {}},  // F1
        {0x100, {}},
        {0x0100D800, {}},
        {0x0100DFFF, {}},
        {0x01110000, {}},
        {0x01FFFFFF, {}},
        {0x02000041, {}},
        {0xFFFFFFFF, {}},
    };
    for (const auto& [keysym, events] : cases) {
        EXPECT_EQ(apply(R"({"type":"key","key":)" + std::to_string(keysym) + "}"), events)
            << std::hex << keysym;
    }
}

TEST_F(InputTest, NothingBeforeTheCaptureHasBoundsOrWithoutPermission) {
    const std::vector<std::string_view> commands = {
        R"({"type":"pointer","x":0.5,"y":0.5,"buttons":1})",
        R"({"type":"key","key":97})",
        R"({"type":"scroll","delta":5})",
    };
    for (const Rect& empty : {Rect{}, Rect{0, 0, 1440, 0}, Rect{10, 10, 0, 900}}) {
        capture.bounds = empty;
        for (std::string_view text : commands) EXPECT_EQ(apply(text), Strings{}) << text;
    }
    EXPECT_EQ(capture.buttons, 0);

    // The permission is asked for every command, so a grant takes effect at once.
    capture.bounds = {0, 0, 1440, 900};
    platform.controlAllowed = false;
    platform.calls.clear();
    for (std::string_view text : commands) EXPECT_EQ(apply(text), Strings{}) << text;
    platform.controlAllowed = true;
    EXPECT_EQ(apply(commands[2]), Strings{"scroll(5)"});
    EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(), "inputControlAllowed"), 4);
}

TEST_F(InputTest, EventsThatCannotBeCreatedAreSkippedAndTheRestPosted) {
    platform.refuseEvent = [](const sim::Event& event) {
        const auto* mouse = std::get_if<MouseEvent>(&event);
        const auto* key = std::get_if<KeyEvent>(&event);
        return (mouse && mouse->type == MouseEventType::leftMouseDown) || (key && key->down);
    };
    EXPECT_EQ(apply(R"({"type":"pointer","x":0,"y":0,"buttons":3})"),
              (Strings{"rightDown(0,0,right)", "leftDragged(0,0,right)"}));
    EXPECT_EQ(capture.buttons, 3);
    EXPECT_EQ(apply(R"({"type":"key","key":97})"), Strings{"keyUp(0,U+61)"});

    // Without an event source the events still go out.
    platform.refuseEvent = nullptr;
    platform.noEventSource = true;
    EXPECT_EQ(apply(R"({"type":"scroll","delta":-3})"), Strings{"scroll(-3)"});
    EXPECT_FALSE(platform.posted[0].fromSource);
}

TEST_F(InputTest, ReleaseInputsLetsGoOfHeldButtonsAtThePointer) {
    capture.buttons = 3;
    capture.releaseInputs();
    EXPECT_EQ(described(), (Strings{"leftUp(10,20,left)", "rightUp(10,20,right)"}));
    for (const auto& posted : platform.posted) EXPECT_FALSE(posted.fromSource);
    EXPECT_EQ(capture.buttons, 0);

    platform.posted.clear();
    capture.buttons = 2;
    capture.releaseInputs();
    EXPECT_EQ(described(), Strings{"rightUp(10,20,right)"});

    platform.posted.clear();
    capture.releaseInputs();  // nothing held
    EXPECT_EQ(described(), Strings{});
}

TEST_F(InputTest, ReleaseInputsDoesNothingWithoutPermissionOrPointer) {
    capture.buttons = 1;
    platform.controlAllowed = false;
    capture.releaseInputs();
    EXPECT_TRUE(platform.posted.empty());
    EXPECT_EQ(capture.buttons, 1);

    platform.controlAllowed = true;
    platform.pointer.reset();
    capture.releaseInputs();
    EXPECT_TRUE(platform.posted.empty());
    EXPECT_EQ(capture.buttons, 1);
}

}  // namespace
}  // namespace quillfen
