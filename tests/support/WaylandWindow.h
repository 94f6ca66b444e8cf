// The Wayland test window (wayland_test_window, next to the test executables) run in a child
// process: its report read line by line as it comes, its commands sent.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/portable/ThreadSafety.h"
#include "tests/support/Subprocess.h"
#include "tests/support/WaylandTestWindow.h"

namespace quillfen::testing {

class WaylandWindow {
public:
    // Starts the window in the session `environment` names (WAYLAND_DISPLAY); the pointer is
    // hidden over it unless `showsPointer`.
    explicit WaylandWindow(const std::map<std::string, std::string>& environment,
                           bool showsPointer = false);
    ~WaylandWindow();
    WaylandWindow(const WaylandWindow&) = delete;
    WaylandWindow& operator=(const WaylandWindow&) = delete;

    // Waits for its first picture of width x height to show; false when it ended or did not
    // show in time.
    bool waitUntilShown(int width, int height,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Every line so far.
    std::vector<std::string> lines() const;
    void forget();
    // The first line since the last forget() for which `matches` holds, waiting up to `timeout`.
    std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& matches,
                                           std::chrono::milliseconds timeout);
    // Read in order: the next line that starts with `prefix`, waiting up to `timeout`; the lines
    // before it are passed over and never given again.
    std::optional<std::string> nextLine(const std::string& prefix,
                                        std::chrono::milliseconds timeout);
    // Where the pointer was last reported over the window (entering or moving), in surface
    // coordinates.
    std::optional<std::pair<double, double>> pointer() const;
    // The text typed so far: each "key down" line's text.
    std::string typed() const;

    void send(const std::string& command) { process_.send(command + "\n"); }

private:
    void read();
    // Waits up to `timeout` for `find`, called with mutex_ held, to give a line.
    std::optional<std::string> awaitLine(const std::function<std::optional<std::string>()>& find,
                                         std::chrono::milliseconds timeout);

    Subprocess process_;
    mutable Mutex mutex_;
    std::vector<std::string> lines_ GUARDED_BY(mutex_);
    std::size_t passed_ GUARDED_BY(mutex_) = 0;  // lines_ that nextLine() is done with
    bool ended_ GUARDED_BY(mutex_) = false;
    std::thread reader_;  // last: it starts once everything it uses is made
};

}  // namespace quillfen::testing
