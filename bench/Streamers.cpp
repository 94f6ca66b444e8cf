#include "bench/Streamers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <regex>
#include <thread>

#include "bench/CpuTime.h"
#include "bench/ViewerPage.h"

namespace quillfen::bench {

const char* const kX11vncSettings =
    "`x11vnc -display :N -localhost -nopw -forever -shared -rfbport P`, "
    "`websockify --web /usr/share/novnc 127.0.0.1:W 127.0.0.1:P`, noVNC's "
    "`http://127.0.0.1:W/vnc.html?autoconnect=true`";

namespace {

using namespace std::chrono_literals;

constexpr testing::StandardStreams kOutputOnly = {.input = testing::StandardStream::discarded,
                                                  .output = testing::StandardStream::pipe,
                                                  .error = testing::StandardStream::discarded};
constexpr testing::StandardStreams kSilent = {.input = testing::StandardStream::discarded,
                                              .output = testing::StandardStream::discarded,
                                              .error = testing::StandardStream::discarded};

// Two loopback ports that were free a moment ago; both are held while the second is chosen, so
// that they differ.
std::array<int, 2> freePorts() {
    std::array<int, 2> sockets{-1, -1}, ports{0, 0};
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        sockets[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (sockets[i] >= 0 &&
            ::bind(sockets[i], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(sockets[i], reinterpret_cast<sockaddr*>(&address), &length) == 0)
            ports[i] = ntohs(address.sin_port);
    }
    for (const int socket : sockets)
        if (socket >= 0) ::close(socket);
    return ports;
}

bool accepts(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    const bool connected = socket >= 0 && ::connect(socket, reinterpret_cast<sockaddr*>(&address),
                                                    sizeof address) == 0;
    if (socket >= 0) ::close(socket);
    return connected;
}

// Waits up to `timeout` for `done`, looking every 50 ms.
template <typename Condition>
bool poll(Condition done, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The first line of the program's output that `pattern` finds something in: what it found.
std::optional<std::string> awaitOutput(testing::Subprocess& program, const std::regex& pattern,
                                       std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (const auto line = program.nextLine(
               std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()))) {
        std::smatch found;
        if (std::regex_search(*line, found, pattern)) return found[found.size() > 1 ? 1 : 0];
        if (Clock::now() > end) break;
    }
    return std::nullopt;
}

// The browser's CPU: the helper's descendants, without the helper itself, whose own work is the
// counting.
double browserCpuMilliseconds(const ViewerPage& viewer) {
    return treeCpuMilliseconds(viewer.pid()) - cpuMilliseconds(viewer.pid());
}

int viewerFaults(const ViewerPage* viewer) {
    if (!viewer) return 0;
    const ViewerTally tally = viewer->tally();
    return int(tally.closedSockets + tally.pageErrors);
}

class Product final : public Streamer {
public:
    Product(const std::string& launcher, const std::string& viewer)
        : launcher_(launcher, {}, {{"QUILLFEN_PORT", "0"}}, kOutputOnly) {
        const auto address = awaitOutput(launcher_, std::regex(R"(http://\S+)"), 20s);
        if (!address) return;
        viewer_ = std::make_unique<ViewerPage>(viewer, *address);
        if (!viewer_->waitUntil([](const ViewerTally& t) { return t.receivedMessages > 0; }, 60s))
            return;
        // The launcher's child is the host; among the host's, the agent it starts for its viewer
        // (beside the clipboard helper).
        poll(
            [&] {
                const auto hosts = childrenOf(launcher_.pid());
                host_ = hosts.empty() ? -1 : hosts.front();
                const auto children = childrenOf(host_);
                const auto agent = std::find_if(children.begin(), children.end(), [](pid_t child) {
                    return programName(child) == "agent";
                });
                agent_ = agent == children.end() ? -1 : *agent;
                return agent_ > 0;
            },
            5s);
        running_ = agent_ > 0;
    }

    bool running() const override { return running_; }

    Sample sample() const override {
        const ViewerTally tally = viewer_->tally();
        return {tally.receivedBytes, tally.receivedMessages, cpuMilliseconds(agent_),
                cpuMilliseconds(host_), browserCpuMilliseconds(*viewer_)};
    }

    int stop() override {
        const int faults = viewerFaults(viewer_.get());
        viewer_.reset();
        stopContender(launcher_);
        return faults;
    }

private:
    testing::Subprocess launcher_;
    std::unique_ptr<ViewerPage> viewer_;
    pid_t host_ = -1, agent_ = -1;
    bool running_ = false;
};

class X11vnc final : public Streamer {
public:
    X11vnc(const std::string& display, const std::string& viewer, std::array<int, 2> ports)
        : x11vnc_("x11vnc",
                  {"-display", display, "-localhost", "-nopw", "-forever", "-shared", "-rfbport",
                   std::to_string(ports[0])},
                  {}, kOutputOnly),
          websockify_("websockify",
                      {"--web", "/usr/share/novnc", "127.0.0.1:" + std::to_string(ports[1]),
                       "127.0.0.1:" + std::to_string(ports[0])},
                      {}, kSilent) {
        if (!ports[0] || !ports[1] || !awaitOutput(x11vnc_, std::regex("^PORT="), 20s) ||
            !poll([&] { return accepts(ports[1]); }, 20s))
            return;
        viewer_ = std::make_unique<ViewerPage>(
            viewer, "http://127.0.0.1:" + std::to_string(ports[1]) + "/vnc.html?autoconnect=true");
        // The first request is for the whole screen; the second follows its update.
        running_ =
            viewer_->waitUntil([](const ViewerTally& t) { return t.updateRequests >= 2; }, 60s);
    }

    bool running() const override { return running_; }

    Sample sample() const override {
        const ViewerTally tally = viewer_->tally();
        return {tally.receivedBytes, tally.updateRequests, cpuMilliseconds(x11vnc_.pid()),
                treeCpuMilliseconds(websockify_.pid()), browserCpuMilliseconds(*viewer_)};
    }

    int stop() override {
        const int faults = viewerFaults(viewer_.get());
        viewer_.reset();
        stopContender(websockify_);
        stopContender(x11vnc_);
        return faults;
    }

private:
    testing::Subprocess x11vnc_, websockify_;
    std::unique_ptr<ViewerPage> viewer_;
    bool running_ = false;
};

class Ffmpeg final : public Streamer {
public:
    Ffmpeg(const Contender& contender, const Geometry& geometry)
        : program_(startContender(contender)),
          reader_(program_.output(), program_.pid(), contender.format, geometry.width,
                  geometry.height, geometry.screenWidth, geometry.screenHeight),
          running_(program_.pid() > 0 && reader_.waitForFrames(1, 10s)) {}

    bool running() const override { return running_; }

    Sample sample() const override {
        Sample sample{.captureCpuMs = cpuMilliseconds(program_.pid())};
        const std::vector<Frame> frames = reader_.frames();
        for (const Frame& frame : frames) sample.bytes += frame.bytes;
        sample.frames = long(frames.size());
        return sample;
    }

    int stop() override {
        stopContender(program_);
        reader_.finish();
        const StreamFaults faults = reader_.faults();
        return faults.badPackets + faults.badJpegs;
    }

private:
    testing::Subprocess program_;
    FrameReader reader_;
    bool running_;
};

}  // namespace

std::unique_ptr<Streamer> startProduct(const std::string& launcher, const std::string& viewer) {
    return std::make_unique<Product>(launcher, viewer);
}

std::unique_ptr<Streamer> startX11vnc(const std::string& display, const std::string& viewer) {
    return std::make_unique<X11vnc>(display, viewer, freePorts());
}

std::unique_ptr<Streamer> startFfmpeg(const Contender& ffmpeg, const Geometry& geometry) {
    return std::make_unique<Ffmpeg>(ffmpeg, geometry);
}

}  // namespace quillfen::bench
