// The frame number that the animated screen paints in its top-left corner, and its reading back
// from a decoded frame. Sixteen cells of bits on one row, their complements on the row below: a
// frame caught half-painted, or blurred past telling, reads as nothing rather than a wrong number.
#pragma once

#include <cstdint>
#include <optional>

namespace quillfen::bench {

struct FrameStamp {
    static constexpr int kBits = 16;
    static constexpr int kCell = 48;  // screen pixels; 32 in a 1280-wide frame of a 1920 screen
    static constexpr int kWidth = kBits * kCell;
    static constexpr int kHeight = 2 * kCell;

    // Whether the cell in `row` (0 the bits, 1 their complements) and `bit` is painted white.
    static bool white(std::uint16_t number, int row, int bit) {
        return ((number >> bit) & 1) != (row == 1);
    }

    // Reads the number from a grey image of the whole screen scaled to `width` x `height`.
    static std::optional<std::uint16_t> read(const std::uint8_t* grey, int width, int height,
                                             int stride, int screenWidth, int screenHeight) {
        std::uint16_t number = 0;
        for (int bit = 0; bit < kBits; ++bit) {
            int level[2];
            for (int row = 0; row < 2; ++row) {
                level[row] =
                    cellLevel(grey, stride, (bit * kCell + kCell / 2) * width / screenWidth,
                              (row * kCell + kCell / 2) * height / screenHeight,
                              kCell * width / screenWidth / 4);
                if (level[row] > kDark && level[row] < kLight) return std::nullopt;
            }
            const bool set = level[0] >= kLight;
            if (set == (level[1] >= kLight)) return std::nullopt;
            if (set) number |= std::uint16_t(1u << bit);
        }
        return number;
    }

private:
    static constexpr int kDark = 80;
    static constexpr int kLight = 176;

    // Mean grey of the square of side 2 * `reach` + 1 around a cell's centre.
    static int cellLevel(const std::uint8_t* grey, int stride, int x, int y, int reach) {
        int sum = 0, count = 0;
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx, ++count)
                sum += grey[(y + dy) * stride + x + dx];
        return sum / count;
    }
};

}  // namespace quillfen::bench
