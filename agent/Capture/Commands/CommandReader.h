// Reads the host's command lines from a descriptor and hands the accepted commands to the main
// thread, a read at a time; the end of input ends the run once they have all applied.
#pragma once

namespace quillfen {

class Capture;

// Runs on a background thread until the end of input. Reads nothing while the command backlog is
// full (CommandBacklog.h).
void readCommands(int fd, Capture& capture);

}  // namespace quillfen
