#include "platform/x11/Displays.h"

#include <xcb/randr.h>

#include <algorithm>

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

void appendRandrMonitors(const Connection& connection, std::vector<Display>& displays) {
    const auto reply = connection.reply<xcb_randr_get_monitors_reply_t>(
        xcb_randr_get_monitors(connection.get(), connection.root(), 1));
    if (!reply) return;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& info = *it.data;
        if (info.width == 0 || info.height == 0) continue;
        displays.push_back(
            {info.name, info.width, info.height,
             Rect{double(info.x), double(info.y), double(info.width), double(info.height)},
             info.primary != 0});
    }
}

}  // namespace

Display rootDisplay(int width, int height) {
    return {kRootDisplay, width, height, Rect{0, 0, double(width), double(height)}, true};
}

xcb_rectangle_t rootArea(const Connection& connection) {
    const xcb_screen_t& screen = *connection.screen();
    if (const auto geometry = connection.reply<xcb_get_geometry_reply_t>(
            xcb_get_geometry(connection.get(), connection.root())))
        return {0, 0, geometry->width, geometry->height};
    return {0, 0, screen.width_in_pixels, screen.height_in_pixels};
}

std::vector<Display> listMonitors(const Connection& connection) {
    std::vector<Display> displays;
    if (!connection.ok() || !connection.screen()) return displays;
    if (hasMonitorList(connection)) appendRandrMonitors(connection, displays);
    // A server with every output switched off still has a root window worth showing.
    if (displays.empty()) {
        const xcb_rectangle_t root = rootArea(connection);
        displays.push_back(rootDisplay(root.width, root.height));
    }
    flagMainDisplay(displays);
    return displays;
}

void flagMainDisplay(std::vector<Display>& displays) {
    if (std::any_of(displays.begin(), displays.end(), [](const Display& d) { return d.main; }))
        return;
    const auto atOrigin = std::find_if(displays.begin(), displays.end(), [](const Display& d) {
        return d.bounds.x == 0 && d.bounds.y == 0;
    });
    if (atOrigin != displays.end()) atOrigin->main = true;
}

}  // namespace quillfen::x11
