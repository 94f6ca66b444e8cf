// One viewer page, the product's or noVNC's, in headless Chromium (bench/viewer.mjs), and what
// its WebSockets carried so far as the browser saw it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/portable/ThreadSafety.h"
#include "tests/support/Subprocess.h"

namespace quillfen::bench {

struct ViewerTally {
    std::uint64_t receivedBytes = 0;  // of binary messages
    long receivedMessages = 0;
    // Binary messages sent that begin with 3: noVNC's requests for a framebuffer update, one
    // after each update it has taken in.
    long updateRequests = 0;
    long closedSockets = 0;
    long pageErrors = 0;
};

// Adds one line of bench/viewer.mjs's report to `tally`; false, and nothing added, for a line
// that is not one.
bool countViewerLine(std::string_view line, ViewerTally& tally);

class ViewerPage {
public:
    // Runs `node script address`.
    ViewerPage(const std::string& script, const std::string& address);
    ~ViewerPage();  // closes the browser
    ViewerPage(const ViewerPage&) = delete;
    ViewerPage& operator=(const ViewerPage&) = delete;

    pid_t pid() const { return helper_.pid(); }
    ViewerTally tally() const;
    // Waits up to `timeout` for `done` to hold of the tally; false on time-out or when the helper
    // ended first.
    bool waitUntil(const std::function<bool(const ViewerTally&)>& done,
                   std::chrono::milliseconds timeout) const;

private:
    void read();

    testing::Subprocess helper_;
    mutable Mutex mutex_;
    mutable Condition changed_;
    ViewerTally tally_ GUARDED_BY(mutex_);
    bool ended_ GUARDED_BY(mutex_) = false;
    std::thread thread_;  // last: starts once everything else is set
};

}  // namespace quillfen::bench
