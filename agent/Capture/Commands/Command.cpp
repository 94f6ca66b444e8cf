#include "agent/Capture/Commands/Command.h"

#include <cmath>

#include "agent/Capture/Commands/CommandObject.h"
#include "agent/Capture/Commands/Vocabulary.h"

namespace quillfen {
namespace {

// A number as a double, whichever of the parser's three kinds holds it.
double valueOf(const JsonNumber& number) {
    return std::visit([](auto value) { return static_cast<double>(value); }, number);
}

// A fraction of the display: any finite JSON number from 0 to 1.
std::optional<double> fractionOf(const std::optional<JsonNumber>& value) {
    if (!value) return std::nullopt;
    const double number = valueOf(*value);
    if (!std::isfinite(number) || number < 0 || number > 1) return std::nullopt;
    return number;
}

// A JSON number with a whole value from `low` to `high`, whichever of the parser's three number
// kinds holds it. The bounds used here are exact as doubles.
std::optional<std::int64_t> wholeNumberOf(const std::optional<JsonNumber>& value, std::int64_t low,
                                          std::int64_t high) {
    if (!value) return std::nullopt;
    if (const auto* unsignedNumber = std::get_if<std::uint64_t>(&*value)) {
        const auto number = *unsignedNumber;
        if (high < 0 || number > static_cast<std::uint64_t>(high)) return std::nullopt;
        if (low > 0 && number < static_cast<std::uint64_t>(low)) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (const auto* signedNumber = std::get_if<std::int64_t>(&*value)) {
        const auto number = *signedNumber;
        if (number < low || number > high) return std::nullopt;
        return number;
    }
    const double number = std::get<double>(*value);
    if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
    if (number < static_cast<double>(low) || number > static_cast<double>(high)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

std::optional<Command> pointerCommandOf(const CommandObject& object) {
    const auto x = fractionOf(object.x);
    const auto y = fractionOf(object.y);
    const auto buttons = wholeNumberOf(object.buttons, kLowestButtons, kHighestButtons);
    if (!x || !y || !buttons) return std::nullopt;
    return PointerCommand{*x, *y, *buttons};
}

std::optional<Command> keyCommandOf(const CommandObject& object) {
    const auto keysym = wholeNumberOf(object.key, kLowestKeysym, kHighestKeysym);
    if (!keysym) return std::nullopt;
    return KeyCommand{static_cast<std::uint32_t>(*keysym)};
}

std::optional<Command> scrollCommandOf(const CommandObject& object) {
    const auto delta = wholeNumberOf(object.delta, kLowestScrollDelta, kHighestScrollDelta);
    if (!delta) return std::nullopt;
    return ScrollCommand{static_cast<std::int32_t>(*delta)};
}

std::optional<Command> chordCommandOf(const CommandObject& object) {
    if (!object.keys || object.keys->count == 0) return std::nullopt;
    ChordCommand chord;
    for (std::uint8_t i = 0; i < object.keys->count; ++i) {
        const auto keysym = wholeNumberOf(object.keys->numbers[i], kLowestKeysym, kHighestKeysym);
        if (!keysym) return std::nullopt;
        chord.keysyms[i] = static_cast<std::uint32_t>(*keysym);
    }
    chord.count = object.keys->count;
    return chord;
}

}  // namespace

std::optional<Command> commandOf(std::string_view line) {
    const auto object = commandObjectOf(line);
    if (!object) return std::nullopt;
    switch (object->type) {
        case CommandWord::pointer:
            return pointerCommandOf(*object);
        case CommandWord::key:
            return keyCommandOf(*object);
        case CommandWord::scroll:
            return scrollCommandOf(*object);
        case CommandWord::chord:
            return chordCommandOf(*object);
        case CommandWord::none:
            break;
    }
    return std::nullopt;
}

}  // namespace quillfen
