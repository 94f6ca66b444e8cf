#include "tests/support/AgentProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/portable/Process.h"

extern char** environ;

namespace quillfen::testing {

std::string agentPath() {
    return (executablePath().parent_path() / "agent").string();
}

AgentProcess::AgentProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::vector<int>& closed) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return;

    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : environment) {
        if (value.empty())
            variables.erase(name);
        else
            variables[name] = value;
    }
    std::vector<std::string> envText;
    envText.reserve(variables.size());
    for (const auto& [name, value] : variables) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    envp.reserve(envText.size() + 1);
    for (auto& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (const int fd : closed) posix_spawn_file_actions_addclose(&actions, fd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    input_ = in[1];
    output_ = out[0];
    error_ = err[0];
}

AgentProcess::~AgentProcess() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {input_, output_, error_})
        if (fd >= 0) ::close(fd);
}

bool AgentProcess::send(const std::string& bytes) {
    if (input_ < 0) return false;
    // The agent may already be gone; a broken pipe must not end the test.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    const bool written = writeAll(input_, bytes.data(), bytes.size());
    ::sigaction(SIGPIPE, &previous, nullptr);
    return written;
}

void AgentProcess::closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

void AgentProcess::closeOutput() {
    if (output_ >= 0) ::close(output_);
    output_ = -1;
}

void AgentProcess::signal(int signal) {
    if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

bool AgentProcess::fill(std::chrono::milliseconds timeout) {
    if (output_ < 0) return false;
    pollfd ready{output_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return false;
    std::uint8_t chunk[65536];
    const ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got <= 0) {
        ::close(output_);
        output_ = -1;
        return false;
    }
    pending_.insert(pending_.end(), chunk, chunk + got);
    return true;
}

std::optional<Packet> AgentProcess::nextPacket(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        FirstPacket first = readFirstPacket(pending_);
        if (first.framing == Framing::whole) {
            pending_.erase(pending_.begin(), pending_.begin() + first.size);
            return std::move(first.packet);
        }
        if (first.framing == Framing::malformed) return std::nullopt;  // no packet will come
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !fill(left)) return std::nullopt;
    }
}

std::string AgentProcess::readAllOutput(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !fill(left)) break;
    }
    std::string all(pending_.begin(), pending_.end());
    pending_.clear();
    return all;
}

std::optional<int> AgentProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_ && pid_ > 0) {
        int raw = 0;
        rusage usage{};
        const pid_t done = ::wait4(pid_, &raw, WNOHANG, &usage);
        if (done == pid_) {
            peakMemoryKiB_ = usage.ru_maxrss;
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

std::string AgentProcess::errorOutput() {
    std::string text;
    if (error_ < 0) return text;
    pollfd ready{error_, POLLIN, 0};
    char chunk[4096];
    while (::poll(&ready, 1, 1000) > 0) {
        const ssize_t got = ::read(error_, chunk, sizeof chunk);
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

}  // namespace quillfen::testing
