#include "agent/Capture/Commands/CommandObject.h"

#include <nlohmann/json.hpp>

#include "agent/Capture/Commands/Vocabulary.h"

namespace quillfen {
namespace {

using nlohmann::json;

CommandWord wordOf(std::string_view text) {
    if (text == kPointerCommand) return CommandWord::pointer;
    if (text == kKeyCommand) return CommandWord::key;
    if (text == kScrollCommand) return CommandWord::scroll;
    if (text == kChordCommand) return CommandWord::chord;
    return CommandWord::none;
}

// Takes the parser's events for one line into a CommandObject as they come: no tree is built, and
// whatever lies deeper than the object's own members is only checked as JSON. Any value other
// than an object at the top stops the parse, as the line is refused whatever follows.
class MemberReader {
public:
    explicit MemberReader(CommandObject& object) : object_(object) {}

    bool null() { return value(std::nullopt); }
    bool boolean(bool) { return value(std::nullopt); }
    bool number_integer(json::number_integer_t number) { return value(JsonNumber(number)); }
    bool number_unsigned(json::number_unsigned_t number) { return value(JsonNumber(number)); }
    bool number_float(json::number_float_t number, const json::string_t&) {
        return value(JsonNumber(number));
    }
    bool string(const json::string_t& text) {
        if (depth_ == 0) return false;
        if (depth_ == 1) assign(std::nullopt, wordOf(text));
        if (inKeys()) keysUsable_ = false;
        return true;
    }
    bool binary(json::binary_t&) { return value(std::nullopt); }  // never in JSON text

    bool start_object(std::size_t) {
        if (depth_ == 1) assign(std::nullopt, CommandWord::none);
        if (inKeys()) keysUsable_ = false;
        ++depth_;
        return true;
    }
    bool start_array(std::size_t) {
        if (depth_ == 0) return false;
        if (depth_ == 1) assign(std::nullopt, CommandWord::none);
        if (inKeys()) keysUsable_ = false;
        if (depth_ == 1 && member_ == Member::keys) {
            keys_ = NumberList{};
            keysUsable_ = true;
        }
        ++depth_;
        return true;
    }
    bool end_object() {
        --depth_;
        return true;
    }
    bool end_array() {
        --depth_;
        if (depth_ == 1 && member_ == Member::keys && keysUsable_) object_.keys = keys_;
        return true;
    }
    bool key(const json::string_t& name) {
        if (depth_ == 1) member_ = memberNamed(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

private:
    enum class Member : std::uint8_t { other, type, x, y, buttons, key, delta, keys };

    static Member memberNamed(std::string_view name) {
        if (name == "type") return Member::type;
        if (name == "x") return Member::x;
        if (name == "y") return Member::y;
        if (name == "buttons") return Member::buttons;
        if (name == "key") return Member::key;
        if (name == "delta") return Member::delta;
        if (name == "keys") return Member::keys;
        return Member::other;
    }

    bool value(std::optional<JsonNumber> number) {
        if (depth_ == 0) return false;
        if (depth_ == 1) assign(number, CommandWord::none);
        if (inKeys()) keep(number);
        return true;
    }

    // Directly inside the array of the "keys" member.
    bool inKeys() const { return depth_ == 2 && member_ == Member::keys; }

    void keep(std::optional<JsonNumber> number) {
        if (!number || keys_.count == keys_.numbers.size()) {
            keysUsable_ = false;
            return;
        }
        keys_.numbers[keys_.count++] = *number;
    }

    // The member just named takes this value, replacing any earlier one of the same name.
    void assign(std::optional<JsonNumber> number, CommandWord word) {
        switch (member_) {
            case Member::type:
                object_.type = word;
                break;
            case Member::x:
                object_.x = number;
                break;
            case Member::y:
                object_.y = number;
                break;
            case Member::buttons:
                object_.buttons = number;
                break;
            case Member::key:
                object_.key = number;
                break;
            case Member::delta:
                object_.delta = number;
                break;
            case Member::keys:
                object_.keys.reset();  // an array sets it again once it closes whole
                break;
            case Member::other:
                break;
        }
    }

    CommandObject& object_;
    int depth_ = 0;  // 1 inside the command object itself
    Member member_ = Member::other;
    NumberList keys_;          // the "keys" array being read
    bool keysUsable_ = false;  // so far only numbers, and few enough
};

}  // namespace

std::optional<CommandObject> commandObjectOf(std::string_view line) {
    // The parser would take a NUL byte for the end of its input and accept what precedes it; in
    // JSON text a raw NUL is never valid.
    if (line.find('\0') != std::string_view::npos) return std::nullopt;
    CommandObject object;
    MemberReader reader(object);
    if (!json::sax_parse(line.begin(), line.end(), &reader)) return std::nullopt;
    return object;
}

}  // namespace quillfen
