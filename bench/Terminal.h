// An xterm on the display, at its default font, that shows the lines the runner writes to it and
// echoes what is typed into it: `cat` in the terminal reads a FIFO that the runner holds open,
// and the terminal's line discipline echoes the keys typed.
#pragma once

#include <string>

#include "tests/support/Subprocess.h"

namespace quillfen::bench {

class Terminal {
public:
    // Columns x rows, placed with its top-left corner at (x, y) of the screen.
    static constexpr const char* kGeometry = "80x24+720+384";
    // A point of the screen that it covers, at the default font of 6 x 13 pixels.
    static constexpr int kInsideX = 960, kInsideY = 540;

    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool ok() const { return fifo_ >= 0 && xterm_.pid() > 0; }
    // Shows `line` on a line of its own; false when it could not be written.
    bool writeLine(const std::string& line);

private:
    std::string folder_;  // holds the FIFO
    int fifo_;  // held for reading and writing: opening it never waits, writing never fails
    testing::Subprocess xterm_;
};

}  // namespace quillfen::bench
