// A command line's command computed the plain way: the whole JSON value built as a tree, then
// looked up by name. The reader's parser, which keeps only what it needs as it goes, must agree
// with it on every line.
#pragma once

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <variant>

#include "agent/Capture/Commands/Command.h"
#include "agent/Capture/Commands/Vocabulary.h"

namespace quillfen::fuzz {

using nlohmann::json;

inline const json* referenceMember(const json& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

inline std::optional<double> referenceFraction(const json* value) {
    if (!value || !value->is_number()) return std::nullopt;
    const double number = value->get<double>();
    if (!std::isfinite(number) || number < 0 || number > 1) return std::nullopt;
    return number;
}

inline std::optional<std::int64_t> referenceWholeNumber(const json* value, std::int64_t low,
                                                        std::int64_t high) {
    if (!value) return std::nullopt;
    switch (value->type()) {
        case json::value_t::number_unsigned: {
            const auto number = value->get<std::uint64_t>();
            if (high < 0 || number > static_cast<std::uint64_t>(high)) return std::nullopt;
            if (low > 0 && number < static_cast<std::uint64_t>(low)) return std::nullopt;
            return static_cast<std::int64_t>(number);
        }
        case json::value_t::number_integer: {
            const auto number = value->get<std::int64_t>();
            if (number < low || number > high) return std::nullopt;
            return number;
        }
        case json::value_t::number_float: {
            const double number = value->get<double>();
            if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
            if (number < static_cast<double>(low) || number > static_cast<double>(high))
                return std::nullopt;
            return static_cast<std::int64_t>(number);
        }
        default:
            return std::nullopt;
    }
}

inline std::optional<Command> referenceCommandOf(std::string_view line) {
    if (line.find('\0') != std::string_view::npos) return std::nullopt;
    const json object = json::parse(line.begin(), line.end(), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const json* type = referenceMember(object, "type");
    if (!type || !type->is_string()) return std::nullopt;
    const auto& word = type->get_ref<const std::string&>();
    if (word == kPointerCommand) {
        const auto x = referenceFraction(referenceMember(object, "x"));
        const auto y = referenceFraction(referenceMember(object, "y"));
        const auto buttons = referenceWholeNumber(referenceMember(object, "buttons"),
                                                  kLowestButtons, kHighestButtons);
        if (!x || !y || !buttons) return std::nullopt;
        return PointerCommand{*x, *y, *buttons};
    }
    if (word == kKeyCommand) {
        const auto keysym =
            referenceWholeNumber(referenceMember(object, "key"), kLowestKeysym, kHighestKeysym);
        if (!keysym) return std::nullopt;
        return KeyCommand{static_cast<std::uint32_t>(*keysym)};
    }
    if (word == kScrollCommand) {
        const auto delta = referenceWholeNumber(referenceMember(object, "delta"),
                                                kLowestScrollDelta, kHighestScrollDelta);
        if (!delta) return std::nullopt;
        return ScrollCommand{static_cast<std::int32_t>(*delta)};
    }
    if (word == kChordCommand) {
        const json* keys = referenceMember(object, "keys");
        if (!keys || !keys->is_array() || keys->empty() ||
            keys->size() > static_cast<std::size_t>(kMaxChordKeys))
            return std::nullopt;
        ChordCommand chord;
        for (const json& key : *keys) {
            const auto keysym = referenceWholeNumber(&key, kLowestKeysym, kHighestKeysym);
            if (!keysym) return std::nullopt;
            chord.keysyms[chord.count++] = static_cast<std::uint32_t>(*keysym);
        }
        return chord;
    }
    return std::nullopt;
}

inline bool sameCommand(const std::optional<Command>& a, const std::optional<Command>& b) {
    if (!a || !b) return !a && !b;
    if (a->index() != b->index()) return false;
    if (const auto* pointer = std::get_if<PointerCommand>(&*a)) {
        const auto& other = std::get<PointerCommand>(*b);
        return pointer->x == other.x && pointer->y == other.y && pointer->buttons == other.buttons;
    }
    if (const auto* key = std::get_if<KeyCommand>(&*a))
        return key->keysym == std::get<KeyCommand>(*b).keysym;
    if (const auto* chord = std::get_if<ChordCommand>(&*a)) {
        const auto& other = std::get<ChordCommand>(*b);
        return chord->count == other.count && chord->keysyms == other.keysyms;
    }
    return std::get<ScrollCommand>(*a).delta == std::get<ScrollCommand>(*b).delta;
}

}  // namespace quillfen::fuzz
