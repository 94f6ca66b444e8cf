// Input injection: the host's commands become pointer, key and scroll events, and the buttons the
// agent holds are released before it ends. Main thread only, like the state it keeps.
#pragma once

#include <cstdint>

#include "agent/Capture/Commands/Command.h"
#include "platform/Platform.h"
#include "platform/portable/ThreadSafety.h"

namespace quillfen {

class InputInjector {
public:
    // Constructed on the main thread, which alone uses it from then on.
    explicit InputInjector(Platform& platform);

    // Applies one command, or ignores it as a whole: without permission, or before the capture
    // has set the bounds.
    void input(const Command& command);
    // Releases every held button where the pointer is now.
    void releaseInputs();

    // Set once by the capture session, before any command can apply.
    void setBounds(const Rect& bounds);
    const Rect& bounds();
    std::int64_t buttons();

private:
    Platform& platform_;
    OwningThread mainThread_;
    Rect bounds_;               // the captured display; empty until the capture session sets it
    std::int64_t buttons_ = 0;  // held mouse buttons: kLeftButton, kRightButton
};

}  // namespace quillfen
