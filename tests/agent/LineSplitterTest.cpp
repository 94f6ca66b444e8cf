#include <gtest/gtest.h>

#include "agent/Capture/Commands/LineSplitter.h"

namespace quillfen {
namespace {

using Lines = std::vector<std::string>;

const std::string kFFFD = "\xEF\xBF\xBD";

std::string repeated(char c, std::size_t count) {
    return std::string(count, c);
}

Lines splitAtOnce(const std::string& input) {
    Lines lines;
    LineSplitter splitter([&](std::string_view line) { lines.emplace_back(line); });
    splitter.feed(input);
    splitter.finish();
    return lines;
}

// One byte per read: every line ending and every UTF-8 sequence gets cut somewhere.
Lines splitBytewise(const std::string& input) {
    Lines lines;
    LineSplitter splitter([&](std::string_view line) { lines.emplace_back(line); });
    for (char byte : input) splitter.feed({&byte, 1});
    splitter.finish();
    return lines;
}

TEST(LineSplitterTest, LinesEndingsLimitAndRepair) {
    struct Case {
        std::string name;
        std::string input;
        Lines lines;
    };
    const std::vector<Case> cases = {
        {"line feeds", "a\nb\n", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"last line without ending", "a\nb", {"a", "b"}},
        {"empty input", "", {}},
        {"empty lines are lines", "\n\r\n", {"", ""}},
        {"only one CR is part of the ending", "a\r\r\n", {"a\r"}},
        {"inner CR stays", "a\rb\n", {"a\rb"}},
        {"CR at the end of input stays", "a\r", {"a\r"}},
        {"NUL is just a byte", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
        {"exactly the limit", repeated('a', 1024) + "\n", {repeated('a', 1024)}},
        {"the limit with CR LF", repeated('a', 1024) + "\r\nb\n", {repeated('a', 1024), "b"}},
        {"the limit at the end of input", repeated('a', 1024), {repeated('a', 1024)}},
        {"one over is dropped whole", repeated('a', 1025) + "\nb\n", {"b"}},
        {"one over with CR LF", repeated('a', 1025) + "\r\nb\n", {"b"}},
        {"limit plus a lone CR at the end of input", repeated('a', 1024) + "\r", {}},
        {"limit plus CR then more", repeated('a', 1024) + "\rx\nb\n", {"b"}},
        {"far over, at the end of input", repeated('a', 5000), {}},
        {"valid UTF-8 untouched",
         "\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9\n",
         {"\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9"}},
        {"truncated sequence is one replacement", "\xE2\x82x\n", {kFFFD + "x"}},
        {"truncated before the line feed", "\xF0\x9F\x98\nb\n", {kFFFD, "b"}},
        {"truncated at the end of input", "a\xE2\x82", {"a" + kFFFD}},
        {"overlong, surrogate, beyond U+10FFFF",
         "\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80\n",
         {kFFFD + kFFFD + "|" + kFFFD + kFFFD + kFFFD + "|" + kFFFD + kFFFD + kFFFD + kFFFD}},
        // The Unicode Standard's own example of replacing maximal subparts.
        {"maximal subparts",
         "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64\n",
         {"a" + kFFFD + kFFFD + kFFFD + "b" + kFFFD + "c" + kFFFD + kFFFD + "d"}},
        // The limit counts the repaired line: 1021 + 3 fits, 1022 + 3 does not.
        {"replacement fits the limit",
         repeated('a', 1021) + "\xFF\n",
         {repeated('a', 1021) + kFFFD}},
        {"replacement pushes over the limit", repeated('a', 1022) + "\xFF\nb\n", {"b"}},
        {"truncated sequence pushes over", repeated('a', 1022) + "\xE2\x82\nb\n", {"b"}},
        {"four-byte character at the limit",
         repeated('a', 1020) + "\xF0\x9F\x98\x80\n",
         {repeated('a', 1020) + "\xF0\x9F\x98\x80"}},
        {"four-byte character over the limit",
         repeated('a', 1021) + "\xF0\x9F\x98\x80\nb\n",
         {"b"}},
    };
    for (const auto& [name, input, lines] : cases) {
        EXPECT_EQ(splitAtOnce(input), lines) << name;
        EXPECT_EQ(splitBytewise(input), lines) << name;
    }
}

TEST(LineSplitterTest, AHugeLineIsSkippedWithoutGrowing) {
    Lines lines;
    LineSplitter splitter([&](std::string_view line) { lines.emplace_back(line); });
    const std::size_t capacity = splitter.capacity();
    EXPECT_LT(capacity, 2048u);

    const std::string chunk(1 << 20, '\xFF');  // every byte would repair to three
    for (int i = 0; i < 50; ++i) splitter.feed(chunk);
    EXPECT_EQ(splitter.capacity(), capacity);
    splitter.feed(std::string_view("x\r\n{}\n"));
    splitter.finish();
    EXPECT_EQ(lines, Lines{"{}"});
    EXPECT_EQ(splitter.capacity(), capacity);
}

}  // namespace
}  // namespace quillfen
