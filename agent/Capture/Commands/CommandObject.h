// One command line's envelope: what the reader hands on is a JSON object and nothing else. The
// object is read as it is parsed, never built: of its contents only the top-level members that
// the vocabulary reads are kept, as plain values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "agent/Capture/Commands/Vocabulary.h"

namespace quillfen {

// A JSON number in the kind the parser reads it as: a whole number that fits 64 bits is unsigned
// when not negative and signed when negative; any other number is a double.
using JsonNumber = std::variant<std::uint64_t, std::int64_t, double>;

// The command word that "type" names; `none` for any other value.
enum class CommandWord : std::uint8_t { none, pointer, key, scroll, chord };

// An array of at most kMaxChordKeys numbers.
struct NumberList {
    std::array<JsonNumber, kMaxChordKeys> numbers{};
    std::uint8_t count = 0;
};

// Each member as the last of its name in the object gives it (a name may repeat; the last one
// counts). A number member is nothing when it is missing or not a number.
struct CommandObject {
    CommandWord type = CommandWord::none;
    std::optional<JsonNumber> x;
    std::optional<JsonNumber> y;
    std::optional<JsonNumber> buttons;
    std::optional<JsonNumber> key;
    std::optional<JsonNumber> delta;
    // Nothing also for an array longer than kMaxChordKeys or holding anything but numbers.
    std::optional<NumberList> keys;
};

// The object a line holds, parsed strictly (no comments, nothing after the value); nothing for
// text that is not JSON and for any other JSON value.
std::optional<CommandObject> commandObjectOf(std::string_view line);

}  // namespace quillfen
