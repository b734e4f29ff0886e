// 9. the telnet relay's throughput: a ZMODEM upload with lrzsz (sz on the
// caller's side, rz as the door's receive program) of a 3 MB and a 30 MB
// packet, on a TCP connection handed over as a telnet front end does,
// once through the door's telnet and its relay and once with /R, where
// rz is handed the caller's socket itself. Each build that has a relay:
// the OS/2 build, and the Win32 build under Wine (launch.exe accepts the
// connection; rz runs as a Unix process on the handle, see rz_start.cpp).
// Each upload is timed from sz's start, once rz is waiting, to sz's end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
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
#include "process/pty_launch.h"
#include "process/telnet_client.h"

namespace fs = std::filesystem;

namespace {

constexpr int Runs = 3;
constexpr int HandleFd = 7;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Bytes of every value, with runs of what ZMODEM and telnet escape.
std::string Packet(size_t size) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        switch (random() % 8) {
        case 0: out += std::string(1 + random() % 9, char(0x18)); break;
        case 1: out += "\x11\x13\x10\x90\x91\x93\x0d@\x0d\x8d\xff\xff"; break;
        default:
            for (int i = 0; i < 64; ++i) out += char(random() & 0xFF);
        }
    }
    out.resize(size);
    return out;
}

using telnetclient::SendAll;

// What the caller's side has seen of the door's screens.
bool WaitFor(int fd, std::string& seen, const std::string& text, int timeoutMs) {
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (seen.find(text) == std::string::npos && Clock::now() < until) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) != 1) continue;
        char buffer[8192];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<size_t>(n));
    }
    return seen.find(text) != std::string::npos;
}

int ListenLoopback(int& port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        close(s);
        return -1;
    }
    port = ntohs(a.sin_port);
    return s;
}

int Connect(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    close(s);
    return -1;
}

// The node: the door's files, its upload folder and the caller's folder.
struct Node {
    fs::path Dir, Upload, Caller, Program;
};

// receive: lines 13 to 15 of the configuration in place of the example's
// (the native builds).
Node MakeNode(const Build& b, const std::vector<std::string>& receive = {}) {
    Node n;
    n.Dir = WorkDir(std::string("relay-") + b.Name);
    n.Upload = n.Dir / "upload";
    n.Caller = n.Dir / "caller";
    fs::create_directories(n.Upload);
    fs::create_directories(n.Caller);
    WriteDoorFiles(n.Dir.string(), b, 1);
    WriteAll(n.Upload / "dunvdrp.txt", "John Smith\r\nsecret\r\n");
    std::string cfg = "Dunvel\r\nThe Sysop\r\nDOOR.SYS\r\n5\r\n\r\nDUNVEL.REP\r\n";
    // The door reads its application lines beside its program file.
    n.Program = n.Dir / fs::path(b.Path).filename();
    fs::copy_file(b.Path, n.Program);
    if (!b.Wine) {
        cfg += n.Upload.string() + "/\r\n" + (n.Dir / "job.sh").string() + "\r\n";
        std::ifstream example(std::string(DUNVEL_SOURCE_DIR) + "/example/dunvel.cfg", std::ios::binary);
        int number = 0;
        for (std::string line; std::getline(example, line);) {
            if (++number >= 13 && receive.size() == 3) line = receive[static_cast<size_t>(number - 13)];
            if (number >= 9) cfg += line + (line.empty() || line.back() != '\r' ? "\r\n" : "\n");
        }
    } else {
        fs::copy_file(wine::Tool("launch"), n.Dir / "launch.exe");
        fs::copy_file(std::string(DUNVEL_TEST_WORK) + "/../rz_start.exe", n.Dir / "rz_start.exe");
        const fs::path script = n.Dir / "rz.sh";
        // Wine keeps a socket's descriptor non-blocking, and rz takes a
        // read that finds nothing for a time-out: rz runs with its line
        // blocking, and the line is given back as it was.
        const std::string end = (n.Dir / "rz.end").string(), done = (n.Dir / "rz.done").string();
        WriteAll(script, "#!/bin/sh\ncd '" + n.Upload.string() +
                             "' || exit 1\nperl -MFcntl -e '$f = fcntl(STDIN, F_GETFL, 0); "
                             "fcntl(STDIN, F_SETFL, $f & ~O_NONBLOCK); $s = system(\"rz\", \"-q\", \"-y\"); "
                             "fcntl(STDIN, F_SETFL, $f); exit($s >> 8)' >&0 2>>rz.log\necho $? > '" +
                             end + "'\nmv '" + end + "' '" + done + "'\n");
        fs::permissions(script, fs::perms::owner_all);
        const std::string d = wine::WindowsPath(n.Dir.string()) + "\\";
        // The receive command is a text of at most 255 characters: names
        // in the node's folder, where the door runs it.
        cfg += d + "upload\\\r\n" + d + "job.bat\r\n@\r\n3\r\nmax.exe\r\n\"\r\nrz_start.exe\r\n\r\n%h rz.sh rz.done\r\n";
    }
    WriteAll(n.Dir / "dunvel.cfg", cfg);
    return n;
}

