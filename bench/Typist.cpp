#include "bench/Typist.h"

#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace quillfen::bench {

Typist::Typist(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_, &xcb_test_id);
    if (!xtest || !xtest->present) return;

    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(
            connection_,
            xcb_get_keyboard_mapping(connection_, xcb_keycode_t(first), std::uint8_t(count)),
            nullptr),
        &std::free);
    if (!mapping) return;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKeycode = mapping->keysyms_per_keycode;
    // The first column is what a key types unshifted; Latin-1 keysyms are their characters.
    for (int i = 0; i < count && perKeycode > 0; ++i) {
        const xcb_keysym_t keysym = keysyms[std::size_t(i) * std::size_t(perKeycode)];
        if (keysym >= 0x20 && keysym < 0x7f && !keycodes_[keysym])
            keycodes_[keysym] = xcb_keycode_t(first + i);
    }
    ok_ = true;
}

Typist::~Typist() {
    xcb_disconnect(connection_);
}

void Typist::movePointer(int x, int y) {
    xcb_warp_pointer(connection_, XCB_NONE, root_, 0, 0, 0, 0, std::int16_t(x), std::int16_t(y));
    xcb_flush(connection_);
}

bool Typist::windowUnderPointer() {
    const std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr),
        &std::free);
    return pointer && pointer->child != XCB_NONE;
}

bool Typist::type(char character) {
    const auto index = static_cast<unsigned char>(character);
    if (!ok_ || index >= keycodes_.size() || !keycodes_[index]) return false;
    for (const std::uint8_t event : {XCB_KEY_PRESS, XCB_KEY_RELEASE})
        xcb_test_fake_input(connection_, event, keycodes_[index], XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
    return xcb_flush(connection_) > 0;
}

}  // namespace quillfen::bench
