#include "platform/wlroots/Outputs.h"

#include <algorithm>
#include <cstring>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace quillfen::wlroots {
namespace {

// Updates `field`; a change to an output already described counts.
template <typename T>
void update(Output& output, T& field, T value) {
    if (field == value) return;
    field = value;
    if (output.described) ++*output.generation;
}

constexpr wl_output_listener outputListener = {
    .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, const char*, const char*, std::int32_t) {},
    .mode =
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
           std::int32_t) {
            if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
            auto& output = *static_cast<Output*>(data);
            update(output, output.modeWidth, int(width));
            update(output, output.modeHeight, int(height));
        },
    // Each description ends here: the logical geometry sent before it belongs to it.
    .done = [](void* data, wl_output*) { static_cast<Output*>(data)->described = true; },
    .scale = [](void*, wl_output*, std::int32_t) {},
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

constexpr zxdg_output_v1_listener logicalListener = {
    .logical_position =
        [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
            auto& output = *static_cast<Output*>(data);
            update(output, output.bounds.x, double(x));
            update(output, output.bounds.y, double(y));
        },
    .logical_size =
        [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
            auto& output = *static_cast<Output*>(data);
            update(output, output.bounds.width, double(width));
            update(output, output.bounds.height, double(height));
        },
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void*, zxdg_output_v1*, const char*) {},
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

// Described, with a logical geometry: a display.
bool usable(const Output& output) {
    return output.described && output.logical && !output.bounds.empty();
}

}  // namespace

Outputs::~Outputs() {
    for (auto& output : outputs_) {
        if (output->logical) zxdg_output_v1_destroy(output->logical);
        wl_output_destroy(output->output);
    }
    if (manager_) zxdg_output_manager_v1_destroy(manager_);
}

bool Outputs::announce(wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
    if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        if (manager_) return true;
        // Version 3: the outputs' done event ends the logical geometry too.
        manager_ = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
        for (const auto& output : outputs_) bindLogical(manager_, *output);
        return true;
    }
    if (std::strcmp(interface, wl_output_interface.name) != 0) return false;
    if (version < 2) return true;  // no done event: its descriptions cannot be told apart
    auto output = std::make_unique<Output>();
    output->name = name;
    output->generation = &generation_;
    output->output = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, 2));
    wl_output_add_listener(output->output, &outputListener, output.get());
    if (manager_) bindLogical(manager_, *output);
    outputs_.push_back(std::move(output));
    ++generation_;
    return true;
}

bool Outputs::withdraw(std::uint32_t name) {
    const auto found = std::find_if(outputs_.begin(), outputs_.end(),
                                    [name](const auto& output) { return output->name == name; });
    if (found == outputs_.end()) return false;
    if ((*found)->logical) zxdg_output_v1_destroy((*found)->logical);
    wl_output_destroy((*found)->output);
    outputs_.erase(found);
    ++generation_;
    return true;
}

void Outputs::bindLogical(zxdg_output_manager_v1* manager, Output& output) {
    output.logical = zxdg_output_manager_v1_get_xdg_output(manager, output.output);
    zxdg_output_v1_add_listener(output.logical, &logicalListener, &output);
}

std::vector<Display> Outputs::displays() const {
    std::vector<Display> displays;
    for (const auto& output : outputs_) {
        if (!usable(*output)) continue;
        displays.push_back({output->name, std::int64_t(output->bounds.width),
                            std::int64_t(output->bounds.height), output->bounds, false});
    }
    if (displays.empty()) return displays;
    auto main = std::find_if(displays.begin(), displays.end(), [](const Display& display) {
        return display.bounds.x == 0 && display.bounds.y == 0;
    });
    if (main == displays.end()) main = displays.begin();
    main->main = true;
    const Point origin{main->bounds.x, main->bounds.y};
    for (Display& display : displays) {
        display.bounds.x -= origin.x;
        display.bounds.y -= origin.y;
    }
    return displays;
}

const Output* Outputs::find(std::uint32_t name) const {
    for (const auto& output : outputs_)
        if (output->name == name) return output.get();
    return nullptr;
}

Rect Outputs::extent() const {
    bool any = false;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (const auto& output : outputs_) {
        const Rect& bounds = output->bounds;
        if (!usable(*output)) continue;
        left = any ? std::min(left, bounds.x) : bounds.x;
        top = any ? std::min(top, bounds.y) : bounds.y;
        right = any ? std::max(right, bounds.x + bounds.width) : bounds.x + bounds.width;
        bottom = any ? std::max(bottom, bounds.y + bounds.height) : bounds.y + bounds.height;
        any = true;
    }
    return {left, top, right - left, bottom - top};
}

Point Outputs::mainOrigin() const {
    const Output* first = nullptr;
    for (const auto& output : outputs_) {
        if (!usable(*output)) continue;
        if (output->bounds.x == 0 && output->bounds.y == 0) return {0, 0};
        if (!first) first = output.get();
    }
    return first ? Point{first->bounds.x, first->bounds.y} : Point{};
}

}  // namespace quillfen::wlroots
