// A private X server for end-to-end tests: Xvfb on a free display number, found with -displayfd.
#pragma once

#include <sys/types.h>

#include <string>

namespace quillfen::testing {

class Xvfb {
public:
    // Starts Xvfb with one screen of width x height at 24-bit depth; check ok().
    Xvfb(int width, int height);
    ~Xvfb();  // stops the server if it still runs
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return pid_ > 0 && !display_.empty(); }
    const std::string& display() const { return display_; }  // ":N"
    void kill();  // ends the server at once, as a crash would

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace quillfen::testing
