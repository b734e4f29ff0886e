// 10. the door's receive program against lrzsz's rz, side by side in one
// run: the same packets sent by lrzsz's sz to dvrecv and to rz, each
// receiver started as the door starts it (dvrecv with its line at a
// descriptor, rz on standard input and output), its line
//   - a pty at a real line rate (921,600 bps, paced by the caller's side),
//   - a pty and a socket at full speed,
//   - and through the OS/2 build's telnet relay (a scripted telnet caller
//     on a TCP connection, the receiver on the relay's far end).
// For each: the upload's time from sz's start to its end, the rate, and
// the receiver's own processor time per megabyte (user and system, from
// its rusage: wait4 for the direct runs, the shell's times for the one the
// door runs); the ratios dvrecv/rz (goal: throughput at least rz's, CPU at
// most rz's).
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "process/bench.h"
#include "rig/files.h"
#include "rig/pty_launch.h"
#include "rig/sender.h"

namespace fs = std::filesystem;

namespace {

constexpr int Runs = 5;
constexpr int LineFd = 3;

struct Figure {
    double Seconds = 0;
    double CpuSeconds = 0;
    bool Ok = false;
};

using rig::ReadAll;

std::string Receiver() { return std::string(DUNVEL_SOURCE_DIR) + "/build/tools/dvrecv"; }

// Carries bytes between sz's socket and the receiver's line, the ones
// towards the receiver at no more than bytesPerSecond (0: no limit).
void Carry(int sz, int line, long bytesPerSecond, std::atomic<bool>& stop) {
    char buffer[65536];
    const auto start = Clock::now();
    long long sent = 0;
    while (!stop) {
        size_t room = sizeof buffer;
        if (bytesPerSecond > 0) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const long long allowed = static_cast<long long>(elapsed * bytesPerSecond) + 64;
            room = static_cast<size_t>(std::clamp<long long>(allowed - sent, 0, sizeof buffer));
        }
        pollfd fds[2] = {{sz, static_cast<short>(room > 0 ? POLLIN : 0), 0}, {line, POLLIN, 0}};
        poll(fds, 2, room > 0 ? 20 : 2);
        if (fds[0].revents & POLLIN) {
            ssize_t n = read(sz, buffer, room);
            if (n <= 0) break;
            sent += n;
            for (ssize_t at = 0; at < n;) {
                ssize_t w = write(line, buffer + at, static_cast<size_t>(n - at));
                if (w <= 0) return;
                at += w;
            }
        }
        if (fds[1].revents & POLLIN) {
            ssize_t n = read(line, buffer, sizeof buffer);
            if (n <= 0) break;
            if (send(sz, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
        }
        if (fds[1].revents & (POLLHUP | POLLERR)) break;
    }
}

// One upload straight to a receiver on a pty or a socket, timed from sz's
// start to the receiver's end (the packet then stands at its path).
Figure Direct(bool dvrecv, bool socket, long bytesPerSecond, const fs::path& dir, size_t size) {
    const fs::path upload = dir / "upload";
    fs::remove_all(upload);
    fs::create_directories(upload);
    int ours = -1, theirs = -1;
    if (socket) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
        ours = pair[0];
        theirs = pair[1];
    } else {
        std::string device;
        if (!ptylaunch::OpenRawPty(ours, theirs, device)) return {};
    }
    const std::string packet = (upload / "DUNVEL.REP").string(), receiver = Receiver();
    // dvrecv takes its line at a descriptor, as the door starts it; rz on
    // its standard input and output.
    pid_t r = dvrecv ? fork() : rig::RunOnLine(theirs, upload, {"rz", "-q", "-y"}, "receiver.log");
    if (dvrecv && r == 0) {
        if (chdir(upload.c_str()) != 0) _exit(126);
        int log = open("receiver.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(theirs, LineFd);
        if (log >= 0) dup2(log, 2);
        close_range(LineFd + 1, ~0U, 0);
        execl(receiver.c_str(), "dvrecv", "3", packet.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(theirs);
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    const auto from = Clock::now();
    const pid_t s = rig::StartSz(pair[1], dir / "caller", {"DUNVEL.REP"});
    close(pair[1]);
    std::atomic<bool> stop{false};
    std::thread carrier(Carry, pair[0], ours, bytesPerSecond, std::ref(stop));
    int szStatus = 0, rStatus = 0;
    waitpid(s, &szStatus, 0);
    rusage used{};
    // The receiver ends on its own after sz's "OO"; a few seconds more
    // and it is a failure.
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
        ended = wait4(r, &rStatus, WNOHANG, &used) == r;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double took = std::chrono::duration<double>(Clock::now() - from).count();
    if (!ended) {
        kill(r, SIGKILL);
        wait4(r, &rStatus, 0, &used);
    }
    stop = true;
    carrier.join();
    close(pair[0]);
    close(ours);
    Figure f;
    f.Seconds = took;
    f.CpuSeconds = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                   static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
    const std::string got = ReadAll(packet);
    f.Ok = WIFEXITED(szStatus) && WEXITSTATUS(szStatus) == 0 && WIFEXITED(rStatus) &&
           WEXITSTATUS(rStatus) == 0 && got.size() == size && got == ReadAll(dir / "caller" / "DUNVEL.REP");
    if (!f.Ok)
        std::printf("10. %s: the upload failed (sz %d, receiver %d, %zu of %zu bytes): %s\n",
                    dvrecv ? "dvrecv" : "rz", szStatus, rStatus, got.size(), size,
                    ReadAll(upload / "receiver.log").c_str());
    return f;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Pair {
    std::vector<double> Seconds[2], Cpu[2];
};

void Print(const char* line, size_t size, const Pair& p) {
    if (p.Seconds[0].empty() || p.Seconds[1].empty()) return;
    const double mb = static_cast<double>(size) / 1e6;
    const double ds = Median(p.Seconds[0]), rs = Median(p.Seconds[1]);
    const double dc = Median(p.Cpu[0]) / mb * 1000, rc = Median(p.Cpu[1]) / mb * 1000;
    std::printf("10. receivers, %s, %.1f MB: dvrecv %.2f s = %.2f MB/s, %.1f ms CPU/MB; rz %.2f s = %.2f MB/s, "
                "%.1f ms CPU/MB; dvrecv/rz throughput %.2fx (goal >= 1), CPU %.2fx (goal <= 1)\n",
                line, mb, ds, mb / ds, dc, rs, mb / rs, rc, rs / ds, rc > 0 ? dc / rc : 0);
}

}  // namespace

void Receivers() {
    if (std::system("command -v sz >/dev/null 2>&1 && command -v rz >/dev/null 2>&1") != 0) {
        std::printf("10. receivers: lrzsz is not installed here, skipped\n");
        return;
    }
    if (!fs::exists(Receiver())) {
        std::printf("10. receivers: %s is not built, skipped\n", Receiver().c_str());
        return;
    }
    struct Line {
        const char* Name;
        bool Socket;
        long BytesPerSecond;
        size_t Size;
    };
    const Line lines[] = {
        {"pty at 921600 bps", false, 921600 / 10, 512 << 10},
        {"pty at full speed", false, 0, 30 << 20},
        {"socket at full speed", true, 0, 30 << 20},
    };
    const fs::path dir = WorkDir("receivers");
    fs::create_directories(dir / "caller");
    for (const Line& l : lines) {
        std::mt19937 random(static_cast<unsigned>(l.Size));
        std::string packet(l.Size, '\0');
        for (char& c : packet) c = static_cast<char>(random());
        std::ofstream(dir / "caller" / "DUNVEL.REP", std::ios::binary) << packet;
        Pair p;
        for (int run = 0; run < Runs; ++run)
            for (int which = 0; which < 2; ++which) {
                // In turn, so that both see the same machine.
                Figure f = Direct(which == 0, l.Socket, l.BytesPerSecond, dir, l.Size);
                if (!f.Ok) continue;
                p.Seconds[which].push_back(f.Seconds);
                p.Cpu[which].push_back(f.CpuSeconds);
            }
        Print(l.Name, l.Size, p);
    }
    RelayReceivers();
    std::printf("   (medians of %d uploads each, in turn; from sz's start to the receiver's end, through the relay to "
                "sz's end)\n", Runs);
}
