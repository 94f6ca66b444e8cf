// The environment the host runs with.
#pragma once

#include <string>
#include <vector>

namespace quillfen {

// `own` ("NAME=value" entries) with "NODE_OPTIONS" and "NODE_PATH" present and empty, so that
// nothing from the user's shell can load code into the host or redirect its modules. Every other
// entry is kept as it is.
std::vector<std::string> hostEnvironment(const std::vector<std::string>& own);

}  // namespace quillfen