// Starts the door on a caller's connection; the caller's end in caller.
bool StartOnSocket(PtyDoor& door, const Build& b, const Node& n, bool raw, int& caller) {
    caller = -1;
    std::vector<std::string> args = {"/N1"};
    if (raw) args.push_back("/R");
    std::vector<std::string> env = {"TERM=xterm", "COM1"};
    ptylaunch::Launch launch;
    int port = 0, listener = -1, accepted = -1;
    if (!b.Wine) {
        listener = ListenLoopback(port);
        caller = Connect(port);
        accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        close(listener);
        if (caller < 0 || accepted < 0) return false;
        args.insert(args.begin(), "/H" + std::to_string(HandleFd));
        args.insert(args.begin(), n.Program.string());
        env.push_back("COMSPEC=" + std::string(DUNVEL_SOURCE_DIR) + "/build/tools/cmd");
        launch = {args, ptylaunch::EnvironmentWith(env), n.Dir.string(), accepted, HandleFd};
    } else {
        // A free port for launch.exe to listen on.
        listener = ListenLoopback(port);
        close(listener);
        std::vector<std::string> launchArgs = {"tcp", std::to_string(port), "dunvel.exe"};
        launchArgs.insert(launchArgs.end(), args.begin(), args.end());
        std::vector<std::string> wineEnv = wine::Environment();
        env.insert(env.end(), wineEnv.begin(), wineEnv.end());
        launch = {wine::Command((n.Dir / "launch.exe").string(), launchArgs), ptylaunch::EnvironmentWith(env),
                  n.Dir.string(), -1, -1};
    }
    ptylaunch::Launched launched = ptylaunch::LaunchOnPty(launch);
    if (accepted >= 0) close(accepted);
    door.Pid = launched.Pid;
    door.Console = launched.Console;
    PumpAdd(&door);
    if (!launched.Error.empty()) return false;
    for (int i = 0; b.Wine && caller < 0 && i < 600; ++i) {
        caller = Connect(port);
        if (caller < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return caller >= 0;
}

// sz sending the caller's packet on line; its exit status, -1 when it
// did not end within timeoutMs (then it is ended).
int RunSz(int line, const fs::path& dir, int timeoutMs) {
    pid_t pid = fork();
    if (pid == 0) {
        dup2(line, 0);
        dup2(line, 1);
        int log = open((dir / "sz.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) dup2(log, 2);
        close_range(3, ~0U, 0);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execlp("sz", "sz", "-q", "DUNVEL.REP", static_cast<char*>(nullptr));
        _exit(127);
    }
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One upload: seconds from sz's start to its end; 0 when it failed (why
// is printed).
double Upload(const Build& b, const Node& n, bool raw, size_t size) {
    fs::remove(n.Upload / "DUNVEL.REP");
    fs::remove(n.Dir / "rz.done");
    PtyDoor door;
    int net = -1;
    const bool started = StartOnSocket(door, b, n, raw, net);
    // The caller's telnet client reads large blocks, as one at line speed
    // does.
    std::unique_ptr<telnetclient::Client> telnet;
    int line = net;
    if (started && !raw) {
        telnet = std::make_unique<telnetclient::Client>(net, "", 65536);
        net = -1;
        line = telnet->Screen;
    }
    std::string seen, why;
    double seconds = 0;
    const int stepMs = b.Wine ? 120000 : 10000;
    if (!started) {
        why = "the door did not start";
    } else if (!WaitFor(line, seen, IntroWait, stepMs) || !SendAll(line, "\r", 1) ||
               !WaitFor(line, seen, "Is this correct", stepMs) || !SendAll(line, "Y", 1) ||
               !WaitFor(line, seen, "pload", stepMs) || !SendAll(line, "Y", 1) ||
               !WaitFor(line, seen, "sending file now.", stepMs)) {
        why = "the door did not ask for the upload; the caller saw: " + seen.substr(seen.size() > 300 ? seen.size() - 300 : 0);
    } else {
        // rz announces itself (ZRINIT) as it starts waiting for the sender.
        const bool waiting = WaitFor(line, seen, "**\x18" "B01", stepMs);
        const auto from = Clock::now();
        const int status = waiting ? RunSz(line, n.Caller, 60000) : -1;
        const double took = std::chrono::duration<double>(Clock::now() - from).count();
        if (!waiting) why = "rz did not start";
        else if (status != 0) why = "sz ended with " + std::to_string(status) + ": " + ReadAll(n.Caller / "sz.log");
        else if (fs::file_size(n.Upload / "DUNVEL.REP") != size || ReadAll(n.Upload / "DUNVEL.REP") != ReadAll(n.Caller / "DUNVEL.REP"))
            why = "the received packet differs from the one sent";
        else seconds = took;
        // The result screen; the caller's Enter ends the door.
        if (WaitFor(line, seen, "Recieved file", stepMs)) SendAll(line, "\r", 1);
        for (int i = 0; i < 500 && door.Pid > 0 && waitpid(door.Pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!why.empty()) std::printf("9. relay, %s build%s: %s\n", b.Name, raw ? " with /R" : "", why.c_str());
    PumpRemove(&door);
    StopDoor(door);
    telnet.reset();
    if (net >= 0) close(net);
    return seconds;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

void Relay() {
    if (std::system("command -v sz >/dev/null 2>&1 && command -v rz >/dev/null 2>&1") != 0) {
        std::printf("9. relay: lrzsz is not installed here, skipped\n");
        return;
    }
    for (const Build& b : Builds()) {
        if (std::string(b.Name) == "dos") continue;  // no relay: one program at a time on the FOSSIL port
        if (!CanRun(b) || (b.Wine && (wine::Tool("launch").empty() ||
                                      !fs::exists(std::string(DUNVEL_TEST_WORK) + "/../rz_start.exe")))) {
            std::printf("9. relay, %s build: not built here, skipped\n", b.Name);
            continue;
        }
        const Node n = MakeNode(b);
        for (size_t megabytes : {3, 30}) {
            const size_t size = megabytes << 20;
            WriteAll(n.Caller / "DUNVEL.REP", Packet(size));
            std::vector<double> relay, raw;
            for (int run = 0; run < Runs; ++run) {
                // Side by side, in turn, so that both see the same machine.
                if (double s = Upload(b, n, false, size)) relay.push_back(s);
                if (double s = Upload(b, n, true, size)) raw.push_back(s);
            }
            if (relay.empty() || raw.empty()) continue;
            const double r = Median(relay), w = Median(raw);
            const double mb = static_cast<double>(size) / 1e6;
            std::printf("9. relay, %-5s build, %2zu MB ZMODEM upload (lrzsz): through the telnet relay %.2f s = "
                        "%.1f MB/s (%.2f-%.2f s); with /R (rz on the raw socket) %.2f s = %.1f MB/s (%.2f-%.2f s); "
                        "%.2fx /R (goal: within 1.5x)\n",
                        b.Name, megabytes, r, mb / r, *std::min_element(relay.begin(), relay.end()),
                        *std::max_element(relay.begin(), relay.end()), w, mb / w,
                        *std::min_element(raw.begin(), raw.end()), *std::max_element(raw.begin(), raw.end()), r / w);
        }
        std::printf("   (medians of %d uploads each, in turn; from sz's start, rz already waiting, to sz's end)\n",
                    Runs);
    }
}

// 10.'s row for the relay: the OS/2 build's telnet relay with dvrecv and
// with rz as its receive program, each run by bash's time so that its own
// processor time is known.
void RelayReceivers() {
    Build os2{};
    for (const Build& b : AllBuilds())
        if (std::string(b.Name) == "os2") os2 = b;
    if (!os2.Name || !CanRun(os2)) {
        std::printf("10. receivers, telnet relay: the OS/2 build is not built here, skipped\n");
        return;
    }
    const std::string dvrecv = std::string(DUNVEL_SOURCE_DIR) + "/build/tools/dvrecv";
    const std::vector<std::string> lines[2] = {
        {"bash", "(not used)",
         "-c 'TIMEFORMAT=\"%3U %3S\"; { time " + dvrecv + " %h \"$1\" 2>>dvrecv.log; } 2>>cpu.txt' dvrecv"},
        {"bash", "(not used)",
         "-c 'TIMEFORMAT=\"%3U %3S\"; cd \"${1%/*}\" && { time rz -y <&%h >&0 2>>rz.log; } 2>>../cpu.txt' rz"},
    };
    const size_t size = 30 << 20;
    std::vector<double> seconds[2], cpu[2];
    for (int run = 0; run < Runs; ++run)
        for (int which = 0; which < 2; ++which) {
            const Node n = MakeNode(os2, lines[which]);
            WriteAll(n.Caller / "DUNVEL.REP", Packet(size));
            const double s = Upload(os2, n, false, size);
            double user = 0, system = 0;
            if (!s || std::sscanf(ReadAll(n.Dir / "cpu.txt").c_str(), "%lf %lf", &user, &system) != 2) continue;
            seconds[which].push_back(s);
            cpu[which].push_back(user + system);
        }
    if (seconds[0].empty() || seconds[1].empty()) return;
    const double mb = static_cast<double>(size) / 1e6;
    const double ds = Median(seconds[0]), rs = Median(seconds[1]);
    const double dc = Median(cpu[0]) / mb * 1000, rc = Median(cpu[1]) / mb * 1000;
    std::printf("10. receivers, OS/2 build's telnet relay, %.1f MB: dvrecv %.2f s = %.2f MB/s, %.1f ms CPU/MB; rz "
                "%.2f s = %.2f MB/s, %.1f ms CPU/MB; dvrecv/rz throughput %.2fx (goal >= 1), CPU %.2fx (goal <= 1)\n",
                mb, ds, mb / ds, dc, rs, mb / rs, rc, rs / ds, rc > 0 ? dc / rc : 0);
}
