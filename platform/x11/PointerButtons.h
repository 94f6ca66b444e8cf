// The server's pointer mapping: which physical button gives each logical one. Logical button 1 is
// the user's primary button, whichever hand the map is set up for. XTEST presses physical buttons,
// which the server then maps.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "platform/x11/Connection.h"

namespace quillfen::x11 {

// Used from the thread that owns the connection's event queue.
class PointerButtons {
public:
    explicit PointerButtons(const Connection& connection) : connection_(connection) {}

    // To be called with every MappingNotify the connection receives.
    void mappingChanged(const xcb_mapping_notify_event_t& event);

    // The physical button that gives `logical`, read on first use and after a change; `logical`
    // itself when no button or no map gives it.
    std::uint8_t physical(std::uint8_t logical);

private:
    const Connection& connection_;
    std::vector<std::uint8_t> map_;  // logical button of physical button i + 1
    bool stale_ = true;
};

}  // namespace quillfen::x11
