#include "bench/Terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace quillfen::bench {
namespace {

std::string temporaryFolder() {
    std::string name = "/tmp/quillfen-terminal-XXXXXX";
    return ::mkdtemp(name.data()) ? name : std::string();
}

std::string fifoIn(const std::string& folder) {
    return folder + "/lines";
}

int openFifo(const std::string& folder) {
    if (folder.empty() || ::mkfifo(fifoIn(folder).c_str(), 0600) != 0) return -1;
    return ::open(fifoIn(folder).c_str(), O_RDWR | O_CLOEXEC);
}

}  // namespace

Terminal::Terminal()
    : folder_(temporaryFolder()),
      fifo_(openFifo(folder_)),
      xterm_("xterm", {"-geometry", kGeometry, "-e", "cat", fifoIn(folder_)}, {},
             {.input = testing::StandardStream::discarded,
              .output = testing::StandardStream::discarded,
              .error = testing::StandardStream::discarded}) {}

Terminal::~Terminal() {
    xterm_.signal(SIGTERM);
    if (!xterm_.wait(std::chrono::seconds(3))) xterm_.signal(SIGKILL);
    xterm_.wait(std::chrono::seconds(3));
    if (fifo_ >= 0) ::close(fifo_);
    if (!folder_.empty()) {
        ::unlink(fifoIn(folder_).c_str());
        ::rmdir(folder_.c_str());
    }
}

bool Terminal::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    return fifo_ >= 0 && ::write(fifo_, text.data(), text.size()) == ssize_t(text.size());
}

}  // namespace quillfen::bench
