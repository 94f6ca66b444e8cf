#include "platform/x11/PointerButtons.h"

#include <algorithm>

namespace quillfen::x11 {

void PointerButtons::mappingChanged(const xcb_mapping_notify_event_t& event) {
    if (event.request == XCB_MAPPING_POINTER) stale_ = true;
}

std::uint8_t PointerButtons::physical(std::uint8_t logical) {
    if (stale_) {
        const auto mapping = connection_.reply<xcb_get_pointer_mapping_reply_t>(
            xcb_get_pointer_mapping(connection_.get()));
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
