// Input injection: commands become pointer, button, key and scroll events.
#include <nlohmann/json.hpp>

#include "Capture.h"

namespace quillfen {

void Capture::input(const nlohmann::json& command) {
    (void)command;  // filled in with the command vocabulary
}

void Capture::releaseInputs() {}

}  // namespace quillfen
