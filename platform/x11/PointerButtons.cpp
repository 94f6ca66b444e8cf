#include "platform/x11/PointerButtons.h"

#include <algorithm>

#include "platform/x11/Connection.h"

namespace quillfen::x11 {

void PointerButtons::mappingChanged(const xcb_mapping_notify_event_t& event) {
    if (event.request == XCB_MAPPING_POINTER) stale_ = true;
}

std::uint8_t PointerButtons::physical(std::uint8_t logical) {
    if (stale_) {
        Reply<xcb_get_pointer_mapping_reply_t> mapping(xcb_get_pointer_mapping_reply(
            connection_, xcb_get_pointer_mapping(connection_), nullptr));
        if (mapping) {
            const std::uint8_t* map = xcb_get_pointer_mapping_map(mapping.get());
            map_.assign(map, map + xcb_get_pointer_mapping_map_length(mapping.get()));
            stale_ = false;
        }
    }
    const auto found = std::find(map_.begin(), map_.end(), logical);
    return found == map_.end() ? logical : std::uint8_t(found - map_.begin() + 1);
}

}  // namespace quillfen::x11
