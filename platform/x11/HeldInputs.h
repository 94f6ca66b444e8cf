// Buttons and keys an earlier run left held through XTEST: a run that died (SIGKILL, a crash)
// cannot let go of what it pressed, and the server keeps it down until someone releases it.
#pragma once

#include "platform/x11/Connection.h"

namespace quillfen::x11 {

// Releases every button and key held on the XTEST devices that this client's fake input goes
// through (the XTEST pointer and keyboard of its master pair), and only on those: what a user
// holds on a real device stays held. Each wait lasts no longer than the connection's patience.
void releaseHeldXtestInputs(const Connection& connection);

}  // namespace quillfen::x11
