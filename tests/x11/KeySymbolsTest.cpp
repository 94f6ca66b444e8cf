// Text of key events as code points: surrogate pairs joined, stray surrogates dropped.
#include <gtest/gtest.h>

#include "platform/x11/KeySymbols.h"

namespace quillfen::x11 {
namespace {

TEST(KeySymbolsTest, DecodesUtf16) {
    struct Case {
        std::u16string text;
        std::u32string codePoints;
    };
    const Case cases[] = {
        {u"aé€", U"aé€"},
        {u"\U0001F600", U"\U0001F600"},
        {{char16_t(0xD83D)}, U""},                              // high surrogate alone
        {{char16_t(0xDE00), char16_t(0xD83D)}, U""},            // a pair the wrong way round
        {{char16_t(0xD83D), u'x'}, U"x"},                       // high surrogate, then no low
        {{u'x', char16_t(0xDE00), u'y'}, U"xy"},                // low surrogate alone
        {{char16_t(0xDBFF), char16_t(0xDFFF)}, U"\U0010FFFF"},  // the last code point
    };
    for (const Case& c : cases) EXPECT_EQ(decodeUtf16(c.text), c.codePoints);
}

}  // namespace
}  // namespace quillfen::x11
