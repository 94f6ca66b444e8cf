// The XTEST injector on a private Xvfb, checked by a client that reads what reached its window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <memory>

#include "platform/x11/Connection.h"
#include "platform/x11/Injector.h"
#include "tests/support/XInputClient.h"
#include "tests/support/Xvfb.h"

namespace quillfen::x11 {
namespace {

using namespace std::chrono_literals;
using testing::XInputClient;
using testing::Xvfb;

class InjectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        ::setenv("DISPLAY", server.display().c_str(), 1);
        client = std::make_unique<XInputClient>(server.display());
        ASSERT_TRUE(client->ok());
        connection = std::make_unique<Connection>();
        injector = makeInjector();
        ASSERT_TRUE(injector->available());
    }

    // Jobs for later run when the test says, as the main queue runs them once idle.
    std::unique_ptr<Injector> makeInjector() {
        return std::make_unique<Injector>(
            *connection, [this](std::function<void()> job) { later.push_back(std::move(job)); });
    }
    void runLater() {
        for (std::size_t i = 0; i < later.size(); ++i) later[i]();
        later.clear();
    }

    // A stroke for every character, as the agent's logic posts them; then the queue runs dry.
    void type(std::u32string_view text) {
        for (const char32_t character : text)
            injector->post(KeyStroke{keysymOf(character), std::u32string(1, character)});
        runLater();
    }

    // Return after the rest, then the injector's end, as the agent's exit does; once the client
    // has read the Return, the characters it read before.
    std::u32string typedOnceDone() {
        injector->post(KeyStroke{kReturn, U""});
        injector.reset();
        later.clear();  // the injector's own, done as it ended
        EXPECT_TRUE(client->waitForKeysym(0xFF0D, 10s));
        return client->text();
    }

    // Latin-1 characters are their own keysyms; every other character has a Unicode keysym.
    static std::uint32_t keysymOf(char32_t character) {
        return character < 0x100 ? character : 0x01000000 + character;
    }
    static PointerEvent pointerAt(Point position, Buttons buttons = 0, Buttons changed = 0) {
        return {position, buttons, changed};
    }

    static constexpr std::uint32_t kReturn = 0xFF0D;

    Xvfb server{1024, 768};
    std::unique_ptr<XInputClient> client;
    std::unique_ptr<Connection> connection;
    std::vector<std::function<void()>> later;
    std::unique_ptr<Injector> injector;
};

TEST_F(InjectorTest, MovesThePointerToTheNearestPixel) {
    struct Case {
        Point position;
        int x, y;
    };
    const Case cases[] = {
        {{0, 0}, 0, 0},
        {{1023, 767}, 1023, 767},
        {{719.5, 449.5}, 720, 450},
        {{100.4, 200.6}, 100, 201},
        {{3.49, 2.51}, 3, 3},
    };
    for (const Case& c : cases) {
        injector->post(pointerAt(c.position));
        EXPECT_EQ(injector->pointerPosition(), (Point{double(c.x), double(c.y)}));
        const auto pointer = client->pointer();
        EXPECT_EQ(pointer.x, c.x);
        EXPECT_EQ(pointer.y, c.y);
    }
    // A position no screen has leaves the pointer where it was.
    for (const Point nowhere : {Point{NAN, 5}, Point{5, INFINITY}, Point{1e9, 5}}) {
        injector->post(pointerAt(nowhere));
        injector->post(pointerAt(nowhere, kLeftButton, kLeftButton));
        EXPECT_EQ(injector->pointerPosition(), (Point{3, 3}));
        EXPECT_EQ(client->pointer().mask & Button1Mask, 0u);
    }
}

TEST_F(InjectorTest, PressesAndReleasesTheChangedButtonsLeftBeforeRight) {
    struct Step {
        Buttons buttons, changed;
        int x;
        unsigned mask;
    };
    const Step steps[] = {
        {kLeftButton, kLeftButton, 300, Button1Mask},
        {kLeftButton, 0, 310, Button1Mask},  // dragged
        {kLeftButton | kRightButton, kRightButton, 320, Button1Mask | Button3Mask},
        {kRightButton, kLeftButton, 330, Button3Mask},
        {kRightButton, 0, 340, Button3Mask},
        {0, kRightButton, 350, 0},
        {kLeftButton | kRightButton, kLeftButton | kRightButton, 360, Button1Mask | Button3Mask},
        {0, kLeftButton | kRightButton, 370, 0},
    };
    for (const Step& step : steps) {
        injector->post(pointerAt({double(step.x), 200}, step.buttons, step.changed));
        ASSERT_TRUE(injector->pointerPosition());  // a round trip: the server has it all
        const auto pointer = client->pointer();
        EXPECT_EQ(pointer.mask & (Button1Mask | Button3Mask), step.mask);
        EXPECT_EQ(pointer.x, step.x) << "pressed and released where the event says";
    }
    EXPECT_TRUE(testing::eventually([&] { return client->buttons().size() == 4; }, 5s));
    EXPECT_EQ(client->buttons(), (std::vector<unsigned>{1, 3, 1, 3}));
}

