// The clipboard helper, started by the host beside the agent, whose channel stays as it is. It
// links the X server's CLIPBOARD with the host over its standard streams, one JSON object a line:
// in, {"text":"..."} puts the text on the clipboard; out, {"ready":true} once it holds the
// display's clipboard, {"text":"..."} for each text another client copies, {"tooLarge":true} for
// one over 1 MiB. It ends with its input, or with status 2 when the server cannot be reached
// ({"error":"..."} first) or goes away.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "clipboard/ClipboardLink.h"
#include "platform/portable/Process.h"

namespace {

using nlohmann::json;
using quillfen::clipboard::ClipboardLink;
using quillfen::clipboard::Copied;
using quillfen::clipboard::kMaxBytes;
using Clock = std::chrono::steady_clock;

// A line holds the text escaped: at most six bytes for each of its bytes, and the envelope.
constexpr std::size_t kMaxLineBytes = kMaxBytes * 6 + 64;

bool writeLine(const json& message) {
    const std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
           std::fflush(stdout) == 0;
}

// Until the link's transfer under way runs out of time, in milliseconds for poll; -1: no end.
int pollTimeout(const ClipboardLink& link) {
    const auto deadline = link.deadline();
    if (!deadline) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Reads standard input's lines as they come, dropping any line over the limit whole.
class Lines {
public:
    explicit Lines(ClipboardLink& link) : link_(link) {}

    // False at the end of input.
    bool read() {
        char chunk[65536];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count < 0) return errno == EINTR || errno == EAGAIN;
        if (count == 0) return false;
        for (ssize_t i = 0; i < count; ++i) take(chunk[i]);
        return true;
    }

private:
    void take(char byte) {
        if (byte != '\n') {
            if (line_.size() < kMaxLineBytes)
                line_ += byte;
            else
                overlong_ = true;
            return;
        }
        if (!overlong_) apply(line_);
        line_.clear();
        overlong_ = false;
    }

    void apply(const std::string& line) {
        const json message = json::parse(line, nullptr, false);
        if (!message.is_object()) return;
        const auto text = message.find("text");
        if (text == message.end() || !text->is_string()) return;
        link_.offer(text->get<std::string>());
    }

    ClipboardLink& link_;
    std::string line_;
    bool overlong_ = false;
};

}  // namespace

int run() {
    quillfen::openStandardDescriptors();
    (void)::signal(SIGPIPE, SIG_IGN);  // a host gone shows as a failed write
    quillfen::x11::Connection connection;
    bool written = true;
    ClipboardLink link(connection, [&written](const Copied& copied) {
        written = written &&
                  writeLine(copied.text ? json{{"text", *copied.text}} : json{{"tooLarge", true}});
    });
    if (!link.ok()) {
        writeLine({{"error", "The clipboard of this screen cannot be reached."}});
        return 2;
    }
    if (!writeLine({{"ready", true}})) return 0;
    Lines lines(link);
    pollfd ready[2] = {{xcb_get_file_descriptor(connection.get()), POLLIN, 0},
                       {STDIN_FILENO, POLLIN, 0}};
    while (written && connection.ok()) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection.get())) {
            link.handle(*event);
            std::free(event);
        }
        connection.flush();
        if (::poll(ready, 2, pollTimeout(link)) < 0 && errno != EINTR) return 1;
        link.expire(Clock::now());
        if ((ready[1].revents & (POLLIN | POLLHUP | POLLERR)) && !lines.read()) return 0;
        if (ready[0].revents & (POLLHUP | POLLERR)) break;
    }
    return written ? 2 : 0;
}

int main() {
    try {
        return run();
    } catch (const std::exception&) {  // out of memory: the host starts it again
        return 1;
    }
}
