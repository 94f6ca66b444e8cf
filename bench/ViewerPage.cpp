#include "bench/ViewerPage.h"

#include <signal.h>
#include <unistd.h>

#include <charconv>

namespace quillfen::bench {
namespace {

// The whole of `text` as a number.
template <typename Number>
bool parse(std::string_view text, Number& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool countViewerLine(std::string_view line, ViewerTally& tally) {
    if (line == "c") {
        ++tally.closedSockets;
        return true;
    }
    if (line == "e" || line.starts_with("e ")) {
        ++tally.pageErrors;
        return true;
    }
    if (line.size() < 3 || line[1] != ' ') return false;
    std::string_view fields = line.substr(2);
    const auto space = fields.find(' ');
    std::uint64_t bytes = 0;
    if (line[0] == 'r' && space == std::string_view::npos && parse(fields, bytes)) {
        tally.receivedBytes += bytes;
        ++tally.receivedMessages;
        return true;
    }
    int first = 0;
    if (line[0] == 's' && space != std::string_view::npos &&
        parse(fields.substr(0, space), bytes) && parse(fields.substr(space + 1), first)) {
        tally.updateRequests += first == 3;
        return true;
    }
    return false;
}

ViewerPage::ViewerPage(const std::string& script, const std::string& address)
    : helper_("node", {script, address}, {}, {.error = testing::StandardStream::discarded}),
      thread_([this] { read(); }) {}

// The helper closes the browser at the end of its input and ends; its output ends with it.
ViewerPage::~ViewerPage() {
    helper_.closeInput();
    if (!helper_.wait(std::chrono::seconds(15))) {
        helper_.signal(SIGKILL);
        helper_.wait(std::chrono::seconds(3));
    }
    thread_.join();
}

ViewerTally ViewerPage::tally() const {
    MutexLock lock(mutex_);
    return tally_;
}

bool ViewerPage::waitUntil(const std::function<bool(const ViewerTally&)>& done,
                           std::chrono::milliseconds timeout) const {
    MutexLock lock(mutex_);
    changed_.waitFor(lock, timeout, [&]() REQUIRES(mutex_) { return ended_ || done(tally_); });
    return done(tally_);
}

void ViewerPage::read() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const auto got = helper_.output() < 0 ? 0 : ::read(helper_.output(), buffer, sizeof buffer);
        if (got <= 0) {
            MutexLock lock(mutex_);
            ended_ = true;
            changed_.notify_all();
            return;
        }
        pending.append(buffer, std::size_t(got));
        std::size_t start = 0;
        {
            MutexLock lock(mutex_);
            for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
                 start = end + 1)
                countViewerLine(std::string_view(pending).substr(start, end - start), tally_);
        }
        changed_.notify_all();
        pending.erase(0, start);
    }
}

}  // namespace quillfen::bench
