// Lending spare keycodes: reuse of a keysym's keycode, two keysyms to a keycode, least recently
// used first, and the guard time before a keycode is bound anew.
#include <gtest/gtest.h>

#include "platform/x11/SpareKeycodes.h"

namespace quillfen::x11 {
namespace {

using namespace std::chrono_literals;
using Clock = SpareKeycodes::Clock;
constexpr auto kGuard = SpareKeycodes::kGuardTime;

TEST(SpareKeycodesTest, AKeysymKeepsItsKeycodeWithoutABindingAnew) {
    SpareKeycodes spares;
    spares.add(200);
    spares.add(201);
    const Clock::time_point t0 = Clock::now();
    const auto first = spares.lend('x', t0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->bind);
    EXPECT_EQ(first->notBefore, t0);
    const auto again = spares.lend('x', t0 + 1ms);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->keycode, first->keycode);
    EXPECT_FALSE(again->bind);
    EXPECT_EQ(again->notBefore, t0 + 1ms);
}

TEST(SpareKeycodesTest, RebindsTheLeastRecentlyUsedOnceItsGuardTimeIsOver) {
    SpareKeycodes spares;
    spares.add(200);
    spares.add(201);
    const Clock::time_point t0 = Clock::now();
    const auto a = spares.lend('a', t0);
    const auto b = spares.lend('b', t0 + 1ms);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->keycode, b->keycode);
    EXPECT_EQ(b->notBefore, t0 + 1ms);  // a keycode never bound has nothing to wait for
    spares.used(a->keycode, t0 + 5ms);  // a's stroke ends last: b is now the older

    const auto c = spares.lend('c', t0 + 10ms);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->keycode, b->keycode);
    EXPECT_TRUE(c->bind);
    EXPECT_EQ(c->notBefore, t0 + 1ms + kGuard);  // waits out b's guard time

    // Long after every guard time, no wait at all; 'b' lost its keycode and takes a's.
    const auto bAgain = spares.lend('b', t0 + 10 * kGuard);
    ASSERT_TRUE(bAgain);
    EXPECT_EQ(bAgain->keycode, a->keycode);
    EXPECT_TRUE(bAgain->bind);
    EXPECT_EQ(bAgain->notBefore, t0 + 10 * kGuard);
    EXPECT_EQ(spares.quietAt(), t0 + 10 * kGuard + kGuard);
}

TEST(SpareKeycodesTest, ABatchEndsBeforeItWouldRebindAKeycodeLentInIt) {
    SpareKeycodes spares;
    spares.add(200);
    spares.add(201);
    const Clock::time_point batch = Clock::now();
    for (std::uint32_t keysym : {U'a', U'b'}) {
        EXPECT_TRUE(spares.fitsInBatch(keysym, batch));
        ASSERT_TRUE(spares.lend(keysym, batch));
    }
    EXPECT_TRUE(spares.fitsInBatch('a', batch));  // it holds its keycode
    EXPECT_FALSE(spares.fitsInBatch('c', batch));
    EXPECT_TRUE(spares.fitsInBatch('c', batch + 1ms));  // the next batch
}

TEST(SpareKeycodesTest, PairsTwoKeysymsOnAKeycodeOnlyWhileItsBatchIsOpen) {
    SpareKeycodes spares;
    spares.add(200);
    spares.add(201);
    const Clock::time_point batch = Clock::now();
    const auto a = spares.lend('a', batch, true);
    EXPECT_TRUE(spares.fitsInBatch('b', batch));
    const auto b = spares.lend('b', batch, true);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->keycode, a->keycode);
    EXPECT_TRUE(b->bind);
    EXPECT_EQ(spares.levelsOf(a->keycode), (std::array<std::uint32_t, 2>{'a', 'b'}));
    EXPECT_EQ(spares.keysymOf(a->keycode), std::uint32_t('a'));

    const auto c = spares.lend('c', batch, true);
    ASSERT_TRUE(c);
    EXPECT_NE(c->keycode, a->keycode);
    spares.closeBatch();
    // Its second level is free, but its binding is made: 'd' must wait for a keycode of its own.
    EXPECT_FALSE(spares.fitsInBatch('d', batch));
    EXPECT_EQ(spares.levelsOf(c->keycode), (std::array<std::uint32_t, 2>{'c', 0}));
    const auto bAgain = spares.lend('b', batch + 1ms, true);
    ASSERT_TRUE(bAgain);
    EXPECT_EQ(bAgain->keycode, a->keycode);
    EXPECT_FALSE(bAgain->bind);
}

TEST(SpareKeycodesTest, NothingToLendWithoutSpares) {
    SpareKeycodes spares;
    EXPECT_FALSE(spares.lend('x', Clock::now()));
    spares.add(200);
    spares.remove(200);
    EXPECT_FALSE(spares.lend('x', Clock::now()));
}

TEST(SpareKeycodesTest, KeepsAtMostItsCapacityAndForgetsLostBindings) {
    SpareKeycodes spares;
    for (int keycode = 100; keycode < 100 + 2 * int(SpareKeycodes::kCapacity); ++keycode)
        spares.add(std::uint8_t(keycode));
    spares.add(100);
    EXPECT_TRUE(spares.full());
    EXPECT_FALSE(spares.contains(100 + SpareKeycodes::kCapacity));

    const auto loan = spares.lend('x', Clock::now());
    ASSERT_TRUE(loan);
    EXPECT_EQ(spares.boundKeycodes(), std::vector<std::uint8_t>{loan->keycode});
    spares.unbind(loan->keycode);
    EXPECT_TRUE(spares.boundKeycodes().empty());
    EXPECT_EQ(spares.keysymOf(loan->keycode), 0u);
}

}  // namespace
}  // namespace quillfen::x11
