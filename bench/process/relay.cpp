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
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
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
#include "rig/pty_launch.h"
#include "rig/doors.h"
#include "rig/files.h"
#include "rig/sender.h"
#include "rig/telnet_client.h"

namespace fs = std::filesystem;

namespace {

constexpr int Runs = 3;
constexpr int HandleFd = 7;

using rig::ReadAll;
using rig::WriteAll;

// Bytes of every value, with runs of what ZMODEM and telnet escape.
std::string Packet(size_t size) { return rig::BinaryPacket(size, static_cast<unsigned>(size), true); }

using telnetclient::SendAll;

// Waits for text after the first from bytes of what the caller's side has
// seen of the door's screens, reading on into seen.
bool WaitForAfter(int fd, std::string& seen, size_t from, const std::string& text, int timeoutMs) {
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (seen.find(text, from) == std::string::npos && Clock::now() < until) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) != 1) continue;
        char buffer[8192];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<size_t>(n));
    }
    return seen.find(text, from) != std::string::npos;
}

bool WaitFor(int fd, std::string& seen, const std::string& text, int timeoutMs) {
    return WaitForAfter(fd, seen, 0, text, timeoutMs);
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

// The Win32 build's receive program, of the build the bench measures.
std::string RzStart() {
    return std::string(DUNVEL_TEST_WORK) + (wine::Runs32BitPrograms() ? "/../rz_start.exe" : "/../rz_start64.exe");
}

// The node: the door's files, its upload folder and the caller's folder.
struct Node {
    fs::path Dir, Upload, Caller, Program;
    int Number = 1;
};

// Node number (from 1) of build b; each number its own folder. receive:
// lines 13 to 15 of the configuration in place of the example's (the
// native builds).
Node MakeNode(const Build& b, int number = 1, const std::vector<std::string>& receive = {}) {
    Node n;
    n.Number = number;
    n.Dir = WorkDir(std::string("relay-") + b.Name + (number > 1 ? "-" + std::to_string(number) : ""));
    const rig::NodeLayout layout = rig::LayOutNode(n.Dir, b.Path);
    n.Upload = layout.Upload;
    n.Caller = layout.Caller;
    n.Program = layout.Program;
    rig::WriteDoorSys(n.Dir, "John Smith", 60, n.Number);
    rig::WriteStoredCredentials(n.Upload, "John Smith", "secret");
    rig::DoorConfig c = BenchConfig(b);
    c.Limit = "5";
    if (!b.Wine) {
        c.Upload = n.Upload.string() + "/";
        c.Job = (layout.Jobs / "job.sh").string();
        c.Application = rig::ExampleApplication(false);
        if (receive.size() == 3) std::copy(receive.begin(), receive.end(), c.Application.begin() + (13 - 9));
    } else {
        fs::copy_file(wine::Tool("launch"), n.Dir / "launch.exe");
        fs::copy_file(RzStart(), n.Dir / "rz_start.exe");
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
        c.Upload = d + "upload\\";
        c.Job = d + "jobs\\job.bat";
        c.Application = {"@", "3", "max.exe", "\"", "rz_start.exe", "", "%h rz.sh rz.done"};
    }
    rig::WriteConfig(n.Dir, c);
    return n;
}

// Starts the door on a caller's connection; the caller's end in caller.
bool StartOnSocket(PtyDoor& door, const Build& b, const Node& n, bool raw, int& caller) {
    caller = -1;
    std::vector<std::string> args = {"/N" + std::to_string(n.Number)};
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
        env.push_back(harness::ComspecEntry(false));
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

// sz on line, its own process, sending the node's packet; the pid.
pid_t StartSz(int line, const fs::path& dir) { return rig::StartSz(line, dir, {"DUNVEL.REP"}); }

// The exit status of sz (or rz), -1 when it did not end by until (then it
// is ended); looked at often, for the upload's time.
int WaitSz(pid_t pid, Clock::time_point until) { return rig::WaitEnd(pid, until, std::chrono::microseconds(200)); }

// One door's upload, in its steps, so that many can run at once.
struct Call {
    PtyDoor Door;
    std::unique_ptr<telnetclient::Client> Telnet;
    int Net = -1, Line = -1;
    std::string Seen, Why;
    pid_t Sz = -1;
    Clock::time_point From;
    double Seconds = 0;
    double ResultMs = 0;  // from sz's end to the result screen's Enter pause; 0 when it did not come
};

int StepMs(const Build& b) { return b.Wine ? 120000 : 10000; }

// Starts the door and walks the caller to the upload, until rz has
// announced itself (ZRINIT) and waits for the sender; false with c.Why.
bool ToUpload(const Build& b, const Node& n, bool raw, Call& c) {
    fs::remove(n.Upload / "DUNVEL.REP");
    fs::remove(n.Dir / "rz.done");
    const bool started = StartOnSocket(c.Door, b, n, raw, c.Net);
    // The caller's program sends what it has at once, as plink and the BBS
    // telnet clients do by default (TCP_NODELAY): with Nagle's algorithm,
    // sz's short writes at the start and the end of the transfer each
    // wait for the door's side to acknowledge the one before, which its
    // stack delays by 40 ms when it has nothing to send back; through the
    // relay and with /R alike.
    if (started) {
        int one = 1;
        setsockopt(c.Net, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    // The caller's telnet client reads large blocks, as one at line speed
    // does.
    c.Line = c.Net;
    if (started && !raw) {
        c.Telnet = std::make_unique<telnetclient::Client>(c.Net, "", 65536);
        c.Net = -1;
        c.Line = c.Telnet->Screen;
    }
    const int stepMs = StepMs(b);
    if (!started) {
        c.Why = "the door did not start";
    } else if (!harness::WalkToTransfer(
                   {[&](const std::string& text, int ms) { return WaitFor(c.Line, c.Seen, text, ms); },
                    [&](const std::string& keys) { return SendAll(c.Line, keys.data(), keys.size()); }},
                   stepMs, stepMs, "Y", true)) {
        c.Why = "the door did not ask for the upload; the caller saw: " +
                c.Seen.substr(c.Seen.size() > 300 ? c.Seen.size() - 300 : 0);
    } else if (!WaitFor(c.Line, c.Seen, "**\x18" "B01", stepMs)) {
        c.Why = "rz did not start";
    }
    return c.Why.empty();
}

// sz's end: the packet checked, the result screen answered, the door
// stopped; the seconds from sz's start in c.Seconds (0 when it failed, why
// is printed).
void Finish(const Build& b, const Node& n, bool raw, size_t size, Call& c, int status, Clock::time_point end) {
    if (c.Why.empty()) {
        // The result screen, before the packet is compared (which takes a
        // while for a large one); the caller's Enter ends the door.
        const size_t before = c.Seen.size();
        const bool result = WaitForAfter(c.Line, c.Seen, before, "Recieved file", StepMs(b));
        if (result && WaitForAfter(c.Line, c.Seen, c.Seen.find("Recieved file", before), "ENTER", StepMs(b)))
            c.ResultMs = std::chrono::duration<double, std::milli>(Clock::now() - end).count();
        if (status != 0) c.Why = "sz ended with " + std::to_string(status) + ": " + ReadAll(n.Caller / "sz.log");
        else if (!fs::exists(n.Upload / "DUNVEL.REP") || fs::file_size(n.Upload / "DUNVEL.REP") != size ||
                 ReadAll(n.Upload / "DUNVEL.REP") != ReadAll(n.Caller / "DUNVEL.REP"))
            c.Why = "the received packet differs from the one sent";
        else c.Seconds = std::chrono::duration<double>(end - c.From).count();
        if (result) SendAll(c.Line, "\r", 1);
        for (int i = 0; i < 500 && c.Door.Pid > 0 && waitpid(c.Door.Pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!c.Why.empty()) std::printf("9. relay, %s build%s: %s\n", b.Name, raw ? " with /R" : "", c.Why.c_str());
    PumpRemove(&c.Door);
    StopDoor(c.Door);
    c.Telnet.reset();
    if (c.Net >= 0) close(c.Net);
    c.Net = -1;
}

// One upload: seconds from sz's start to its end; 0 when it failed (why
// is printed). resultMs: from sz's end to the result screen's Enter pause
// (its last text), 0 when it did not come.
double Upload(const Build& b, const Node& n, bool raw, size_t size, double& resultMs) {
    Call c;
    int status = -1;
    Clock::time_point end = Clock::now();
    if (ToUpload(b, n, raw, c)) {
        c.From = Clock::now();
        status = WaitSz(StartSz(c.Line, n.Caller), c.From + std::chrono::seconds(60));
        end = Clock::now();
    }
    Finish(b, n, raw, size, c, status, end);
    resultMs = c.ResultMs;
    return c.Seconds;
}

// Processor time of all of pid's threads so far, the ended ones' too (a
// door's relay thread ends with its program, before the bench looks), in
// the kernel's ticks; 0 when it is gone.
uint64_t ProcessCpuNanoseconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t name = stat.rfind(')');
    if (name == std::string::npos) return 0;
    std::istringstream fields(stat.substr(name + 2));
    std::string field;
    uint64_t user = 0, system = 0;
    // From the state (field 3) on: utime and stime are fields 14 and 15.
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14) user = std::stoull(field);
        if (k == 15) system = std::stoull(field);
    }
    return (user + system) * (1000000000ull / static_cast<uint64_t>(sysconf(_SC_CLK_TCK)));
}

// Processor time of the children waited for so far: sz's and rz's once the
// floor has reaped them.
uint64_t ReapedCpuNanoseconds() {
    rusage use {};
    getrusage(RUSAGE_CHILDREN, &use);
    auto ns = [](const timeval& t) { return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + t.tv_usec * 1000ull; };
    return ns(use.ru_utime) + ns(use.ru_stime);
}

// The floor: sz to rz over a socket pair, no door between them, timed as
// the door's uploads are (rz already waiting). count pairs at once, each
// with its own folder under dir and the packet of size in it; the seconds
// from the first sz's start to the last one's end, 0 when one failed.
// cpuNs: what sz and rz took of the processor, all pairs together.
double Floor(const fs::path& dir, size_t size, int count, uint64_t* cpuNs = nullptr) {
    const uint64_t reapedBefore = ReapedCpuNanoseconds();
    struct Pair {
        fs::path Caller, Upload;
        int Near = -1, Far = -1;
        pid_t Rz = -1, Sz = -1;
        std::string Seen;
    };
    std::vector<Pair> pairs(static_cast<size_t>(count));
    const std::string packet = Packet(size);
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        Pair& p = pairs[static_cast<size_t>(i)];
        p.Caller = dir / ("caller" + std::to_string(i));
        p.Upload = dir / ("upload" + std::to_string(i));
        fs::remove_all(p.Upload);
        fs::create_directories(p.Caller);
        fs::create_directories(p.Upload);
        if (!fs::exists(p.Caller / "DUNVEL.REP") || fs::file_size(p.Caller / "DUNVEL.REP") != size)
            WriteAll(p.Caller / "DUNVEL.REP", packet);
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
        p.Near = pair[0];
        p.Far = pair[1];
        p.Rz = rig::RunOnLine(p.Far, p.Upload, {"rz", "-y"}, "rz.log");
        close(p.Far);
        if (!WaitFor(p.Near, p.Seen, "**\x18" "B01", 10000)) ok = false;
    }
    const auto from = Clock::now();
    if (ok)
        for (Pair& p : pairs) p.Sz = StartSz(p.Near, p.Caller);
    for (Pair& p : pairs)
        if (p.Sz > 0 && WaitSz(p.Sz, from + std::chrono::seconds(120)) != 0) ok = false;
    const auto end = Clock::now();
    for (Pair& p : pairs) {
        close(p.Near);
        if (p.Rz > 0 && WaitSz(p.Rz, Clock::now() + std::chrono::seconds(10)) != 0) ok = false;
        if (ok && ReadAll(p.Upload / "DUNVEL.REP") != packet) ok = false;
    }
    if (!ok) std::printf("9. relay floor: sz to rz over a socket pair failed (%s)\n", dir.c_str());
    if (cpuNs) *cpuNs = ReapedCpuNanoseconds() - reapedBefore;
    return ok ? std::chrono::duration<double>(end - from).count() : 0;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// count uploads of size at once through build b's relay, beside count
// pairs of sz and rz with no door, in turn, Runs times each.
void Crowd(const Build& b, int count, size_t size) {
    std::vector<Node> nodes;
    const std::string packet = Packet(size);
    for (int i = 0; i < count; ++i) {
        nodes.push_back(MakeNode(b, i + 1));
        WriteAll(nodes.back().Caller / "DUNVEL.REP", packet);
    }
    const fs::path floorDir = WorkDir("relay-crowd-floor");
    std::vector<double> relayed, floors, nsPerByte, floorNsPerByte;
    const double bytes = static_cast<double>(size) * count;
    for (int run = 0; run < Runs; ++run) {
        std::vector<std::unique_ptr<Call>> calls;
        bool ok = true;
        for (const Node& n : nodes) {
            calls.push_back(std::make_unique<Call>());
            ok = ToUpload(b, n, false, *calls.back()) && ok;
        }
        uint64_t cpuBefore = 0, cpuAfter = 0;
        for (auto& c : calls) cpuBefore += ProcessCpuNanoseconds(c->Door.Pid);
        const auto from = Clock::now();
        if (ok)
            for (size_t i = 0; i < calls.size(); ++i) {
                calls[i]->From = Clock::now();
                calls[i]->Sz = StartSz(calls[i]->Line, nodes[i].Caller);
            }
        std::vector<int> status(calls.size(), -1);
        std::vector<Clock::time_point> ends(calls.size(), from);
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i]->Sz > 0) {
                status[i] = WaitSz(calls[i]->Sz, from + std::chrono::seconds(120));
                ends[i] = Clock::now();
            }
        const auto end = Clock::now();
        for (auto& c : calls) cpuAfter += ProcessCpuNanoseconds(c->Door.Pid);
        for (size_t i = 0; i < calls.size(); ++i) {
            Finish(b, nodes[i], false, size, *calls[i], status[i], ends[i]);
            if (calls[i]->Seconds == 0) ok = false;
        }
        if (ok) {
            relayed.push_back(std::chrono::duration<double>(end - from).count());
            nsPerByte.push_back(static_cast<double>(cpuAfter - cpuBefore) / bytes);
        }
        uint64_t floorCpu = 0;
        if (double s = Floor(floorDir, size, count, &floorCpu)) {
            floors.push_back(s);
            floorNsPerByte.push_back(static_cast<double>(floorCpu) / bytes);
        }
    }
    if (relayed.empty() || floors.empty()) return;
    const double r = Median(relayed), f = Median(floors);
    std::printf("9. relay, %-5s build, %d uploads of %zu MB at once: through the telnet relays %.1f MB/s in all "
                "(%.2f s); %d sz to rz over socket pairs with no door (the floor) %.1f MB/s (%.2f s); "
                "%.2fx the floor (goal: at least 0.8x)\n",
                b.Name, count, size >> 20, bytes / 1e6 / r, r, count, bytes / 1e6 / f, f, f / r);
    const double door = Median(nsPerByte), ends = Median(floorNsPerByte);
    std::printf("   the doors' processes (their relays, monitors and main threads) %.2f ns of processor a byte; "
                "sz and rz of the floor %.2f ns a byte, the doors %.2fx that (medians of %d runs, in turn)\n",
                door, ends, ends > 0 ? door / ends : 0, Runs);
}

}  // namespace

