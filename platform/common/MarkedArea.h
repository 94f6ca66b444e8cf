// Where an area changed, in blocks of rows counted from its top row: which blocks, and in each
// the columns from the leftmost to the rightmost marked. What a layer learns of drawing, and what
// a frame makes again, both take this shape.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

#include "platform/Platform.h"

namespace quillfen {

// The columns from the leftmost to the rightmost of two spans.
inline ColumnSpan unite(const ColumnSpan& a, const ColumnSpan& b) {
    return {std::min(a.left, b.left), std::max(a.right, b.right)};
}

// Marks in `blocks` the blocks of `blockRows` rows, counted from row 0, that rows [top, bottom)
// of an area `rows` high touch; rows outside the area or past the last block are left out.
template <std::size_t N>
void markRows(std::bitset<N>& blocks, int top, int bottom, int blockRows, int rows) {
    top = std::max(top, 0);
    bottom = std::min({bottom, rows, int(N) * blockRows});
    if (top >= bottom) return;
    for (int block = top / blockRows; block * blockRows < bottom; ++block)
        blocks.set(std::size_t(block));
}

template <std::size_t N>
struct MarkedArea {
    std::bitset<N> blocks;
    std::array<ColumnSpan, N> columns;  // of the blocks marked; the others' are stale

    // Columns [left, right) of rows [top, bottom), clipped to an area `width` x `height`.
    void mark(int top, int bottom, int left, int right, int blockRows, int width, int height) {
        left = std::max(left, 0);
        right = std::min(right, width);
        top = std::max(top, 0);
        bottom = std::min({bottom, height, int(N) * blockRows});
        if (left >= right || top >= bottom) return;
        const ColumnSpan span{std::uint16_t(left), std::uint16_t(right)};
        for (int block = top / blockRows; block * blockRows < bottom; ++block)
            add(std::size_t(block), span);
    }

    void merge(const MarkedArea& other) {
        for (std::size_t block = 0; block < N; ++block)
            if (other.blocks.test(block)) add(block, other.columns[block]);
    }

private:
    void add(std::size_t block, const ColumnSpan& span) {
        columns[block] = blocks.test(block) ? unite(columns[block], span) : span;
        blocks.set(block);
    }
};

}  // namespace quillfen
