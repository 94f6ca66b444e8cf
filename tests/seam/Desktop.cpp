#include "tests/seam/Desktop.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace quillfen::testing {

std::optional<std::string> missingProgram(const std::vector<std::string>& programs) {
    const char* const path = std::getenv("PATH");
    for (const std::string& program : programs) {
        bool found = false;
        std::istringstream folders(path ? path : "");
        for (std::string folder; !found && std::getline(folders, folder, ':');)
            found = !folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0;
        if (!found) return program + " is not installed (scripts/install-deps.sh installs it)";
    }
    return std::nullopt;
}

}  // namespace quillfen::testing
