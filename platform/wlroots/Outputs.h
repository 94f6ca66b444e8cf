// The compositor's outputs on one connection: each wl_output with its xdg-output logical geometry
// (where it lies in the layout, in logical pixels) and its current mode. Used by the thread that
// owns the connection.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Platform.h"

struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace quillfen::wlroots {

struct Output {
    std::uint32_t name = 0;  // the registry's name of the wl_output: the display's id
    wl_output* output = nullptr;
    zxdg_output_v1* logical = nullptr;
    Rect bounds;  // logical position and size in the layout
    int modeWidth = 0;
    int modeHeight = 0;
    bool described = false;  // its first description is complete
    std::uint64_t* generation = nullptr;  // the list's count of changes
};

class Outputs {
public:
    Outputs() = default;
    ~Outputs();
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;

    // Registry announcements: true when the global was one of the outputs' own.
    bool announce(wl_registry* registry, std::uint32_t name, const char* interface,
                  std::uint32_t version);
    bool withdraw(std::uint32_t name);
    bool haveLogicalGeometry() const { return manager_ != nullptr; }

    // The described outputs as displays in the compositor's order: the main display is the one
    // at (0, 0), else the first; bounds are relative to the main display's origin.
    std::vector<Display> displays() const;
    const Output* find(std::uint32_t name) const;
    // The layout's extent, in the compositor's coordinates, and where the main display lies in
    // it: what absolute pointer motion spans.
    Rect extent() const;
    Point mainOrigin() const;

    // Counts every change to a described output (its geometry, its mode, its removal) and every
    // new output: a stream compares it to the count it started with.
    std::uint64_t generation() const { return generation_; }

private:
    static void listen(Output& output);
    static void bindLogical(zxdg_output_manager_v1* manager, Output& output);

    std::vector<std::unique_ptr<Output>> outputs_;  // in announcement order; stable addresses
    zxdg_output_manager_v1* manager_ = nullptr;
    std::uint64_t generation_ = 0;
};

}  // namespace quillfen::wlroots
