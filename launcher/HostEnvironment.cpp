#include "launcher/HostEnvironment.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "launcher/HostTether.h"

namespace quillfen {
namespace {

constexpr std::array<std::string_view, 2> emptiedVariables = {"NODE_OPTIONS", "NODE_PATH"};

bool names(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

}  // namespace

std::vector<std::string> hostEnvironment(const std::vector<std::string>& own,
                                         std::string_view tether) {
    std::vector<std::string> environment;
    environment.reserve(own.size() + emptiedVariables.size() + 1);
    for (const auto& entry : own) {
        const bool emptied = std::any_of(emptiedVariables.begin(), emptiedVariables.end(),
                                         [&](std::string_view name) { return names(entry, name); });
        if (!emptied && !names(entry, hostTetherVariable)) environment.push_back(entry);
    }
    for (const auto name : emptiedVariables) environment.push_back(std::string(name) + "=");
    if (!tether.empty()) environment.emplace_back(tether);
    return environment;
}

}  // namespace quillfen
