// The monitors as Mutter lays them out (org.gnome.Mutter.DisplayConfig GetCurrentState): one
// display per logical monitor, where it lies, its size and whether it is the primary one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/gnome/Bus.h"

namespace quillfen::gnome {

struct Monitor {
    Display display;
    std::string connector;  // of the logical monitor's first monitor: what a stream records
};

// The id a connector's display has in every run: its name hashed.
DisplayId displayIdOf(const std::string& connector);

// Nothing when Mutter does not answer or the answer cannot be read.
std::optional<std::vector<Monitor>> currentMonitors(Bus& bus);

}  // namespace quillfen::gnome
