#include "tests/support/WaylandWindow.h"

#include <signal.h>

#include <sstream>


namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;

std::string windowPath() {
    const std::string agent = agentPath();
    return agent.substr(0, agent.rfind('/') + 1) + "wayland_test_window";
}

}  // namespace

WaylandWindow::WaylandWindow(const std::map<std::string, std::string>& environment,
                             bool showsPointer)
    : process_(windowPath(),
               showsPointer ? std::vector<std::string>{} : std::vector<std::string>{"--hide-cursor"},
               environment),
      reader_([this] { read(); }) {}

WaylandWindow::~WaylandWindow() {
    process_.signal(SIGTERM);
    reader_.join();
}

void WaylandWindow::read() {
    while (auto line = process_.nextLine(24h)) {
        MutexLock lock(mutex_);
        lines_.push_back(*line);
    }
    MutexLock lock(mutex_);
    ended_ = true;
}

bool WaylandWindow::waitUntilShown(int width, int height, std::chrono::milliseconds timeout) {
    const std::string ready = "ready " + std::to_string(width) + " " + std::to_string(height);
    return waitForLine([&](const std::string& line) { return line == ready; }, timeout)
        .has_value();
}

std::vector<std::string> WaylandWindow::lines() const {
    MutexLock lock(mutex_);
    return lines_;
}

void WaylandWindow::forget() {
    MutexLock lock(mutex_);
    lines_.clear();
    passed_ = 0;
}

std::optional<std::string> WaylandWindow::waitForLine(
    const std::function<bool(const std::string&)>& matches, std::chrono::milliseconds timeout) {
    return awaitLine(
        [&]() REQUIRES(mutex_) -> std::optional<std::string> {
            for (const std::string& line : lines_)
                if (matches(line)) return line;
            return std::nullopt;
        },
        timeout);
}

std::optional<std::string> WaylandWindow::nextLine(const std::string& prefix,
                                                   std::chrono::milliseconds timeout) {
    return awaitLine(
        [&]() REQUIRES(mutex_) -> std::optional<std::string> {
            while (passed_ < lines_.size()) {
                const std::string& line = lines_[passed_++];
                if (line.starts_with(prefix)) return line;
            }
            return std::nullopt;
        },
        timeout);
}

std::optional<std::string> WaylandWindow::awaitLine(
    const std::function<std::optional<std::string>()>& find, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            MutexLock lock(mutex_);
            if (auto line = find()) return line;
            if (ended_) return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

std::optional<std::pair<double, double>> WaylandWindow::pointer() const {
    const std::vector<std::string> all = lines();
    for (auto line = all.rbegin(); line != all.rend(); ++line) {
        if (!line->starts_with("motion ") && !line->starts_with("enter ")) continue;
        std::istringstream words(line->substr(line->find(' ') + 1));
        std::pair<double, double> at;
        if (words >> at.first >> at.second) return at;
    }
    return std::nullopt;
}

std::string WaylandWindow::typed() const {
    std::string text;
    const std::string prefix = "key down ";
    for (const std::string& line : lines()) {
        if (!line.starts_with(prefix)) continue;
        const auto space = line.find(' ', prefix.size());  // after the keysym's name
        if (space != std::string::npos) text += line.substr(space + 1);
    }
    return text;
}

}  // namespace quillfen::testing