TEST_F(InjectorTest, TypesExactlyTheTextAndLeavesTheKeyboardMapAsItWas) {
    const auto mapBefore = client->keyboardMap();
    // Plain and shifted keys of the map, characters the map lacks, and one outside the BMP.
    const std::u32string text = U"Hello, World! é ß € Ω 😀~";
    type(text);
    EXPECT_EQ(typedOnceDone(), text);
    EXPECT_EQ(client->pointer().mask & ShiftMask, 0u);
    EXPECT_EQ(client->keyboardMap(), mapBefore);
}

TEST_F(InjectorTest, TypesExactlyTheCharactersWhateverTheLocksAndGroup) {
    ASSERT_TRUE(client->setLayouts("us,ru"));
    struct State {
        const char* name;
        unsigned modifiers;
        int group;
    };
    const State states[] = {
        {"CapsLock", LockMask, 0},
        {"NumLock", Mod2Mask, 0},
        {"Russian group", 0, 1},
        {"all three", LockMask | Mod2Mask, 1},
    };
    const std::u32string text = U"aA1éÉß€Ωя😀";
    for (const State& state : states) {
        injector = makeInjector();
        client->forget();
        client->lock(state.modifiers, state.group);
        const auto mapBefore = client->keyboardMap();
        const XInputClient::LockState locks{state.modifiers, state.group};
        ASSERT_EQ(client->lockState(), locks) << state.name;
        type(text);
        EXPECT_EQ(typedOnceDone(), text) << state.name;
        EXPECT_EQ(client->lockState(), locks) << state.name;
        EXPECT_EQ(client->keyboardMap(), mapBefore) << state.name;
    }
}

// What a window reads from each shortcut: the same keys and modifiers whatever is locked and
// whichever group is in effect, and the locks and group as they were after.
TEST_F(InjectorTest, ShortcutsMeanTheSameInAnyLockStateAndGroup) {
    ASSERT_TRUE(client->setLayouts("us,ru"));
    struct Case {
        std::vector<std::uint32_t> keys;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {{0xFFE3, 'c'}, {"+Control_L/0", "+c/4", "-c/4", "-Control_L/4"}},
        {{0xFFE3, 0xFFE1, 't'},
         {"+Control_L/0", "+Shift_L/4", "+T/5", "-T/5", "-Shift_L/5", "-Control_L/4"}},
        // A character that needs Shift gets it.
        {{0xFFE3, 'T'},
         {"+Control_L/0", "+Shift_L/4", "+T/5", "-T/5", "-Shift_L/5", "-Control_L/4"}},
        {{0xFFE9, 0xFFC1}, {"+Alt_L/0", "+F4/8", "-F4/8", "-Alt_L/8"}},
        {{0xFFEB}, {"+Super_L/0", "-Super_L/40"}},
        {{0xFF50}, {"+Home/0", "-Home/0"}},
        {{0xFF57}, {"+End/0", "-End/0"}},
        {{0xFF55}, {"+Prior/0", "-Prior/0"}},
        {{0xFF56}, {"+Next/0", "-Next/0"}},
        {{0xFF63}, {"+Insert/0", "-Insert/0"}},
        {{0xFFBE}, {"+F1/0", "-F1/0"}},
        {{0xFFC9}, {"+F12/0", "-F12/0"}},
        {{0xFF8D}, {"+KP_Enter/0", "-KP_Enter/0"}},
        {{0xFFE3, 0xFF0D}, {"+Control_L/0", "+Return/4", "-Return/4", "-Control_L/4"}},
        {{0xFFE3, 0xFFE9, 0xFFFF},
         {"+Control_L/0", "+Alt_L/4", "+Delete/c", "-Delete/c", "-Alt_L/c", "-Control_L/4"}},
    };
    struct State {
        const char* name;
        unsigned modifiers;
        int group;
    };
    const State states[] = {
        {"plain", 0, 0},
        {"CapsLock", LockMask, 0},
        {"NumLock", Mod2Mask, 0},
        {"Russian group", 0, 1},
    };
    const bool hasF24 = client->keycodeOf(0xFFD5) != 0;
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        client->lock(state.modifiers, state.group);
        const auto mapBefore = client->keyboardMap();
        const XInputClient::LockState locks{state.modifiers, state.group};
        for (const Case& c : cases) {
            const auto& keys = c.keys;
            const auto& events = c.events;
            client->forget();
            Shortcut shortcut;
            for (const std::uint32_t keysym : keys) shortcut.keysyms[shortcut.count++] = keysym;
            injector->post(shortcut);
            ASSERT_TRUE(injector->pointerPosition());  // a round trip: the server has it all
            EXPECT_TRUE(testing::eventually(
                [&] { return client->keyEvents().size() >= events.size(); }, 5s));
            EXPECT_EQ(client->keyEvents(), events) << std::hex << keys.back();
            EXPECT_EQ(client->keysDown(), std::vector<int>{});
            EXPECT_EQ(client->lockState(), locks);
        }
        if (hasF24) {
            client->forget();
            injector->post(Shortcut{{0xFFD5}, 1});
            EXPECT_TRUE(testing::eventually([&] { return client->keyEvents().size() >= 2; }, 5s));
            EXPECT_EQ(client->keyEvents(), (std::vector<std::string>{"+F24/0", "-F24/0"}));
        }
        EXPECT_EQ(client->keyboardMap(), mapBefore);
    }
}

