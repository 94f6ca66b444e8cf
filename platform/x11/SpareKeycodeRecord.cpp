#include "platform/x11/SpareKeycodeRecord.h"

#include <charconv>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quillfen::x11 {

namespace {

constexpr std::string_view kRecordPrefix = "_QUILLFEN_SPARE_KEYCODES_";
// The owner's window, then a keycode and a keysym for each binding: all 256 keycodes at most.
constexpr std::uint32_t kMaxRecordLength = 1 + 2 * 256;

std::string recordNameOf(xcb_window_t window) {
    char suffix[8];
    const auto end = std::to_chars(std::begin(suffix), std::end(suffix), window, 16).ptr;
    return std::string(kRecordPrefix) + std::string(std::begin(suffix), end);
}

// The root window's properties that are records of some run.
std::vector<xcb_atom_t> recordsOnRoot(const Connection& connection) {
    const auto list = connection.reply<xcb_list_properties_reply_t>(
        xcb_list_properties(connection.get(), connection.root()));
    std::vector<xcb_atom_t> records;
    if (!list) return records;
    const std::span<const xcb_atom_t> atoms(xcb_list_properties_atoms(list.get()),
                                            xcb_list_properties_atoms_length(list.get()));
    std::vector<xcb_get_atom_name_cookie_t> names;
    for (const xcb_atom_t atom : atoms) names.push_back(xcb_get_atom_name(connection.get(), atom));
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const auto name = connection.reply<xcb_get_atom_name_reply_t>(names[i]);
        if (!name) continue;
        const std::string_view text(xcb_get_atom_name_name(name.get()),
                                    xcb_get_atom_name_name_length(name.get()));
        if (text.starts_with(kRecordPrefix)) records.push_back(atoms[i]);
    }
    return records;
}

}  // namespace

SpareKeycodeRecord::~SpareKeycodeRecord() {
    if (!written_ || !connection_.ok()) return;
    xcb_delete_property(connection_.get(), connection_.root(), name_);
    connection_.flush();
}

bool SpareKeycodeRecord::own() {
    if (name_ != XCB_NONE) return true;
    if (!connection_.ok() || !connection_.screen()) return false;
    xcb_connection_t* const connection = connection_.get();
    const xcb_window_t window = xcb_generate_id(connection);
    // Never shown: it is there to tell that this run lives.
    xcb_create_window(connection, 0, window, connection_.root(), -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::string name = recordNameOf(window);
    const auto atom = connection_.reply<xcb_intern_atom_reply_t>(
        xcb_intern_atom(connection, 0, std::uint16_t(name.size()), name.data()));
    if (!atom) return false;
    window_ = window;
    name_ = atom->atom;
    return true;
}

void SpareKeycodeRecord::reclaim() {
    if (!own()) return;
    xcb_connection_t* const connection = connection_.get();
    std::vector<Binding> left;
    std::vector<xcb_atom_t> deadRecords;
    for (const xcb_atom_t record : recordsOnRoot(connection_)) {
        const auto value = connection_.reply<xcb_get_property_reply_t>(xcb_get_property(
            connection, 0, connection_.root(), record, XCB_ATOM_INTEGER, 0, kMaxRecordLength));
        if (!value || value->format != 32 || value->type != XCB_ATOM_INTEGER) continue;
        const std::span<const std::uint32_t> words(
            static_cast<const std::uint32_t*>(xcb_get_property_value(value.get())),
            std::size_t(xcb_get_property_value_length(value.get())) / 4);
        if (words.empty()) continue;
        // A window of that number that is not this run's own is a live run's, or a later
        // client's that took the same number: the record stays either way.
        const xcb_window_t owner = words[0];
        if (owner != window_ && connection_.reply<xcb_get_window_attributes_reply_t>(
                                    xcb_get_window_attributes(connection, owner)))
            continue;
        for (std::size_t i = 1; i + 1 < words.size(); i += 2)
            if (words[i] <= 0xFF && words[i + 1] != XCB_NO_SYMBOL)
                left.emplace_back(std::uint8_t(words[i]), words[i + 1]);
        deadRecords.push_back(record);
    }
    unbind(left);
    // Only once the bindings are undone: a run that dies meanwhile leaves the records to the next.
    for (const xcb_atom_t record : deadRecords)
        xcb_delete_property(connection, connection_.root(), record);
    connection_.sync();
}

// Unbinds each keycode that still holds the keysym given; one bound anew since, by another
// client, is that client's now.
void SpareKeycodeRecord::unbind(std::span<const Binding> bindings) {
    if (bindings.empty()) return;
    xcb_connection_t* const connection = connection_.get();

    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_keycode_t low = setup->min_keycode;
    const auto map = connection_.reply<xcb_get_keyboard_mapping_reply_t>(
        xcb_get_keyboard_mapping(connection, low, std::uint8_t(setup->max_keycode - low + 1)));
    if (!map || map->keysyms_per_keycode == 0) return;
    const std::span<const xcb_keysym_t> keysyms(xcb_get_keyboard_mapping_keysyms(map.get()),
                                                xcb_get_keyboard_mapping_keysyms_length(map.get()));
    const xcb_keysym_t nothing[2] = {XCB_NO_SYMBOL, XCB_NO_SYMBOL};
    for (const auto& [keycode, keysym] : bindings) {
        if (keycode < low) continue;
        const std::size_t first = std::size_t(keycode - low) * map->keysyms_per_keycode;
        if (first < keysyms.size() && keysyms[first] == keysym)
            xcb_change_keyboard_mapping(connection, 1, keycode, 2, nothing);
    }
}

void SpareKeycodeRecord::write(std::span<const Binding> bindings) {
    if (!own()) return;
    if (bindings.empty()) {
        if (written_) xcb_delete_property(connection_.get(), connection_.root(), name_);
        written_ = false;
        return;
    }
    std::vector<std::uint32_t> words = {window_};
    for (const auto& [keycode, keysym] : bindings) words.insert(words.end(), {keycode, keysym});
    xcb_change_property(connection_.get(), XCB_PROP_MODE_REPLACE, connection_.root(), name_,
                        XCB_ATOM_INTEGER, 32, std::uint32_t(words.size()), words.data());
    written_ = true;
}

}  // namespace quillfen::x11
