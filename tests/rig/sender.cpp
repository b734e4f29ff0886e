#include "rig/sender.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace rig {

// Spawned, not forked: a fork copies the caller's map of its memory, and
// every thread of a busy program (the bench's telnet clients, one a call)
// then takes a fault at its next write to each page, so 32 sz started
// one after another took seconds.
pid_t RunOnLine(int line, const std::filesystem::path& dir, const std::vector<std::string>& argv,
                const std::string& log) {
    const std::string logPath = (dir / log).string(), d = dir.string();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, line, 0);
    posix_spawn_file_actions_adddup2(&actions, line, 1);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, d.c_str());
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

pid_t StartSz(int line, const std::filesystem::path& dir, const std::vector<std::string>& files,
              const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"sz", "-q"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), files.begin(), files.end());
    return RunOnLine(line, dir, argv, "sz.log");
}

int WaitEnd(pid_t pid, std::chrono::steady_clock::time_point until, std::chrono::microseconds pollEvery) {
    int status = 0;
    if (pid <= 0) return -1;  // never started: no waitpid for any child
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(pollEvery);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Sender::Sender(int line, const std::filesystem::path& dir, const std::string& file,
               const std::vector<std::string>& options, LineDamage damage)
    : Sender(line, dir, std::vector<std::string>{file}, options, std::move(damage)) {}

Sender::Sender(int line, const std::filesystem::path& dir, const std::vector<std::string>& files,
               const std::vector<std::string>& options, LineDamage damage)
    : Damage(std::move(damage)) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        ADD_FAILURE() << "socketpair for sz";
        return;
    }
    Pid = StartSz(pair[1], dir, files, options);
    close(pair[1]);
    Relay = pair[0];
    Joiner = std::thread([this, line] { Join(line); });
}

Sender::~Sender() { Kill(); }

// What sz has sent is passed on before the stop. The line is written
// without blocking: a receiver that has ended while sz still sent leaves
// a line that takes nothing, and the stop must still be heard.
void Sender::Join(int line) {
    char buffer[16384];
    const int flags = fcntl(line, F_GETFL);
    fcntl(line, F_SETFL, flags | O_NONBLOCK);
    struct Restore {
        int Fd, Flags;
        ~Restore() { fcntl(Fd, F_SETFL, Flags); }
    } restore{line, flags};
    for (;;) {
        pollfd fds[2] = {{Relay, POLLIN, 0}, {line, POLLIN, 0}};
        poll(fds, 2, 10);
        bool moved = false;
        if (fds[0].revents & POLLIN) {
            ssize_t n = read(Relay, buffer, sizeof buffer);
            if (n > 0) moved = Pass(line, buffer, size_t(n), true);
        }
        if (fds[1].revents & POLLIN) {
            ssize_t n = read(line, buffer, sizeof buffer);
            if (n > 0) moved = Pass(Relay, buffer, size_t(n), false) || moved;
        }
        if (fds[1].revents & (POLLHUP | POLLERR)) return;
        if (!moved && Stop) return;
    }
}

bool Sender::Pass(int fd, const char* bytes, size_t n, bool toReceiver) {
    if (!Damage) return WriteOut(fd, bytes, n, !toReceiver);
    std::string block(bytes, n);
    Damage(block, toReceiver);
    return block.empty() || WriteOut(fd, block.data(), block.size(), !toReceiver);
}

// A socket whose sz has ended must not end the test with SIGPIPE. Nor
// must a receiver that has ended on a socket line.
bool Sender::WriteOut(int fd, const char* bytes, size_t n, bool socket) {
    while (n > 0) {
        ssize_t w = send(fd, bytes, n, MSG_NOSIGNAL);
        if (w < 0 && errno == ENOTSOCK && !socket) w = write(fd, bytes, n);
        if (w < 0 && errno == EAGAIN) {
            if (Stop) return false;
            pollfd out = {fd, POLLOUT, 0};
            poll(&out, 1, 20);
            continue;
        }
        if (w <= 0) return false;
        bytes += w;
        n -= size_t(w);
    }
    return true;
}

int Sender::Wait(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Pid > 0) {
        int status = 0;
        if (waitpid(Pid, &status, WNOHANG) == Pid) {
            Pid = -1;
            Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Stop = true;
    if (Joiner.joinable()) Joiner.join();
    if (Relay >= 0) close(Relay);
    Relay = -1;
    return Status;
}

void Sender::Kill() {
    if (Pid > 0) kill(Pid, SIGKILL);
    Wait(5000);
}

}  // namespace rig
