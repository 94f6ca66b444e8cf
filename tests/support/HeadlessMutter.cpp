#include "tests/support/HeadlessMutter.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr StandardStreams kQuiet{.input = StandardStream::discarded,
                                 .output = StandardStream::discarded,
                                 .error = StandardStream::discarded};

bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    while (!ready()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

}  // namespace

HeadlessMutter::HeadlessMutter(int width, int height) {
    char folder[] = "/tmp/quillfen-mutter-XXXXXX";
    if (!::mkdtemp(folder)) return;
    runtimeFolder_ = folder;
    // Nothing of the test runner's own session may leak in.
    environment_ = {{"XDG_RUNTIME_DIR", runtimeFolder_},
                    {"DISPLAY", ""},
                    {"WAYLAND_DISPLAY", ""},
                    {"DBUS_SESSION_BUS_ADDRESS", ""},
                    {"XDG_SESSION_TYPE", ""}};

    bus_ = std::make_unique<Subprocess>(
        "dbus-daemon", std::vector<std::string>{"--session", "--nofork", "--print-address=1"},
        environment_,
        StandardStreams{.input = StandardStream::discarded, .error = StandardStream::discarded});
    const auto address = bus_->nextLine(10s);
    if (!address || address->empty()) return;
    environment_["DBUS_SESSION_BUS_ADDRESS"] = *address;

    pipeWire_ = std::make_unique<Subprocess>("pipewire", std::vector<std::string>{}, environment_,
                                             kQuiet);
    const auto pipeWireSocket = std::filesystem::path(runtimeFolder_) / "pipewire-0";
    if (!waitFor([&] { return std::filesystem::exists(pipeWireSocket); }, 10s)) return;
    wirePlumber_ = std::make_unique<Subprocess>("wireplumber", std::vector<std::string>{},
                                                environment_, kQuiet);
    mutter_ = std::make_unique<Subprocess>(
        "mutter",
        std::vector<std::string>{"--headless", "--wayland", "--no-x11", "--virtual-monitor",
                                 std::to_string(width) + "x" + std::to_string(height)},
        environment_, kQuiet);
    ok_ = waitForMutter();
    // Clients of the session from here on; mutter itself was started outside one.
    environment_["WAYLAND_DISPLAY"] = "wayland-0";
    environment_["XDG_SESSION_TYPE"] = "wayland";
}

bool HeadlessMutter::waitForMutter() {
    const auto socket = std::filesystem::path(runtimeFolder_) / "wayland-0";
    const auto answers = [&] {
        if (!std::filesystem::exists(socket)) return false;
        Subprocess query("busctl",
                         {"--user", "call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "NameHasOwner", "s",
                          "org.gnome.Mutter.RemoteDesktop"},
                         environment_,
                         {.input = StandardStream::discarded, .error = StandardStream::discarded});
        return query.readAllOutput(5s) == "b true\n";
    };
    return waitFor(answers, 30s);
}

void HeadlessMutter::kill() {
    if (!mutter_) return;
    mutter_->signal(SIGKILL);
    mutter_->wait(10s);
}

void HeadlessMutter::pause() {
    if (mutter_) mutter_->signal(SIGSTOP);
}

void HeadlessMutter::resume() {
    if (mutter_) mutter_->signal(SIGCONT);
}

HeadlessMutter::~HeadlessMutter() {
    resume();
    // The compositor first, then what it used; each given a moment to go on its own.
    for (auto* process : {&mutter_, &wirePlumber_, &pipeWire_, &bus_}) {
        if (!*process) continue;
        (*process)->signal(SIGTERM);
        (*process)->wait(5s);
        process->reset();
    }
    if (!runtimeFolder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtimeFolder_, ignored);
    }
}

}  // namespace quillfen::testing