// Nothing of a shortcut goes down when one of its keys is on no key of the map.
TEST_F(InjectorTest, AShortcutWithAKeyTheMapLacksPressesNothing) {
    const auto mapBefore = client->keyboardMap();
    injector->post(Shortcut{{0xFFE3, 0x0101F600}, 2});  // Ctrl+😀: no key gives it
    injector->post(Shortcut{{0xFFE3, 0x100263A}, 2});
    type(U"z");
    injector.reset();
    EXPECT_TRUE(testing::eventually([&] { return client->keyEvents().size() >= 2; }, 5s));
    EXPECT_EQ(client->keyEvents(), (std::vector<std::string>{"+z/0", "-z/0"}));
    EXPECT_EQ(client->keyboardMap(), mapBefore);
}

TEST_F(InjectorTest, LeftIsThePrimaryButtonOnALeftHandedMap) {
    client->setPointerMapping({3, 2, 1});
    injector->post(pointerAt({10, 10}, kLeftButton, kLeftButton));
    injector->post(pointerAt({10, 10}, 0, kLeftButton));
    injector->post(pointerAt({10, 10}, kRightButton, kRightButton));
    injector->post(pointerAt({10, 10}, 0, kRightButton));
    injector->post(ScrollEvent{100});
    EXPECT_TRUE(testing::eventually([&] { return client->buttons().size() == 4; }, 5s));
    EXPECT_EQ(client->buttons(), (std::vector<unsigned>{1, 3, 4, 4}));
}

TEST_F(InjectorTest, ReleasesTheButtonItPressedWhenTheMapChangesMeanwhile) {
    injector->post(pointerAt({10, 10}, kLeftButton, kLeftButton));
    ASSERT_TRUE(client->waitForButton(1, 5s));
    client->setPointerMapping({3, 2, 1});
    injector->post(pointerAt({10, 10}, 0, kLeftButton));
    ASSERT_TRUE(injector->pointerPosition());
    EXPECT_EQ(client->pointer().mask & (Button1Mask | Button3Mask), 0u);
}

TEST_F(InjectorTest, SpecialKeysArePressedByTheirKeysyms) {
    const auto mapBefore = client->keyboardMap();
    // Return, Tab, Escape, BackSpace, Delete, Left, Up, Right, Down; NoSymbol types nothing.
    const std::vector<std::uint32_t> keysyms = {0xFF0D, 0xFF09, 0xFF1B, 0xFF08, 0xFFFF,
                                                0xFF51, 0xFF52, 0xFF53, 0xFF54};
    for (std::uint32_t keysym : keysyms) injector->post(KeyStroke{keysym, U""});
    injector->post(KeyStroke{0, U""});
    type(U"z");  // runs the queue
    injector.reset();
    ASSERT_TRUE(client->waitForKeysym('z', 5s));
    std::vector<std::uint32_t> expected = keysyms;
    expected.push_back('z');
    EXPECT_EQ(client->keysyms(), expected);
    EXPECT_EQ(client->keyboardMap(), mapBefore);
}

