#include "platform/gnome/Monitors.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <string_view>

namespace quillfen::gnome {
namespace {

constexpr const char* kService = "org.gnome.Mutter.DisplayConfig";
constexpr const char* kPath = "/org/gnome/Mutter/DisplayConfig";

// The layout-mode property: logical monitors measured in logical pixels (the mode divided by
// the scale) or in the mode's own pixels.
constexpr std::uint32_t kLogicalLayout = 1;

struct Size {
    int width = 0;
    int height = 0;
};

// Reads ((ssss) a(siiddada{sv}) a{sv}): the connector and the size of its current mode.
bool readMonitor(sd_bus_message* m, std::map<std::string, Size>& modes) {
    const char *connector = nullptr, *vendor = nullptr, *product = nullptr, *serial = nullptr;
    if (sd_bus_message_read(m, "(ssss)", &connector, &vendor, &product, &serial) <= 0)
        return false;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "(siiddada{sv})") <= 0) return false;
    for (;;) {
        const int entered = sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT, "siiddada{sv}");
        if (entered < 0) return false;
        if (entered == 0) break;
        const char* id = nullptr;
        int width = 0, height = 0;
        double refresh = 0, preferredScale = 0;
        if (sd_bus_message_read(m, "siidd", &id, &width, &height, &refresh, &preferredScale) <= 0 ||
            sd_bus_message_skip(m, "ad") < 0)
            return false;
        bool current = false;
        if (!readDictionary(m, [&](std::string_view key) {
                if (key != "is-current") return false;
                int value = 0;
                if (sd_bus_message_read(m, "v", "b", &value) > 0) current = value != 0;
                return true;
            }))
            return false;
        if (current) modes[connector] = {width, height};
        if (sd_bus_message_exit_container(m) < 0) return false;
    }
    return sd_bus_message_exit_container(m) >= 0 && sd_bus_message_skip(m, "a{sv}") >= 0;
}

struct Logical {
    int x = 0, y = 0;
    double scale = 1;
    std::uint32_t transform = 0;
    bool primary = false;
    std::string connector;
};

// Reads (iiduba(ssss)a{sv}).
bool readLogical(sd_bus_message* m, Logical& logical) {
    int primary = 0;
    if (sd_bus_message_read(m, "iidub", &logical.x, &logical.y, &logical.scale,
                            &logical.transform, &primary) <= 0)
        return false;
    logical.primary = primary != 0;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "(ssss)") <= 0) return false;
    const char *connector = nullptr, *vendor = nullptr, *product = nullptr, *serial = nullptr;
    while (sd_bus_message_read(m, "(ssss)", &connector, &vendor, &product, &serial) > 0)
        if (logical.connector.empty()) logical.connector = connector;
    return sd_bus_message_exit_container(m) >= 0 && sd_bus_message_skip(m, "a{sv}") >= 0;
}

}  // namespace

DisplayId displayIdOf(const std::string& connector) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : connector) hash = (hash ^ std::uint8_t(c)) * 16777619u;
    return hash;
}

std::optional<std::vector<Monitor>> currentMonitors(Bus& bus) {
    const Message reply = bus.call(kService, kPath, kService, "GetCurrentState");
    if (!reply) return std::nullopt;
    sd_bus_message* const m = reply.get();
    std::uint32_t serial = 0;
    if (sd_bus_message_read(m, "u", &serial) <= 0) return std::nullopt;

    std::map<std::string, Size> modes;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "((ssss)a(siiddada{sv})a{sv})") <= 0)
        return std::nullopt;
    for (;;) {
        const int entered =
            sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT, "(ssss)a(siiddada{sv})a{sv}");
        if (entered < 0) return std::nullopt;
        if (entered == 0) break;
        if (!readMonitor(m, modes) || sd_bus_message_exit_container(m) < 0) return std::nullopt;
    }
    if (sd_bus_message_exit_container(m) < 0) return std::nullopt;

    std::vector<Logical> logicals;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "(iiduba(ssss)a{sv})") <= 0)
        return std::nullopt;
    for (;;) {
        const int entered = sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT, "iiduba(ssss)a{sv}");
        if (entered < 0) return std::nullopt;
        if (entered == 0) break;
        Logical logical;
        if (!readLogical(m, logical) || sd_bus_message_exit_container(m) < 0) return std::nullopt;
        logicals.push_back(std::move(logical));
    }
    if (sd_bus_message_exit_container(m) < 0) return std::nullopt;

    std::uint32_t layoutMode = 0;
    if (!readDictionary(m, [&](std::string_view key) {
            if (key != "layout-mode") return false;
            (void)sd_bus_message_read(m, "v", "u", &layoutMode);
            return true;
        }))
        return std::nullopt;

    std::vector<Monitor> monitors;
    for (const Logical& logical : logicals) {
        const auto mode = modes.find(logical.connector);
        if (mode == modes.end() || logical.scale <= 0) continue;
        Size size = mode->second;
        if (logical.transform % 2 == 1) std::swap(size.width, size.height);  // turned a quarter
        const double divisor = layoutMode == kLogicalLayout ? logical.scale : 1;
        const auto width = std::int64_t(std::lround(size.width / divisor));
        const auto height = std::int64_t(std::lround(size.height / divisor));
        Display display{displayIdOf(logical.connector), width, height,
                        Rect{double(logical.x), double(logical.y), double(width), double(height)},
                        logical.primary};
        monitors.push_back({display, logical.connector});
    }
    return monitors;
}

}  // namespace quillfen::gnome
