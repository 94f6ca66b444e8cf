// Reads the host's command lines from a descriptor and hands each accepted command to the main
// queue; the end of input releases held buttons and ends the process.
#pragma once

namespace quillfen {

class Capture;
class Platform;

// Runs on a background thread until the end of input.
void readCommands(int fd, Capture& capture, Platform& platform);

}  // namespace quillfen
