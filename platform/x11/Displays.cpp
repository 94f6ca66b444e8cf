#include "platform/x11/Displays.h"

#include <xcb/randr.h>

namespace quillfen::x11 {
namespace {

// Monitors need RandR 1.5; older servers and servers without RandR get the root fallback.
bool hasMonitorList(const Connection& connection) {
    const xcb_query_extension_reply_t* randr =
        xcb_get_extension_data(connection.get(), &xcb_randr_id);
    if (!randr || !randr->present) return false;
    const auto version = connection.reply<xcb_randr_query_version_reply_t>(
        xcb_randr_query_version(connection.get(), 1, 5));
    return version && (version->major_version > 1 ||
                       (version->major_version == 1 && version->minor_version >= 5));
}

void appendRandrMonitors(const Connection& connection, std::vector<Monitor>& monitors) {
    const auto reply = connection.reply<xcb_randr_get_monitors_reply_t>(
        xcb_randr_get_monitors(connection.get(), connection.root(), 1));
    if (!reply) return;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& info = *it.data;
        if (info.width == 0 || info.height == 0) continue;
        Monitor monitor;
        monitor.display = {info.name, info.width, info.height};
        monitor.bounds = {double(info.x), double(info.y), double(info.width), double(info.height)};
        monitor.primary = info.primary != 0;
        monitors.push_back(monitor);
    }
}

}  // namespace

std::vector<Monitor> listMonitors(const Connection& connection) {
    std::vector<Monitor> monitors;
    if (!connection.ok() || !connection.screen()) return monitors;
    if (hasMonitorList(connection)) appendRandrMonitors(connection, monitors);
    // A server with every output switched off still has a root window worth showing.
    if (monitors.empty()) {
        const xcb_screen_t& screen = *connection.screen();
        Monitor whole;
        whole.display = {kRootDisplay, screen.width_in_pixels, screen.height_in_pixels};
        whole.bounds = {0, 0, double(screen.width_in_pixels), double(screen.height_in_pixels)};
        monitors.push_back(whole);
    }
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
