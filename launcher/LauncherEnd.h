// The launcher's one way out. The host's end (on the waiting thread) and a signal that finds the
// host gone (on the main thread) can race; whichever comes first decides the status.
#pragma once

namespace quillfen {

// Ends the process with `status` unless another caller already does; that caller then never
// returns here, it waits for the process to end.
[[noreturn]] void endLauncher(int status);

}  // namespace quillfen
