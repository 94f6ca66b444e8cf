#include "launcher/HostEnvironment.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quillfen {
namespace {

constexpr std::array<std::string_view, 2> emptiedVariables = {"NODE_OPTIONS", "NODE_PATH"};

bool names(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

}  // namespace

std::vector<std::string> hostEnvironment(const std::vector<std::string>& own) {
    std::vector<std::string> environment;
    environment.reserve(own.size() + emptiedVariables.size());
    for (const auto& entry : own) {
        const bool emptied = std::any_of(emptiedVariables.begin(), emptiedVariables.end(),
                                         [&](std::string_view name) { return names(entry, name); });
        if (!emptied) environment.push_back(entry);
    }
    for (const auto name : emptiedVariables) environment.push_back(std::string(name) + "=");
    return environment;
}

}  // namespace quillfen