TEST_F(InjectorTest, RapidUnmappedCharactersStillComeOutRight) {
    // Three times as many characters as there are spare keycodes, with no pause between them:
    // a keycode bound anew too early would make the client read the next character instead.
    const auto mapBefore = client->keyboardMap();
    std::u32string text;  // Cyrillic and Armenian, which the map has no key for
    for (char32_t c = U'А'; c <= U'я'; ++c) text += c;
    for (char32_t c = U'Ա'; c <= U'Ֆ'; ++c) text += c;
    ASSERT_GE(text.size(), 3 * SpareKeycodes::kCapacity);
    text += text.substr(text.size() - 3);  // the last ones again, while still bound
    type(text);
    EXPECT_EQ(typedOnceDone(), text);
    EXPECT_EQ(client->keyboardMap(), mapBefore);
}

TEST_F(InjectorTest, ManyUnmappedCharactersComeOutRightTwoToAKeycodeUnderCapsLock) {
    // Twice as many as a full pool of spare keycodes can hold at once. Lower and upper case side
    // by side share a keycode as a case pair, whose key type CapsLock shifts; the others pair as
    // two-level keys, whose first level CapsLock would capitalise.
    std::u32string text;
    for (char32_t c = U'а'; c <= U'я'; ++c) text += {c, char32_t(c - 0x20)};
    for (char32_t c = U'α'; c <= U'ω'; ++c) text += c;
    text += U"ΩéÉøØ€ß";
    ASSERT_GT(text.size(), 2 * SpareKeycodes::kCapacity);
    client->lock(LockMask, 0);
    const auto mapBefore = client->keyboardMap();
    type(text);
    EXPECT_EQ(typedOnceDone(), text);
    EXPECT_EQ(client->lockState(), (XInputClient::LockState{LockMask, 0}));
    EXPECT_EQ(client->keyboardMap(), mapBefore);
}

TEST_F(InjectorTest, FollowsAKeyboardMapThatChanges) {
    type(U"aq");
    // Keys the client has not read yet would be read through the new map.
    ASSERT_TRUE(client->waitForKeysym('q', 5s));
    // Another layout swaps the two keys; the injector must follow the map, not the key's label.
    const int aKey = client->keycodeOf('a');
    const int qKey = client->keycodeOf('q');
    client->bindKeycode(aKey, {'q', 'Q'});
    client->bindKeycode(qKey, {'a', 'A'});
    ASSERT_TRUE(injector->pointerPosition());  // the MappingNotify is in by the answer
    type(U"aqQ");
    EXPECT_EQ(typedOnceDone(), U"aqaqQ");
}

TEST_F(InjectorTest, SkipsCharactersThatNoKeycodeCanTake) {
    client->fillEmptyKeycodes(0xFFC8);  // F11 on every spare keycode
    const auto mapBefore = client->keyboardMap();
    type(U"€x😀y");
    EXPECT_EQ(typedOnceDone(), U"xy");
    EXPECT_EQ(client->keysyms().size(), 3u);  // x, y and Return
    EXPECT_EQ(client->keyboardMap(), mapBefore);
}

// A stopped server reads nothing, so its socket fills up; a write then waits for ever unless the
// connection gives the server up.
TEST_F(InjectorTest, AStoppedServerWhoseSocketIsFullHoldsNothingUp) {
    Connection patient(500ms);
    Injector bounded(patient, [](const std::function<void()>&) {});
    ASSERT_TRUE(bounded.available());
    server.pause();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; bounded.available() && i < 100000; ++i)
        bounded.post(pointerAt({double(i % 500), 5}));
    bounded.post(ScrollEvent{-1000});
    bounded.post(KeyStroke{keysymOf(U'€'), U"€"});
    EXPECT_FALSE(bounded.available());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    server.resume();
}

TEST_F(InjectorTest, ScrollsWithTheWheelButtonsCarryingTheRemainder) {
    injector->post(pointerAt({500, 500}));
    // 100 up is two clicks; 30 and 30 make one more with 10 left over; a reversal drops it.
    for (int delta : {100, 30, 30, -10, -100, 0, -49, -1}) injector->post(ScrollEvent{delta});
    // A click of the left button marks the end.
    injector->post(pointerAt({500, 500}, kLeftButton, kLeftButton));
    injector->post(pointerAt({500, 500}, 0, kLeftButton));
    ASSERT_TRUE(client->waitForButton(1, 5s));
    EXPECT_EQ(client->buttons(), (std::vector<unsigned>{4, 4, 4, 5, 5, 5, 1}));
}

}  // namespace
}  // namespace quillfen::x11
