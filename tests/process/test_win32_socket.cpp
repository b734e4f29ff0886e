// The Win32 build on a caller's TCP connection under Wine, where a network
// can end a call badly: a caller who stops reading, a caller gone while
// the door waits for a key, a keep-alive on the connection; and the relay
// between the caller's socket and a receive program's end of the door's
// loopback pair. The receive program here is tests/win32tools/sockrecv.exe,
// which uses its line as a Winsock receiver does (select, recv, send) and
// lists the other sockets it was given.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <cstdio>
#include <string>
#include <thread>

#include "rig/telnet_rig.h"
#include "process/win32_rig.h"
#include "rig/netns.h"

using namespace harness;
using namespace win32rig;

namespace {

// The row of /proc/net/tcp for the door's end of the connection whose
// caller end is fd, from just after its two addresses; empty when there is
// none.
std::string DoorTcpRow(int fd) {
    sockaddr_in mine = {}, theirs = {};
    socklen_t length = sizeof mine;
    getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &length);
    length = sizeof theirs;
    getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &length);
    char wanted[64];
    // Loopback addresses, as the table prints them (the address's bytes in
    // the machine's order).
    std::snprintf(wanted, sizeof wanted, ":%04X 0100007F:%04X", ntohs(theirs.sin_port), ntohs(mine.sin_port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        size_t at = line.find(wanted);
        if (at != std::string::npos) return line.substr(at + std::strlen(wanted));
    }
    return std::string();
}

// The bytes waiting in the receive queue of the door's end of the
// connection whose caller end is fd, or -1.
long DoorReceiveQueue(int fd) {
    const std::string row = DoorTcpRow(fd);
    // "st tx_queue:rx_queue" follow the two addresses.
    size_t queues = row.find(':', 4);
    if (row.empty() || queues == std::string::npos) return -1;
    return std::stol(row.substr(queues + 1, 8), nullptr, 16);
}

// The door's end's keep-alive timer: the seconds to its next probe, or -1
// when the connection has no keep-alive timer running (/proc/net/tcp's
// "tr tm->when": timer 2 is keep-alive, the time in clock ticks).
long DoorKeepAliveSeconds(int fd) {
    std::istringstream fields(DoorTcpRow(fd));
    std::string state, queues, timer;
    fields >> state >> queues >> timer;
    if (timer.size() < 4 || timer.substr(0, 3) != "02:") return -1;
    return std::stol(timer.substr(3), nullptr, 16) / sysconf(_SC_CLK_TCK);
}

// Bytes the caller's kernel holds, not yet taken by the door's.
int CallerUnsent(int fd) {
    int unsent = 0;
    return ioctl(fd, SIOCOUTQ, &unsent) == 0 ? unsent : -1;
}

class Relay : public Node {
protected:
    void SetUp() override {
        Node::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_FALSE(wine::Tool("sockrecv").empty()) << "sockrecv.exe is not built";
        fs::copy_file(wine::Tool("sockrecv"), fs::path(work) / "sockrecv.exe");
    }

    // The receive program sockrecv.exe, with arguments before the path.
    void UseSockrecv(const std::string& arguments) {
        WriteNodeConfig(wine::WindowsPath(work) + "\\sockrecv.exe", arguments);
    }

    std::string Handles() { return ReadAll(fs::path(work) / "up" / "reply.rep.handles"); }
};

// A packet of many blocks with 0xFF bytes all through it, from a telnet
// client that doubles them, to a receiver that waits in select, reads
// with recv and answers with send; on a raw connection the receiver is
// handed the caller's socket itself. Either way it holds no socket but
// its own line.
TEST_P(Relay, WinsockReceiverTakesTheWholePacket) {
    struct Case {
        const char* name;
        bool raw;
    };
    const Case cases[] = {{"telnet", false}, {"raw", true}};
    std::string packet;
    for (int i = 0; i < 20000; ++i) packet += std::string("REP\xff\x00 block ", 11) + std::to_string(i) + "\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(fs::path(work) / "up" / "reply.rep");
        fs::remove(fs::path(work) / "job.bat");
        UseSockrecv("%h");
        std::vector<std::string> args = {"/N1"};
        if (c.raw) args.push_back("/R");
        int connection = -1;
        Process p = StartOverSocket(args, connection);
        ASSERT_GE(connection, 0);
        std::unique_ptr<telnetrig::Peer> peer;
        SocketCaller caller;
        if (c.raw) {
            caller.Fd = connection;
        } else {
            peer = std::make_unique<telnetrig::Peer>(connection, telnetrig::PlinkOpening);
            caller.Fd = peer->TakeScreen();
        }
        ASSERT_NO_FATAL_FAILURE(ToTheTransfer(p, caller));
        ASSERT_TRUE(caller.Send(Framed(packet)));
        ASSERT_TRUE(caller.WaitFor("OK " + std::to_string(packet.size()) + "\r\n", StepTimeoutMs))
            << "the receiver: " << ReadAll(fs::path(work) / "up" / "reply.rep.error") << "\n"
            << p.Dump();
        ASSERT_NO_FATAL_FAILURE(Step(caller, p, "reply.rep.", "\r"));
        EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
        EXPECT_TRUE(ReadAll(fs::path(work) / "up" / "reply.rep") == packet) << "the received file differs";
        EXPECT_EQ(ReadAll(fs::path(work) / "up" / "reply.rep.error"), "");
        EXPECT_EQ(Handles(), "") << "the receive program holds other sockets";
    }
}

