#include <gtest/gtest.h>

#include "agent/Capture/Capture.h"
#include "agent/Capture/Commands/Command.h"
#include "tests/sim/SimPlatform.h"
#include "tests/support/MemorySink.h"

namespace quillfen {
namespace {

using Strings = std::vector<std::string>;

class InputTest : public ::testing::Test {
protected:
    InputTest() { capture.injector.setBounds({0, 0, 1440, 900}); }

    // Commands go in as text, through the reader's own parser and checks.
    void input(std::string_view text) {
        if (const auto command = commandOf(text)) capture.input(*command);
    }
    // The buttons held before the command under test, pressed by a command of their own.
    void hold(std::int64_t buttons) {
        input(R"({"type":"pointer","x":0,"y":0,"buttons":)" + std::to_string(buttons) + "}");
        ASSERT_EQ(capture.injector.buttons(), buttons);
        platform.posted.clear();
    }
    Strings apply(std::string_view text) {
        platform.posted.clear();
        input(text);
        return described();
    }
    Strings described() const { return platform.describePosted(); }

    sim::SimPlatform platform;
    testing::MemorySink sink;
    Capture capture{platform, sink};
};

TEST_F(InputTest, OneEventWithTheButtonsHeldAndThoseThatChanged) {
    struct Case {
        std::int64_t stored;
        std::int64_t commanded;
        std::string event;
    };
    const std::vector<Case> cases = {
        {0, 0, "pointer(719.5,449.5,held=none,changed=none)"},
        {0, 1, "pointer(719.5,449.5,held=left,changed=left)"},
        {1, 0, "pointer(719.5,449.5,held=none,changed=left)"},
        {2, 3, "pointer(719.5,449.5,held=left+right,changed=left)"},
        {3, 0, "pointer(719.5,449.5,held=none,changed=left+right)"},
        {1, 2, "pointer(719.5,449.5,held=right,changed=left+right)"},
        {0, 2, "pointer(719.5,449.5,held=right,changed=right)"},
        {3, 3, "pointer(719.5,449.5,held=left+right,changed=none)"},
    };
    for (const auto& [stored, commanded, event] : cases) {
        hold(stored);
        EXPECT_EQ(apply(R"({"type":"pointer","x":0.5,"y":0.5,"buttons":)" +
                        std::to_string(commanded) + "}"),
                  Strings{event})
            << stored << " -> " << commanded;
        EXPECT_EQ(capture.injector.buttons(), commanded);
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
        capture.injector.setBounds(bounds);
        platform.posted.clear();
        input(R"({"type":"pointer",)" + std::string(xy) + R"(,"buttons":0})");
        ASSERT_EQ(platform.posted.size(), 1u) << xy;
        EXPECT_EQ(std::get<PointerEvent>(platform.posted[0]), (PointerEvent{expected, 0, 0})) << xy;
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
    hold(1);
    for (std::string_view text : rejected) {
        EXPECT_EQ(apply(text), Strings{}) << text;
        EXPECT_EQ(capture.injector.buttons(), 1) << text;
    }
}

TEST_F(InputTest, WholeValuedNumbersOfEveryKindAreAccepted) {
    const std::vector<std::pair<std::string_view, Strings>> cases = {
        {R"({"type":"pointer","x":0,"y":0,"buttons":1.0,"extra":"ignored"})",
         {"pointer(0,0,held=left,changed=left)"}},
        {R"({"type":"key","key":65.0})", {"key(41,U+41)"}},
        {R"({"type":"key","key":6.5535e4})", {"key(ffff)"}},
        {R"({"type":"scroll","delta":-100})", {"scroll(-100)"}},
        {R"({"type":"scroll","delta":-1e2})", {"scroll(-100)"}},
        {R"({"type":"scroll","delta":100})", {"scroll(100)"}},
        {R"({"type":"scroll","delta":0})", {"scroll(0)"}},
        {R"({"type":"scroll","delta":-0.0})", {"scroll(0)"}},
    };
    for (const auto& [text, events] : cases) {
        hold(0);
        EXPECT_EQ(apply(text), events) << text;
    }
}

TEST_F(InputTest, KeysymsBecomeSpecialKeysTypedTextOrNothing) {
    const std::vector<std::pair<std::uint32_t, Strings>> cases = {
        // The special keys, pressed: no text.
        {0xFF0D, {"key(ff0d)"}},
        {0xFF09, {"key(ff09)"}},
        {0xFF1B, {"key(ff1b)"}},
        {0xFF08, {"key(ff08)"}},
        {0xFFFF, {"key(ffff)"}},
        {0xFF51, {"key(ff51)"}},
        {0xFF52, {"key(ff52)"}},
        {0xFF53, {"key(ff53)"}},
        {0xFF54, {"key(ff54)"}},
        // Characters, typed, with the keysym of their own form.
        {0x61, {"key(61,U+61)"}},
        {0x20, {"key(20,U+20)"}},
        {0x0D, {"key(d,U+d)"}},  // typed, not Return
        {0xFF, {"key(ff,U+ff)"}},
        {0x010000E9, {"key(e9,U+e9)"}},  // the Unicode form of a Latin-1 character
        {0x0100263A, {"key(100263a,U+263a)"}},
        {0x0100FFFF, {"key(100ffff,U+ffff)"}},
        {0x0101F600, {"key(101f600,U+1f600)"}},
        {0x01010000, {"key(1010000,U+10000)"}},
        {0x0110FFFF, {"key(110ffff,U+10ffff)"}},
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

TEST_F(InputTest, ChordsOfModifiersThenAnyKeyPassOnWhole) {
    const std::vector<std::pair<std::string_view, Strings>> cases = {
        {"[65507,99]", {"chord(ffe3,63)"}},              // Ctrl+c
        {"[65507,65505,116]", {"chord(ffe3,ffe1,74)"}},  // Ctrl+Shift+t
        {"[65513,65473]", {"chord(ffe9,ffc1)"}},         // Alt+F4
        {"[65515]", {"chord(ffeb)"}},                    // Super alone
        {"[65360]", {"chord(ff50)"}},                    // Home
        {"[65507,65293]", {"chord(ffe3,ff0d)"}},         // Ctrl+Return
        {"[65421]", {"chord(ff8d)"}},                    // KP_Enter
        {"[65493]", {"chord(ffd5)"}},                    // F24
        {"[65027,65508,65506,65512,65516]", {"chord(fe03,ffe4,ffe2,ffe8,ffec)"}},
        {"[65507,65513,65535]", {"chord(ffe3,ffe9,ffff)"}},  // Ctrl+Alt+Delete
        {"[65507,16777443]", {"chord(ffe3,e3)"}},            // Unicode form of Latin-1
        {"[65507,16778307]", {"chord(ffe3,1000443)"}},       // Ctrl+Cyrillic u
        {"[65507,99.0]", {"chord(ffe3,63)"}},
        // Broken rules: nothing at all.
        {"[]", {}},
        {"[65505,65505,65505,65505,65505,97]", {}},  // six keys
        {"[99,65507]", {}},                          // a modifier after the key
        {"[65360,99]", {}},                          // a non-modifier before the last key
        {"[65509,99]", {}},                          // Caps_Lock is no chord modifier
        {"[65507,13]", {}},                          // a control character
        {"[65507,127]", {}},
        {"[65507,16777343]", {}},  // the Unicode form of one
        {"[65507,16833536]", {}},  // a surrogate
        {"[65507,65474.5]", {}},   // a float
        {"[\"65507\",99]", {}},    // a string
        {"[65507,[99]]", {}},
        {"[65507,{}]", {}},
        {"[65507,null]", {}},
        {"[65507,-1]", {}},  // out of range
        {"[65507,4294967296]", {}},
        {"[65507,1e400]", {}},
        {"65507", {}},
        {"\"[65507,99]\"", {}},
        {"{}", {}},
    };
    for (const auto& [keys, events] : cases)
        EXPECT_EQ(apply(R"({"type":"chord","keys":)" + std::string(keys) + "}"), events) << keys;
    // The last "keys" counts, as any member.
    EXPECT_EQ(apply(R"({"type":"chord","keys":[1],"keys":[65507,120]})"),
              Strings{"chord(ffe3,78)"});
    EXPECT_EQ(apply(R"({"type":"chord","keys":[65507,120],"keys":[]})"), Strings{});
    EXPECT_EQ(apply(R"({"type":"chord","keys":[65507,120],"keys":7})"), Strings{});
    EXPECT_EQ(apply(R"({"type":"chord","key":99})"), Strings{});
    // The key command keeps its own rules: modifiers, Home and function keys stay ignored there.
    for (const char* key : {"65507", "65360", "65470"})
        EXPECT_EQ(apply(R"({"type":"key","key":)" + std::string(key) + "}"), Strings{}) << key;
}

TEST_F(InputTest, NothingBeforeTheCaptureHasBoundsOrWithoutPermission) {
    const std::vector<std::string_view> commands = {
        R"({"type":"pointer","x":0.5,"y":0.5,"buttons":1})",
        R"({"type":"key","key":97})",
        R"({"type":"scroll","delta":5})",
    };
    for (const Rect& empty : {Rect{}, Rect{0, 0, 1440, 0}, Rect{10, 10, 0, 900}}) {
        capture.injector.setBounds(empty);
        for (std::string_view text : commands) EXPECT_EQ(apply(text), Strings{}) << text;
    }
    EXPECT_EQ(capture.injector.buttons(), 0);

    // The permission is asked for every command, so a grant takes effect at once.
    capture.injector.setBounds({0, 0, 1440, 900});
    platform.controlAllowed = false;
    platform.calls.clear();
    for (std::string_view text : commands) EXPECT_EQ(apply(text), Strings{}) << text;
    platform.controlAllowed = true;
    EXPECT_EQ(apply(commands[2]), Strings{"scroll(5)"});
    EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(), "inputControlAllowed"), 4);
}

TEST_F(InputTest, ReleaseInputsLetsGoOfHeldButtonsAtThePointer) {
    hold(3);
    capture.releaseInputs();
    EXPECT_EQ(described(), Strings{"pointer(10,20,held=none,changed=left+right)"});
    EXPECT_EQ(capture.injector.buttons(), 0);

    hold(2);
    capture.releaseInputs();
    EXPECT_EQ(described(), Strings{"pointer(10,20,held=none,changed=right)"});

    platform.posted.clear();
    platform.calls.clear();
    capture.releaseInputs();  // nothing held: nothing posted, nothing asked
    EXPECT_EQ(described(), Strings{});
    EXPECT_EQ(platform.calls, Strings{});
}

TEST_F(InputTest, ReleaseInputsDoesNothingWithoutPermissionOrPointer) {
    hold(1);
    platform.controlAllowed = false;
    capture.releaseInputs();
    EXPECT_TRUE(platform.posted.empty());
    EXPECT_EQ(capture.injector.buttons(), 1);

    platform.controlAllowed = true;
    platform.pointer.reset();
    capture.releaseInputs();
    EXPECT_TRUE(platform.posted.empty());
    EXPECT_EQ(capture.injector.buttons(), 1);
}

}  // namespace
}  // namespace quillfen
