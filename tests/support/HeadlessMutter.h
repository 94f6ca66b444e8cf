// A private GNOME-like session for end-to-end tests: its own runtime folder and session bus, with
// PipeWire and WirePlumber on them and mutter headless on one virtual monitor. Everything it
// started ends when it is dropped, and the folder goes.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "tests/support/Subprocess.h"

namespace quillfen::testing {

class HeadlessMutter {
public:
    HeadlessMutter(int width, int height);
    ~HeadlessMutter();
    HeadlessMutter(const HeadlessMutter&) = delete;
    HeadlessMutter& operator=(const HeadlessMutter&) = delete;

    // Mutter's interfaces answer and its Wayland socket is there.
    bool ok() const { return ok_; }
    // What a program needs to be a client of this session (the agent, the test window).
    const std::map<std::string, std::string>& environment() const { return environment_; }
    // Ends mutter at once, as a crash would; the bus and PipeWire stay.
    void kill();
    // Stops mutter's process: it keeps its clients and answers none.
    void pause();
    void resume();

private:
    bool waitForMutter();

    std::string runtimeFolder_;
    std::map<std::string, std::string> environment_;
    std::unique_ptr<Subprocess> bus_;
    std::unique_ptr<Subprocess> pipeWire_;
    std::unique_ptr<Subprocess> wirePlumber_;
    std::unique_ptr<Subprocess> mutter_;
    bool ok_ = false;
};

}  // namespace quillfen::testing
