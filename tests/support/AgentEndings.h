// The ways a host ends a streaming agent, for tests of what an ending does.
#pragma once

#include <signal.h>

#include <functional>

#include "tests/support/Subprocess.h"

namespace quillfen::testing {

struct AgentEnding {
    const char* name;
    std::function<void(Subprocess&)> end;
};

// The host's two ends of a streaming run: each releases held buttons and exits with status 0.
inline const AgentEnding kNormalEnds[] = {
    {"SIGTERM", [](Subprocess& agent) { agent.signal(SIGTERM); }},
    {"end of input", [](Subprocess& agent) { agent.closeInput(); }},
};

}  // namespace quillfen::testing
