#include "tests/support/Sway.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;

// The first entry of `folder` whose name starts with `prefix` and is a socket.
std::string socketIn(const std::string& folder, const std::string& prefix) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename();
        if (name.starts_with(prefix) && entry.is_socket()) return entry.path();
    }
    return {};
}

}  // namespace

Sway::Sway(int width, int height, Xwayland xwayland) {
    char folder[] = "/tmp/quillfen-sway-XXXXXX";
    if (!::mkdtemp(folder)) {
        why_ = "no folder";
        return;
    }
    folder_ = folder;
    const std::string config = folder_ + "/config";
    const std::string displayFile = folder_ + "/display";
    {
        std::ofstream file(config);
        file << (xwayland == Xwayland::on ? "xwayland enable\n" : "xwayland disable\n")
             << "default_border none\n"
             << "output " << kOutput << " mode " << width << "x" << height << " position 0 0\n";
        // Written once sway has set its own DISPLAY for the programs it starts.
        if (xwayland == Xwayland::on) file << "exec printenv DISPLAY > " << displayFile << "\n";
    }

    std::string program = "sway";
    std::vector<std::string> arguments = {"-c", config};
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam(kTestUser);
        if (!user) {
            why_ = std::string("no user ") + kTestUser + ": run scripts/install-deps.sh";
            return;
        }
        if (::chown(folder, user->pw_uid, user->pw_gid) != 0 || ::chmod(folder, 0700) != 0 ||
            ::chown(config.c_str(), user->pw_uid, user->pw_gid) != 0) {
            why_ = "the folder cannot be given to " + std::string(kTestUser);
            return;
        }
        // Killed with this process, should it end without its destructors (a crash, a
        // sanitizer's abort): never left running.
        arguments.insert(
            arguments.begin(),
            {"--reuid=" + std::to_string(user->pw_uid), "--regid=" + std::to_string(user->pw_gid),
             "--clear-groups", "--pdeathsig", "SIGKILL", "--", "sway"});
        program = "setpriv";
    }
    process_ = std::make_unique<Subprocess>(
        program, arguments,
        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", folder_},
                                           {"HOME", folder_},
                                           {"WLR_BACKENDS", "headless"},
                                           {"WLR_RENDERER", "pixman"},
                                           {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                           {"DISPLAY", ""}},
        StandardStreams{StandardStream::closed, StandardStream::discarded,
                        StandardStream::discarded});
    // The IPC socket comes last, once the output is configured.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        socket_ = socketIn(folder_, "wayland-");
        ipc_ = socketIn(folder_, "sway-ipc.");
        if (ok() && xwayland == Xwayland::on) {
            std::getline(std::ifstream(displayFile), xDisplay_);
            if (xDisplay_.empty()) ipc_.clear();  // not yet written
        }
        if (ok()) return;
        if (process_->wait(0ms)) break;
        std::this_thread::sleep_for(20ms);
    }
    socket_.clear();
    why_ = "sway did not start";
}

Sway::~Sway() {
    if (process_ && process_->pid() > 0 && !process_->wait(0ms)) {
        process_->signal(SIGTERM);
        if (!process_->wait(5s)) process_->signal(SIGKILL);
        process_->wait(5s);
    }
    process_.reset();
    if (!folder_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
}

bool Sway::command(const std::string& command) const {
    if (!ok()) return false;
    Subprocess message("swaymsg", {"-s", ipc_, command}, {},
                       StandardStreams{StandardStream::closed, StandardStream::discarded,
                                       StandardStream::discarded});
    return message.wait(10s) == 0;
}

std::unique_ptr<Subprocess> Sway::startXClient(const std::string& program,
                                               const std::vector<std::string>& arguments,
                                               StandardStreams streams) const {
    const std::map<std::string, std::string> environment = {{"DISPLAY", xDisplay_}};
    const passwd* user = ::geteuid() == 0 ? ::getpwnam(kTestUser) : nullptr;
    if (!user) return std::make_unique<Subprocess>(program, arguments, environment, streams);
    std::vector<std::string> asUser = {"--reuid=" + std::to_string(user->pw_uid),
                                       "--regid=" + std::to_string(user->pw_gid),
                                       "--clear-groups",
                                       "--pdeathsig",
                                       "SIGKILL",
                                       "--",
                                       program};
    asUser.insert(asUser.end(), arguments.begin(), arguments.end());
    return std::make_unique<Subprocess>("setpriv", asUser, environment, streams);
}

bool Sway::running() {
    return process_ && process_->pid() > 0 && !process_->wait(std::chrono::milliseconds(0));
}

void Sway::kill() {
    if (process_) process_->signal(SIGKILL);
    if (process_) process_->wait(5s);
}

}  // namespace quillfen::testing
