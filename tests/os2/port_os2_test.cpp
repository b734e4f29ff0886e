// The OS/2 port back-end over its stand-in: the device-control packets it
// sends, and what the door sees of a caller on a pty or a socket.
#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os2.h"
#include "os2_standin.h"
#include "port/port.h"
#include "record/session.h"

namespace {

// Waits (without a time limit of its own beyond a generous one) until fd
// has at least n bytes to read; a pty hands bytes over asynchronously.
bool WaitForBytes(int fd, int n) {
    for (int i = 0; i < 200; ++i) {
        int waiting = 0;
        if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting >= n) return true;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 10);
    }
    return false;
}

std::string ReadExactly(int fd, size_t n) {
    std::string out;
    char buf[64];
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        ssize_t got = read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (got <= 0) break;
        out.append(buf, static_cast<size_t>(got));
    }
    return out;
}

// The caller on the master side of a pty; the door holds the slave, as
// a handle passed with /H.
class PtyLine : public ::testing::Test {
protected:
    int master = -1, slave = -1;
    void SetUp() override {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        Session = SessionRecord();
        Session.Local = false;
        Session.PortHandle = slave;
    }
    void TearDown() override {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
};

DCBINFO BlockOf(int fd) {
    DCBINFO block = {};
    ULONG length = sizeof block;
    EXPECT_EQ(DosDevIOCtl(static_cast<HFILE>(fd), IOCTL_ASYNC, ASYNC_GETDCBINFO, 0, 0, 0, &block, sizeof block,
                          &length),
              NO_ERROR);
    return block;
}

bool SameBlock(const DCBINFO& a, const DCBINFO& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The key wait's pauses on a COM device: the caller's byte ends one and is
// the next key, in order with the bytes behind it; with nothing coming it
// ends by its time-out. The driver stays in the pauses' read mode between
// them, and whatever ends the key wait's hold on the line (the wait's
// return, the receive program's start) gives the driver its block back as
// it was, for the receive program and the next door.
TEST_F(PtyLine, PausesKeepTheirModeUntilTheWaitEndsThenTheDriverIsAsItWas) {
    const DCBINFO before = BlockOf(slave);
    const struct {
        const char* name;
        void (*end)();
    } ends[] = {{"key wait returns", PortWaitEnd}, {"receive program starts", PortRelayStart}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        for (const char* sent : {"", "xy", ""}) {
            SCOPED_TRACE(sent);
            if (*sent) {
                ASSERT_EQ(write(master, sent, 2), 2);
            }
            PortWaitInput(30);
            const DCBINFO during = BlockOf(slave);
            EXPECT_EQ(during.fbTimeout & 0x06, MODE_WAIT_READ_TIMEOUT);
            EXPECT_EQ(during.usReadTimeout, 2);
            EXPECT_EQ(during.usWriteTimeout, before.usWriteTimeout);
            std::string keys;
            while (PortCharReady()) {
                uint8_t key = 0;
                PortRead(key);
                keys += static_cast<char>(key);
            }
            EXPECT_EQ(keys, sent);
        }
        end.end();
        EXPECT_TRUE(SameBlock(BlockOf(slave), before));
    }
}

TEST_F(PtyLine, DtrPacketsChangeOnlyDtr) {
    struct Case {
        bool on;
        uint8_t onMask, offMask;
    } cases[] = {{false, 0x00, 0xFE}, {true, 0x01, 0xFF}, {false, 0x00, 0xFE}};
    int calls = 0;
    for (const Case& c : cases) {
        PortSetDtr(c.on);
        Os2StandIn::ModemControl m = Os2StandIn::ModemControlOf(static_cast<HFILE>(slave));
        EXPECT_EQ(m.Calls, ++calls);
        EXPECT_EQ(m.LastOn, c.onMask) << "on " << c.on;
        EXPECT_EQ(m.LastOff, c.offMask) << "on " << c.on;
        EXPECT_EQ(m.Dtr, c.on);
        EXPECT_TRUE(m.Rts) << "RTS is never changed";
    }
}

TEST_F(PtyLine, QueueCountFollowsTheBytesWaiting) {
    EXPECT_FALSE(PortCharReady()) << "empty queue";
    ASSERT_EQ(write(master, "abc", 3), 3);
    ASSERT_TRUE(WaitForBytes(slave, 3));

    USHORT queue[2] = {0xFFFF, 0};
    ULONG length = sizeof queue;
    ASSERT_EQ(DosDevIOCtl(static_cast<HFILE>(slave), IOCTL_ASYNC, ASYNC_GETINQUECOUNT, 0, 0, 0,
                          queue, sizeof queue, &length),
              NO_ERROR);
    EXPECT_EQ(queue[0], 3);
    EXPECT_EQ(length, 4u);
    EXPECT_TRUE(PortCharReady());

    std::string got;
    for (int i = 0; i < 3; ++i) {
        uint8_t key = 0;
        PortRead(key);
        got += static_cast<char>(key);
    }
    EXPECT_EQ(got, "abc");
    EXPECT_FALSE(PortCharReady());
}

TEST_F(PtyLine, CarrierGoesWhenTheCallerClosesTheLine) {
    EXPECT_TRUE(PortCarrier());
    ASSERT_EQ(write(master, "x", 1), 1);  // unread keys do not hide the hang-up
    close(master);
    master = -1;
    EXPECT_FALSE(PortCarrier());
}

TEST_F(PtyLine, WritesReachTheCallerWhole) {
    PortSend("\x1b[0mHello\r\n", 11);
    EXPECT_EQ(ReadExactly(master, 11), "\x1b[0mHello\r\n");
}

TEST_F(PtyLine, PortCloseReleasesTheHandle) {
    PortClose();
    EXPECT_EQ(fcntl(slave, F_GETFD), -1);
    slave = -1;
}

// The caller on the far end of a connected socket, as a telnet front end
// hands it over.
class SocketLine : public ::testing::Test {
protected:
    int door = -1, caller = -1;
    void SetUp() override {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        door = sv[0];
        caller = sv[1];
        Session = SessionRecord();
        Session.Local = false;
        Session.PortHandle = door;
    }
    void TearDown() override {
        if (door >= 0) close(door);
        if (caller >= 0) close(caller);
    }
};

TEST_F(SocketLine, CarrierFollowsTheConnection) {
    struct Case {
        const char* what;
        bool sendFirst;
        bool shutdownOnly;
    } cases[] = {{"peer closes", false, false},
                 {"peer sends, then closes", true, false},
                 {"peer shuts its side down", false, true}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        EXPECT_TRUE(PortCarrier()) << c.what;
        if (c.sendFirst) {
            ASSERT_EQ(write(caller, "k", 1), 1);
            EXPECT_TRUE(PortCarrier()) << c.what << ": data waiting";
        }
        if (c.shutdownOnly) {
            shutdown(caller, SHUT_WR);
        } else {
            close(caller);
            caller = -1;
        }
        EXPECT_FALSE(PortCarrier()) << c.what;
    }
}

TEST_F(SocketLine, QueueCountAndReadOnASocket) {
    EXPECT_FALSE(PortCharReady());
    ASSERT_EQ(write(caller, "yz", 2), 2);
    ASSERT_TRUE(WaitForBytes(door, 2));
    EXPECT_TRUE(PortCharReady());
    uint8_t key = 0;
    PortRead(key);
    EXPECT_EQ(key, 'y');
}

// A socket has no DTR; the connection is the line, so dropping DTR hangs
// the caller up as a modem would.
TEST_F(SocketLine, DroppingDtrHangsUp) {
    PortSetDtr(false);
    char c;
    EXPECT_EQ(ReadExactly(caller, 1), "") << "the caller sees the line close";
    EXPECT_EQ(read(caller, &c, 1), 0);
    EXPECT_FALSE(PortCarrier());
}

TEST_F(SocketLine, WriteAfterHangUpDoesNotKillTheDoor) {
    close(caller);
    caller = -1;
    PortSend("still here", 10);  // SIGPIPE would end the test binary
    EXPECT_FALSE(PortCarrier());
}

TEST(PortOs2, FailingDeviceControlsGiveTheirSafeAnswers) {
    Session = SessionRecord();
    Session.Local = false;
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    close(fd);  // a handle number that is no longer open
    Session.PortHandle = fd;
    EXPECT_FALSE(PortCharReady()) << "no count: keep polling the keyboard";
    EXPECT_TRUE(PortCarrier()) << "no answer is not a hang-up";
}

TEST(PortOs2, OpenFailsWithoutLeavingAHandle) {
    struct Case {
        uint16_t port;
        const char* device;  // COMn setting, or nullptr
    } cases[] = {{0, nullptr}, {7, "/nonexistent/ttyX"}, {8, "/dev"}};
    for (const Case& c : cases) {
        Session = SessionRecord();
        Session.Local = false;
        Session.PortNumber = c.port;
        Session.PortHandle = 0;
        std::string var = "COM" + std::to_string(c.port);
        if (c.device) setenv(var.c_str(), c.device, 1);
        EXPECT_FALSE(PortOpen()) << var;
        EXPECT_EQ(Session.PortHandle, 0) << var;
        if (c.device) unsetenv(var.c_str());
    }
}

TEST(PortOs2, ComVariableNamesTheDevice) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    setenv("COM3", ttyname(slave), 1);
    Session = SessionRecord();
    Session.Local = false;
    Session.PortNumber = 3;
    ASSERT_TRUE(PortOpen());
    unsetenv("COM3");
    int handle = Session.PortHandle;
    EXPECT_NE(handle, 0);
    EXPECT_EQ(fcntl(handle, F_GETFD) & FD_CLOEXEC, 0) << "the receive program inherits the port";

    // The line is raw, as the serial driver gives it: no echo, no CR or
    // LF translation either way.
    ASSERT_EQ(write(master, "x\r", 2), 2);
    ASSERT_TRUE(WaitForBytes(handle, 2));
    uint8_t a = 0, b = 0;
    PortRead(a);
    PortRead(b);
    EXPECT_EQ(a, 'x');
    EXPECT_EQ(b, '\r');
    PortSend("ok\n", 3);
    EXPECT_EQ(ReadExactly(master, 3), "ok\n") << "nothing echoed before it, LF not turned into CR LF";

    PortClose();
    close(master);
    close(slave);
}

}  // namespace
