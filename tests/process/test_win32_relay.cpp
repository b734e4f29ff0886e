// The Win32 build's line to a receive program on a telnet connection,
// under Wine: the relay between the caller's socket and the program's end
// of the door's loopback pair. The receive program here is
// tests/win32tools/sockrecv.exe, which uses its line as a Winsock
// receiver does (select, recv, send) and lists the other sockets it was
// given.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <cstdio>
#include <string>
#include <thread>

#include "process/telnet_rig.h"
#include "process/win32_rig.h"

using namespace harness;
using namespace win32rig;

namespace {

// The bytes waiting in the receive queue of the door's end of the
// connection whose caller end is fd (from /proc/net/tcp), or -1.
long DoorReceiveQueue(int fd) {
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
        if (at == std::string::npos) continue;
        // "st tx_queue:rx_queue" follow the two addresses.
        size_t queues = line.find(':', at + std::strlen(wanted) + 4);
        if (queues == std::string::npos) return -1;
        return std::stol(line.substr(queues + 1, 8), nullptr, 16);
    }
    return -1;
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
        std::string dir = wine::WindowsPath(work) + "\\";
        WriteLines(fs::path(work) / "dunvel.cfg",
                   {"Dunvel", "Sysop Sam", "DOOR.SYS", "5", "", "reply.rep", dir + "up\\", dir + "job.bat", "@", "3",
                    "max.exe", "\"", dir + "sockrecv.exe", "", arguments});
    }

    void ToTheTransfer(Process& p, SocketCaller& caller) {
        ASSERT_GE(caller.Fd, 0);
        ASSERT_NO_FATAL_FAILURE(Step(caller, p, "ENTER", "\r", StartTimeoutMs));
        ASSERT_NO_FATAL_FAILURE(Step(caller, p, "Is this correct", "y"));
        ASSERT_NO_FATAL_FAILURE(Step(caller, p, "pload", "y"));
        ASSERT_TRUE(caller.WaitFor("sending file now.", StepTimeoutMs)) << caller.Seen << "\n" << p.Dump();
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
            caller.Fd = peer->Screen;
            peer->Screen = -1;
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
        caller.HangUp();
        EXPECT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", StepTimeoutMs))
            << "after " << sent << " bytes\n"
            << p.Dump();
        ASSERT_TRUE(p.Console().WaitForText("door ended: 0", StepTimeoutMs)) << p.Dump();
        EXPECT_TRUE(p.WaitUntil(
            "sockrecv.exe to end", [&] { return WineProcesses("sockrecv.exe", work).empty(); }, StepTimeoutMs));
        for (int pid : WineProcesses("sockrecv.exe", work)) kill(pid, SIGKILL);
        EXPECT_EQ(Handles(), "") << "the receive program holds other sockets";
    }
}

INSTANTIATE_TEST_SUITE_P(Win32, Relay, testing::ValuesIn(WindowsDoors()), DoorName);

}  // namespace
