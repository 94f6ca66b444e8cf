// A private sway for end-to-end tests: headless, rendering in software, with no input device of
// its own and no Xwayland unless asked (then started, as sway does, for the first X client), one
// output of the size asked for. sway refuses to run as root: run as root, it runs as the
// unprivileged test user (scripts/install-deps.sh makes it) with a runtime folder of its own;
// clients connect through the socket's absolute path.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Subprocess.h"

namespace quillfen::testing {

class Sway {
public:
    static constexpr const char* kTestUser = "quillfen-test";
    static constexpr const char* kOutput = "HEADLESS-1";

    enum class Xwayland : bool { off, on };

    Sway(int width, int height, Xwayland xwayland = Xwayland::off);
    ~Sway();  // stops the compositor if it still runs and removes its folder
    Sway(const Sway&) = delete;
    Sway& operator=(const Sway&) = delete;

    // Running, its Wayland socket and its IPC socket there; why() says what went wrong.
    bool ok() const { return !socket_.empty() && !ipc_.empty(); }
    const std::string& why() const { return why_; }
    // The Wayland socket's absolute path, for WAYLAND_DISPLAY.
    const std::string& socket() const { return socket_; }
    std::map<std::string, std::string> session() const { return {{"WAYLAND_DISPLAY", socket_}}; }
    // Xwayland's display (":1"), as sway gives it to the programs it starts; empty when off.
    const std::string& xDisplay() const { return xDisplay_; }
    // Still running (not crashed, not ended).
    bool running();
    // An X client of Xwayland, run as the compositor's user as a session's programs are: Xwayland
    // lets no other user in.
    std::unique_ptr<Subprocess> startXClient(const std::string& program,
                                             const std::vector<std::string>& arguments,
                                             StandardStreams streams = {}) const;

    // Runs a sway command through swaymsg ("output HEADLESS-1 mode 800x600"); true on success.
    bool command(const std::string& command) const;
    // Ends the compositor at once, as a crash would.
    void kill();

private:
    std::string folder_;
    std::string socket_;
    std::string ipc_;
    std::string xDisplay_;
    std::string why_;
    std::unique_ptr<Subprocess> process_;
};

}  // namespace quillfen::testing
