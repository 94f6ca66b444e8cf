#include "Displays.h"

namespace quillfen::x11 {

std::vector<Monitor> listMonitors(const Connection& connection) {
    std::vector<Monitor> monitors;
    if (!connection.ok() || !connection.screen()) return monitors;
    const xcb_screen_t& screen = *connection.screen();
    Monitor whole;
    whole.display = {1, screen.width_in_pixels, screen.height_in_pixels};
    whole.bounds = {0, 0, double(screen.width_in_pixels), double(screen.height_in_pixels)};
    monitors.push_back(whole);
    return monitors;
}

DisplayId mainDisplayOf(const std::vector<Monitor>& monitors) {
    for (const Monitor& monitor : monitors)
        if (monitor.primary) return monitor.display.id;
    for (const Monitor& monitor : monitors)
        if (monitor.bounds.x == 0 && monitor.bounds.y == 0) return monitor.display.id;
    return 0;
}

}  // namespace quillfen::x11
