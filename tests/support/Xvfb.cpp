#include "tests/support/Xvfb.h"

#include <signal.h>

#include <chrono>

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> serverArguments(int width, int height,
                                         const std::vector<std::string>& extra) {
    // No -noreset: like a real server, it resets itself whenever its last client leaves.
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> arguments = {"-displayfd", "1",         "-screen", "0",
                                          geometry,     "-nolisten", "tcp"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

}  // namespace

// Standard error is thrown away: the server's warnings would fill a pipe that nobody reads.
Xvfb::Xvfb(int width, int height, const std::vector<std::string>& extra)
    : server_("Xvfb", serverArguments(width, height, extra), {},
              {.input = StandardStream::discarded, .error = StandardStream::discarded}) {
    // Xvfb writes the display number once it accepts connections.
    const auto number = server_.nextLine(10s);
    if (number && !number->empty()) display_ = ":" + *number;
}

Xvfb::~Xvfb() {
    // SIGTERM first: an X server removes its socket and lock file only then.
    resume();
    server_.signal(SIGTERM);
    server_.wait(10s);
}

void Xvfb::pause() {
    server_.signal(SIGSTOP);
}

void Xvfb::resume() {
    server_.signal(SIGCONT);
}

void Xvfb::kill() {
    server_.signal(SIGKILL);
    server_.wait(10s);
}

}  // namespace quillfen::testing
