// The host's command vocabulary, validated into plain values. Anything that is not exactly a
// known command comes out as nothing, and the command is ignored as a whole.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "agent/Capture/Commands/Vocabulary.h"

namespace quillfen {

// Absolute: the position as fractions of the display, and the complete button state.
struct PointerCommand {
    double x = 0;              // 0 (left edge) to 1
    double y = 0;              // 0 (top edge) to 1
    std::int64_t buttons = 0;  // kLeftButton, kRightButton
};

// One complete stroke of an X11 keysym.
struct KeyCommand {
    std::uint32_t keysym = 0;
};

// Vertical, in pixels.
struct ScrollCommand {
    std::int32_t delta = 0;
};

// Keysyms held together, as the line gives them; whether they make a chord is the injector's
// to judge.
struct ChordCommand {
    std::array<std::uint32_t, kMaxChordKeys> keysyms{};
    std::uint8_t count = 0;  // 1 to kMaxChordKeys
};

using Command = std::variant<PointerCommand, KeyCommand, ScrollCommand, ChordCommand>;

// The command a line holds. Numbers must be JSON numbers (never strings or booleans), finite, in
// range, and whole where the field is an integer: 2 and 2.0 are the same.
std::optional<Command> commandOf(std::string_view line);

}  // namespace quillfen