bool StartOnSocketAtIntro(PtyDoor& door, const Build& b, int node, int& caller) {
    const Node n = MakeNode(b, node);
    std::string seen;
    return StartOnSocket(door, b, n, false, caller) && WaitFor(caller, seen, IntroWait, StepMs(b));
}

void Relay() {
    if (std::system("command -v sz >/dev/null 2>&1 && command -v rz >/dev/null 2>&1") != 0) {
        std::printf("9. relay: lrzsz is not installed here, skipped\n");
        return;
    }
    const fs::path floorDir = WorkDir("relay-floor");
    for (const Build& b : Builds()) {
        if (std::string(b.Name) == "dos") continue;  // no relay: one program at a time on the FOSSIL port
        if (!CanRun(b) || (b.Wine && (wine::Tool("launch").empty() ||
                                      !fs::exists(RzStart())))) {
            std::printf("9. relay, %s build: not built here, skipped\n", b.Name);
            continue;
        }
        const Node n = MakeNode(b);
        for (size_t megabytes : {3, 30}) {
            const size_t size = megabytes << 20;
            WriteAll(n.Caller / "DUNVEL.REP", Packet(size));
            std::vector<double> relay, raw, floor, relayResult, rawResult;
            for (int run = 0; run < Runs; ++run) {
                // Side by side, in turn, so that all three see the same machine.
                double ms = 0;
                if (double s = Upload(b, n, false, size, ms)) relay.push_back(s);
                if (ms > 0) relayResult.push_back(ms);
                if (double s = Upload(b, n, true, size, ms)) raw.push_back(s);
                if (ms > 0) rawResult.push_back(ms);
                if (double s = Floor(floorDir, size, 1)) floor.push_back(s);
            }
            if (!relayResult.empty() && !rawResult.empty()) {
                const double r = Median(relayResult), w = Median(rawResult);
                std::printf("9. result screen, %-5s build, after a clean %zu MB upload: %.1f ms from sz's end to the "
                            "screen's Enter pause through the relay (%.1f-%.1f ms), %.1f ms with /R (%.1f-%.1f ms); "
                            "%.2fx the goal of 150 ms\n",
                            b.Name, megabytes, r, *std::min_element(relayResult.begin(), relayResult.end()),
                            *std::max_element(relayResult.begin(), relayResult.end()), w,
                            *std::min_element(rawResult.begin(), rawResult.end()),
                            *std::max_element(rawResult.begin(), rawResult.end()), std::max(r, w) / 150.0);
            }
            if (relay.empty() || raw.empty() || floor.empty()) continue;
            const double r = Median(relay), w = Median(raw), f = Median(floor);
            const double mb = static_cast<double>(size) / 1e6;
            auto range = [](const std::vector<double>& v) {
                char text[32];
                std::snprintf(text, sizeof text, "%.2f-%.2f s", *std::min_element(v.begin(), v.end()),
                              *std::max_element(v.begin(), v.end()));
                return std::string(text);
            };
            std::printf("9. relay, %-5s build, %2zu MB ZMODEM upload (lrzsz): through the telnet relay %.2f s = "
                        "%.1f MB/s (%s); sz to rz over a socket pair with no door (the floor) %.2f s = %.1f MB/s "
                        "(%s); %.2fx the floor (goal: within 1.2x)\n",
                        b.Name, megabytes, r, mb / r, range(relay).c_str(), f, mb / f, range(floor).c_str(), r / f);
            std::printf("   with /R (rz on the caller's TCP socket) %.2f s = %.1f MB/s (%s); %.2fx the floor, "
                        "the relay %.2fx /R\n",
                        w, mb / w, range(raw).c_str(), w / f, r / w);
        }
        std::printf("   (medians of %d uploads each, in turn; from sz's start, rz already waiting, to sz's end)\n",
                    Runs);
        if (!b.Wine) Crowd(b, 32, 5u << 20);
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
            const Node n = MakeNode(os2, 1, lines[which]);
            WriteAll(n.Caller / "DUNVEL.REP", Packet(size));
            double resultMs = 0;
            const double s = Upload(os2, n, false, size, resultMs);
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
