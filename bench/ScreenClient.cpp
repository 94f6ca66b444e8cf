#include "bench/ScreenClient.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace quillfen::bench {

ScreenClient::ScreenClient(const std::string& program)
    : client_(program, {"still"}, {}, {.error = testing::StandardStream::discarded}),
      thread_([this] { read(); }) {}

// The client ends at the end of its input; its output ends with it.
ScreenClient::~ScreenClient() {
    client_.closeInput();
    if (!client_.wait(std::chrono::seconds(5))) client_.signal(SIGKILL);
    thread_.join();
}

bool ScreenClient::ready(std::chrono::milliseconds timeout) {
    MutexLock lock(mutex_);
    return painted_.waitFor(lock, timeout, [&]() REQUIRES(mutex_) { return !changes_.empty(); });
}

std::optional<Change> ScreenClient::stamp(std::chrono::milliseconds timeout) {
    MutexLock lock(mutex_);
    const std::size_t before = changes_.size();
    lock.unlock();
    client_.send("stamp\n");
    lock.lock();
    if (!painted_.waitFor(lock, timeout,
                          [&]() REQUIRES(mutex_) { return changes_.size() > before; }))
        return std::nullopt;
    return changes_.back();
}

std::vector<Change> ScreenClient::changes(Clock::time_point from, Clock::time_point to) const {
    MutexLock lock(mutex_);
    std::vector<Change> within;
    for (const Change& change : changes_)
        if (change.painted >= from && change.painted < to) within.push_back(change);
    return within;
}

// Lines of "number nanoseconds".
void ScreenClient::read() {
    if (client_.output() < 0) return;
    std::string pending;
    char buffer[4096];
    for (;;) {
        const auto got = ::read(client_.output(), buffer, sizeof buffer);
        if (got <= 0) return;
        pending.append(buffer, std::size_t(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            unsigned number = 0;
            long long nanoseconds = 0;
            if (std::sscanf(pending.c_str(), "%u %lld", &number, &nanoseconds) == 2) {
                MutexLock lock(mutex_);
                changes_.push_back({std::uint16_t(number),
                                    Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::nanoseconds(nanoseconds)))});
                painted_.notify_all();
            }
            pending.erase(0, end + 1);
        }
    }
}

}  // namespace quillfen::bench
