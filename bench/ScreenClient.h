// The runner's hold on the animated screen (bench_screen): switches its mode and keeps the time
// at which each frame number was painted.
#pragma once

#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "bench/FrameReader.h"
#include "platform/portable/ThreadSafety.h"
#include "tests/support/Subprocess.h"

namespace quillfen::bench {

struct Change {
    std::uint16_t number = 0;
    Clock::time_point painted;
};

class ScreenClient {
public:
    explicit ScreenClient(const std::string& program);
    ~ScreenClient();

    // True once the first picture is on the screen.
    bool ready(std::chrono::milliseconds timeout);
    void busy() { client_.send("busy\n"); }
    void still() { client_.send("still\n"); }
    // Paints the next number alone; the change, once the server has made it.
    std::optional<Change> stamp(std::chrono::milliseconds timeout);
    // Every change painted in [from, to).
    std::vector<Change> changes(Clock::time_point from, Clock::time_point to) const;

private:
    void read();

    testing::Subprocess client_;
    mutable Mutex mutex_;
    Condition painted_;
    std::vector<Change> changes_ GUARDED_BY(mutex_);
    std::thread thread_;
};

}  // namespace quillfen::bench
