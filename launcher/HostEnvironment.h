// The environment the host runs with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillfen {

// `own` ("NAME=value" entries) with "NODE_OPTIONS" and "NODE_PATH" present and empty, so that
// nothing from the user's shell can load code into the host or redirect its modules, and with
// `tether` (an entry naming the launcher's pipe; none when empty) in place of any inherited one:
// a descriptor an outer launcher gave is not this host's. Every other entry is kept as it is.
std::vector<std::string> hostEnvironment(const std::vector<std::string>& own,
                                         std::string_view tether = {});

}  // namespace quillfen
