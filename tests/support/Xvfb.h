// A private X server for end-to-end tests and benchmarks: Xvfb on a free display number, found
// with -displayfd. It runs at its defaults: whenever its last client leaves, it resets itself.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/Subprocess.h"

namespace quillfen::testing {

class Xvfb {
public:
    // Starts Xvfb with one screen of width x height at 24-bit depth; check ok(). `extra`
    // arguments go last, e.g. to switch an extension off or to give screen 0 another depth.
    Xvfb(int width, int height, const std::vector<std::string>& extra = {});
    ~Xvfb();  // stops the server if it still runs
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return server_.pid() > 0 && !display_.empty(); }
    const std::string& display() const { return display_; }  // ":N"
    pid_t pid() const { return server_.pid(); }
    void kill();   // ends the server at once, as a crash would
    void pause();  // stops the server's process: it keeps its clients and answers none
    void resume();

private:
    Subprocess server_;
    std::string display_;
};

}  // namespace quillfen::testing
