// Reads the host's command lines from a descriptor and hands each accepted command to the main
// queue; the end of input ends the run.
#pragma once

#include <cstddef>

namespace quillfen {

class Capture;

// Commands handed over and not yet applied, at most. While that many wait the reader reads
// nothing, so a host that writes faster than commands apply is held back by its own pipe.
inline constexpr std::ptrdiff_t kMaxWaitingCommands = 256;

// Runs on a background thread until the end of input.
void readCommands(int fd, Capture& capture);

}  // namespace quillfen