// A receive program that never reads: the caller's bytes fill the relay
// and the program's side behind it, then the caller hangs up. The relay
// hears the hang-up though it reads nothing more from the caller, and the
// door, the program and everything it started end with the call. A close
// reaches the door once all the caller sent is in the door's receive
// queue (a close behind bytes the door's side cannot take cannot reach
// it: TCP sends it after them); a reset goes at once.
TEST_P(Relay, ReceiverThatNeverReadsEndsWithTheHangUp) {
    struct Case {
        const char* name;
        bool reset;  // the caller's end goes with a reset, not a close
    };
    const Case cases[] = {{"close", false}, {"reset", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseSockrecv("%h never");
        HoldSession = true;
        SocketCaller caller;
        Process p = StartOverSocket({"/N1"}, caller);
        ASSERT_NO_FATAL_FAILURE(ToTheTransfer(p, caller));
        ASSERT_TRUE(p.WaitUntil(
            "sockrecv.exe to be running", [&] { return !WineProcesses("sockrecv.exe", work).empty(); },
            StepTimeoutMs));
        // Blocks sent until the door stops reading: its receive queue then
        // keeps bytes. For a close, each block is let reach the door first.
        fcntl(caller.Fd, F_SETFL, fcntl(caller.Fd, F_GETFL) | O_NONBLOCK);
        const std::string block(c.reset ? 65536 : 16384, 'x');
        size_t sent = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int stillHeld = 0;
        while (stillHeld < 10) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the door never stopped reading\n" << p.Dump();
            if (CallerUnsent(caller.Fd) > (c.reset ? 1 << 20 : 0)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            stillHeld = DoorReceiveQueue(caller.Fd) > 0 ? stillHeld + 1 : 0;
            if (stillHeld > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            ssize_t n = send(caller.Fd, block.data(), block.size(), MSG_NOSIGNAL);
            if (n > 0) sent += size_t(n);
        }
        if (c.reset) {
            linger now = {1, 0};
            setsockopt(caller.Fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        const auto hungUp = std::chrono::steady_clock::now();
        caller.HangUp();
        EXPECT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", StepTimeoutMs))
            << "after " << sent << " bytes\n"
            << p.Dump();
        std::printf("%s: the hang-up seen after %.2f s, %zu bytes sent\n", c.name,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - hungUp).count(), sent);
        ASSERT_TRUE(p.Console().WaitForText("door ended: 0", StepTimeoutMs)) << p.Dump();
        EXPECT_TRUE(p.WaitUntil(
            "sockrecv.exe to end", [&] { return WineProcesses("sockrecv.exe", work).empty(); }, StepTimeoutMs));
        for (int pid : WineProcesses("sockrecv.exe", work)) kill(pid, SIGKILL);
        EXPECT_EQ(Handles(), "") << "the receive program holds other sockets";
    }
}

class SocketLine : public Node {};

// The door sets a keep-alive on the caller's connection, with its first
// probe within 20 s: a peer that vanished without a close is found within
// about a minute (the probes' count is the host's).
TEST_P(SocketLine, KeepAliveOnTheCallersConnection) {
    SocketCaller caller;
    Process p = StartOverSocket({"/N1"}, caller);
    ASSERT_GE(caller.Fd, 0);
    ASSERT_TRUE(caller.WaitFor("ENTER", StartTimeoutMs)) << caller.Seen << "\n" << p.Dump();
    const long next = DoorKeepAliveSeconds(caller.Fd);
    EXPECT_GE(next, 0) << "no keep-alive timer on the door's end";
    EXPECT_LE(next, 20);
}

// A caller who stops reading while the receive program writes: the
// relay's sends to the caller stop going out, and once one has waited past
// its time the line counts as lost, and the call, the relay and the
// program end, instead of holding the node.
TEST_P(Relay, CallerWhoStopsReadingIsEnded) {
    UseSockrecv("%h flood");
    HoldSession = true;
    CallerReceiveBuffer = 4096;
    SocketCaller caller;
    Process p = StartOverSocket({"/N1"}, caller);
    ASSERT_NO_FATAL_FAILURE(ToTheTransfer(p, caller));
    EXPECT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", 60000)) << p.Dump();
    ASSERT_TRUE(p.Console().WaitForText("door ended: 0", StepTimeoutMs)) << p.Dump();
    EXPECT_TRUE(p.WaitUntil(
        "sockrecv.exe to end", [&] { return WineProcesses("sockrecv.exe", work).empty(); }, StepTimeoutMs));
    for (int pid : WineProcesses("sockrecv.exe", work)) kill(pid, SIGKILL);
}

// The caller hangs up while the door waits for a key. The key wait goes
// on pausing until the monitor ends the call (it shows the hang-up, waits
// half a second, then ends), and a closed socket keeps signalling its
// close under Wine: each pause must still sleep its time, not return at
// once. Counted as the system calls of the door's main thread from the
// hang-up to its end, with strace.
TEST_P(SocketLine, KeyWaitOnAClosedSocketDoesNotSpin) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    SocketCaller caller;
    Process p = StartOverSocket({"/N1"}, caller);
    ASSERT_NO_FATAL_FAILURE(Step(caller, p, "ENTER", "\r", StartTimeoutMs));
    ASSERT_TRUE(caller.WaitFor("Is this correct", StepTimeoutMs)) << caller.Seen << "\n" << p.Dump();
    // launch.exe starts it by its bare name in the scratch directory.
    std::vector<int> doors;
    for (int pid : WineProcesses("dunvel.exe", "")) {
        std::error_code failed;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", failed) == fs::path(work)) doors.push_back(pid);
    }
    ASSERT_EQ(doors.size(), 1u);
    const std::string trace = work + "/door.strace";
    pid_t tracer = fork();
    if (tracer == 0) {
        execlp("strace", "strace", "-f", "-q", "-ttt", "-o", trace.c_str(), "-p", std::to_string(doors[0]).c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(p.WaitUntil(
        "strace to attach", [&] { return fs::exists(trace) && fs::file_size(trace) > 0; }, StepTimeoutMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double hungUp = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    caller.HangUp();
    EXPECT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", StepTimeoutMs)) << p.Dump();
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    kill(tracer, SIGINT);
    waitpid(tracer, nullptr, 0);
    // Lines "pid seconds call...": the main thread's after the hang-up.
    std::ifstream in(trace);
    std::string line;
    long calls = 0, all = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long pid = 0;
        double at = 0;
        fields >> pid >> at;
        if (at < hungUp) continue;
        ++all;
        if (pid == doors[0]) ++calls;
    }
    // A pause that sleeps its 25 ms costs a few dozen calls, about twenty
    // of them in the monitor's half second; one that returns at once
    // makes them by the thousand.
    EXPECT_LT(calls, 600) << "the main thread's calls after the hang-up (all threads: " << all << ")";
    std::printf("main thread: %ld system calls from the hang-up to the end (all threads %ld)\n", calls, all);
}

// Runs a command line through the shell; true when it succeeded.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A caller whose end stops answering without a close (a dropped router, a
// laptop gone to sleep): its packets dropped by a firewall rule in a
// network namespace the test makes. The door's keep-alive finds the
// connection dead and the call ends as a hang-up, within about a minute
// of the last traffic, not at the inactivity limit.
TEST_P(SocketLine, VanishedPeerIsEndedByKeepAlive) {
    if (geteuid() != 0 || !Shell("command -v ip") || !Shell("command -v nft"))
        GTEST_SKIP() << "needs root, ip and nft for a network namespace";
    rig::NetNamespace net;
    ASSERT_TRUE(net.Problem.empty()) << "could not make the network namespace: " << net.Problem;
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, net.Host.c_str(), &address.sin_addr);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    const int port = ntohs(address.sin_port);
    Process p = Start(Options({"launch.exe", "tcp", net.Host + ":" + std::to_string(port), "dunvel.exe", "/N1"}));
    SocketCaller caller;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
    while (caller.Fd < 0 && std::chrono::steady_clock::now() < deadline && !p.Exited()) {
        caller.Fd = net.ConnectFromInside(port);
        if (caller.Fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GE(caller.Fd, 0) << "launch.exe never listened\n" << p.Dump();
    ASSERT_NO_FATAL_FAILURE(Step(caller, p, "ENTER", "\r", StartTimeoutMs));
    ASSERT_TRUE(caller.WaitFor("Is this correct", StepTimeoutMs)) << caller.Seen << "\n" << p.Dump();
    const auto vanished = std::chrono::steady_clock::now();
    ASSERT_TRUE(net.StopAnswering());
    EXPECT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", 150000)) << p.Dump();
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    std::printf("the vanished caller's call ended after %.0f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - vanished).count());
}

INSTANTIATE_TEST_SUITE_P(Win32, SocketLine, testing::ValuesIn(WindowsDoors()), DoorName);

INSTANTIATE_TEST_SUITE_P(Win32, Relay, testing::ValuesIn(WindowsDoors()), DoorName);

}  // namespace
