#include "platform/common/MarkedArea.h"

#include <gtest/gtest.h>

#include <bitset>
#include <vector>

namespace quillfen {
namespace {

TEST(MarkedAreaTest, MarkRowsMarksTheBlocksTouchedWithinTheArea) {
    const struct Case {
        const char* what;
        int top, bottom, blockRows, rows;
        const char* marked;  // the blocks, last first
    } cases[] = {
        {"inside one block", 17, 20, 16, 64, "0010"},
        {"across a boundary", 15, 17, 16, 64, "0011"},
        {"ending on a boundary", 16, 32, 16, 64, "0010"},
        {"above the area", -40, 1, 16, 64, "0001"},
        {"below the area", 60, 900, 16, 64, "1000"},
        {"past the last block", 40, 900, 16, 1000, "1100"},
        {"a short last block", 60, 62, 16, 62, "1000"},
        {"empty", 20, 20, 16, 64, "0000"},
        {"upside down", 40, 20, 16, 64, "0000"},
        {"outside the area", 70, 80, 16, 64, "0000"},
    };
    for (const Case& test : cases) {
        std::bitset<4> blocks;
        markRows(blocks, test.top, test.bottom, test.blockRows, test.rows);
        EXPECT_EQ(blocks, std::bitset<4>(test.marked)) << test.what;
    }
}

// Marks made one after another, in one area or two merged, keep per block the columns from the
// leftmost to the rightmost marked there; marks outside the area add nothing.
TEST(MarkedAreaTest, EachBlockKeepsTheColumnsFromTheLeftmostToTheRightmostMarked) {
    struct Mark {
        int top, bottom, left, right;
    };
    const struct Case {
        const char* what;
        std::vector<Mark> marks;
        const char* blocks;  // last first
        std::vector<ColumnSpan> columns;  // of the marked blocks, first first
    } cases[] = {
        {"one mark", {{17, 20, 5, 9}}, "0010", {{5, 9}}},
        {"two in one block", {{17, 20, 5, 9}, {30, 31, 40, 41}}, "0010", {{5, 41}}},
        {"over two blocks", {{10, 20, 3, 4}}, "0011", {{3, 4}, {3, 4}}},
        {"clipped to the area", {{-5, 2, -10, 200}}, "0001", {{0, 100}}},
        {"outside the area", {{0, 10, 100, 120}, {70, 90, 0, 10}}, "0000", {}},
        {"empty columns", {{0, 10, 7, 7}}, "0000", {}},
        {"the short last block", {{60, 99, 50, 60}}, "1000", {{50, 60}}},
    };
    constexpr int kBlockRows = 16, kWidth = 100, kHeight = 62;
    for (const Case& test : cases) {
        MarkedArea<4> one, merged;
        for (const Mark& mark : test.marks) {
            one.mark(mark.top, mark.bottom, mark.left, mark.right, kBlockRows, kWidth, kHeight);
            MarkedArea<4> alone;
            alone.mark(mark.top, mark.bottom, mark.left, mark.right, kBlockRows, kWidth, kHeight);
            merged.merge(alone);
        }
        for (const MarkedArea<4>* area : {&one, &merged}) {
            EXPECT_EQ(area->blocks, std::bitset<4>(test.blocks)) << test.what;
            std::vector<ColumnSpan> columns;
            for (std::size_t block = 0; block < 4; ++block)
                if (area->blocks.test(block)) columns.push_back(area->columns[block]);
            EXPECT_EQ(columns, test.columns) << test.what;
        }
    }
}

}  // namespace
}  // namespace quillfen
