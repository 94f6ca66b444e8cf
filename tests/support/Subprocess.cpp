#include "tests/support/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/portable/ChildProcess.h"
#include "platform/portable/Process.h"

namespace quillfen::testing {
namespace {

// A standard descriptor's pipe: the child reads descriptor 0 and writes the others.
struct Pipe {
    int child = -1;
    int ours = -1;
};

// Makes standard descriptor `fd` of the child what `stream` says; false when its pipe cannot be
// made.
bool addStream(posix_spawn_file_actions_t& actions, int fd, StandardStream stream, Pipe& pipe) {
    switch (stream) {
        case StandardStream::pipe: {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) return false;
            pipe = fd == STDIN_FILENO ? Pipe{ends[0], ends[1]} : Pipe{ends[1], ends[0]};
            return posix_spawn_file_actions_adddup2(&actions, pipe.child, fd) == 0;
        }
        case StandardStream::discarded:
            return posix_spawn_file_actions_addopen(
                       &actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0) == 0;
        case StandardStream::closed:
            return posix_spawn_file_actions_addclose(&actions, fd) == 0;
    }
    return false;
}

// The child starts as from a shell, whatever this process ignores or blocks for itself.
void defaultSignals(posix_spawnattr_t& attributes) {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// This process's environment with `changes` made, one "NAME=value" entry each. The variables
// that say a Wayland session is running are left out unless given: each test names the display
// server its child uses, whatever session the tests were started from.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> variables;
    for (const std::string& entry : processEnvironment()) {
        const auto equals = entry.find('=');
        if (equals != std::string::npos)
            variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    variables.erase("WAYLAND_DISPLAY");
    variables.erase("XDG_SESSION_TYPE");
    for (const auto& [name, value] : changes) {
        if (value.empty())
            variables.erase(name);
        else
            variables[name] = value;
    }
    std::vector<std::string> entries;
    entries.reserve(variables.size());
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> nullTerminated(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::string agentPath() {
    return (executablePath().parent_path() / "agent").string();
}

Subprocess::Subprocess(const std::string& program, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment,
                       StandardStreams streams) {
    const StandardStream kinds[] = {streams.input, streams.output, streams.error};
    Pipe pipes[3];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    bool ready = true;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        ready = ready && addStream(actions, fd, kinds[fd], pipes[fd]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    defaultSignals(attributes);

    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> variables = environmentWith(environment);
    const std::vector<char*> argv = nullTerminated(words);
    const std::vector<char*> envp = nullTerminated(variables);
    if (!ready ||
        posix_spawnp(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    for (const Pipe& pipe : pipes)
        if (pipe.child >= 0) ::close(pipe.child);
    input_ = pipes[STDIN_FILENO].ours;
    output_ = pipes[STDOUT_FILENO].ours;
    error_ = pipes[STDERR_FILENO].ours;
}

Subprocess::~Subprocess() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {input_, output_, error_})
        if (fd >= 0) ::close(fd);
}

bool Subprocess::send(const std::string& bytes) {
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

void Subprocess::closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

void Subprocess::closeOutput() {
    if (output_ >= 0) ::close(output_);
    output_ = -1;
}

void Subprocess::signal(int signal) {
    if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

bool Subprocess::fill(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (output_ < 0 || left <= 0) return false;
    pollfd ready{output_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left)) <= 0) return false;
    std::uint8_t chunk[65536];
    const ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got <= 0) {
        closeOutput();
        return false;
    }
    pending_.insert(pending_.end(), chunk, chunk + got);
    return true;
}

std::optional<Packet> Subprocess::nextPacket(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        FirstPacket first = readFirstPacket(pending_);
        if (first.framing == Framing::whole) {
            pending_.erase(pending_.begin(), pending_.begin() + first.size);
            return std::move(first.packet);
        }
        if (first.framing == Framing::malformed) return std::nullopt;  // no packet will come
        if (!fill(deadline)) return std::nullopt;
    }
}

std::optional<std::string> Subprocess::nextLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto end = std::find(pending_.begin(), pending_.end(), '\n');
        if (end != pending_.end()) {
            std::string line(pending_.begin(), end);
            pending_.erase(pending_.begin(), end + 1);
            return line;
        }
        if (!fill(deadline)) return std::nullopt;
    }
}

std::string Subprocess::readAllOutput(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (fill(deadline)) {
    }
    std::string all(pending_.begin(), pending_.end());
    pending_.clear();
    return all;
}

std::optional<int> Subprocess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!status_ && pid_ > 0) {
        int raw = 0;
        rusage usage{};
        const pid_t done = ::wait4(pid_, &raw, WNOHANG, &usage);
        if (done == pid_) {
            peakMemoryKiB_ = usage.ru_maxrss;
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

std::string Subprocess::errorOutput() {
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
