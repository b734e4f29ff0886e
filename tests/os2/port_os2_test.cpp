// The OS/2 port back-end over its stand-in: the device-control packets it
// sends, and what the door sees of a caller on a pty or a socket.
#include <chrono>
#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os2.h"
#include "os2_standin.h"
#include "port/caller_line.h"
#include "platform/system.h"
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
        ResetCallerLine();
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

// Key waits as GetKey makes them: passes that take every byte the line
// has for the door, with a pause between passes, until want bytes have
// come (or a generous number of passes, so a lost byte fails the test
// instead of hanging it); the key wait returns after every byte, as it
// does for a key.
std::string KeyWaits(size_t want) {
    std::string keys;
    for (int pass = 0; keys.size() < want && pass < 2000; ++pass) {
        bool came = false;
        while (PortCharReady()) {
            uint8_t key = 0;
            PortRead(key);
            keys += static_cast<char>(key);
            came = true;
        }
        if (came) {
            PortWaitEnd();
        } else {
            PortWaitInput(25);
        }
    }
    return keys;
}

// The key wait's pauses on a COM device: the line's watcher reads it in
// the driver's "wait for something" mode, with a read time-out longer
// than a pause, and the driver keeps that mode between key waits; what
// hands the line on (the receive program's start) gives the driver its
// block back as the BBS left it, with no read of the door's under way:
// what the caller sends then is the program's, every byte.
TEST_F(PtyLine, PausesKeepTheWatchersModeUntilTheLineIsHandedOn) {
    const DCBINFO before = BlockOf(slave);
    const struct {
        const char* name;
        const char* sent;
    } waits[] = {{"nothing comes", ""}, {"two keys", "xy"}, {"nothing again", ""}};
    for (const auto& wait : waits) {
        SCOPED_TRACE(wait.name);
        if (*wait.sent) {
            ASSERT_EQ(write(master, wait.sent, 2), 2);
        }
        PortWaitInput(30);
        const DCBINFO during = BlockOf(slave);
        EXPECT_EQ(during.fbTimeout & 0x06, MODE_WAIT_READ_TIMEOUT);
        EXPECT_GT(during.usReadTimeout, 2) << "the watcher's reads outlast a pause";
        // The door's own bound on its writes: five seconds of a line
        // that takes nothing.
        EXPECT_EQ(during.usWriteTimeout, 500 - 1);
        EXPECT_EQ(KeyWaits(std::strlen(wait.sent)), wait.sent);
        PortWaitEnd();
        EXPECT_EQ(BlockOf(slave).fbTimeout & 0x06, MODE_WAIT_READ_TIMEOUT) << "kept between key waits";
    }
    // The last pause left a read under way, as a key wait that the sysop's
    // key ended does.
    PortWaitInput(30);
    PortWaitEnd();
    PortRelayStart();
    EXPECT_TRUE(SameBlock(BlockOf(slave), before));
    // A read of the door's under way would take the first byte that came.
    EXPECT_EQ(Os2StandIn::ReadsUnderWay(static_cast<HFILE>(slave)), 0);
    ASSERT_EQ(write(master, "rz\r", 3), 3);
    EXPECT_EQ(ReadExactly(slave, 3), "rz\r") << "the receive program reads every byte";
}

// Bytes that come at every moment of the key waits (in bursts, between
// pauses, while the watcher reads, as a key wait returns) reach the door
// each once and in the order sent.
TEST_F(PtyLine, BytesAcrossKeyWaitsArriveWholeAndInOrder) {
    std::string sent;
    for (int i = 0; i < 600; ++i) sent += static_cast<char>((i * 7) & 0xFF);
    std::thread caller([&] {
        for (size_t at = 0; at < sent.size();) {
            const size_t n = std::min<size_t>(1 + at % 5, sent.size() - at);
            ASSERT_EQ(write(master, sent.data() + at, n), static_cast<ssize_t>(n));
            at += n;
            usleep(static_cast<useconds_t>((at * 37) % 3000));
        }
    });
    const std::string got = KeyWaits(sent.size());
    caller.join();
    EXPECT_TRUE(got == sent) << got.size() << " bytes of " << sent.size();
    EXPECT_FALSE(PortCharReady()) << "no byte twice";
    PortRelayStart();
}

// A pty has no modem lines: the driver says so when asked for them, and
// its end fails the watcher's read at once. So nothing wakes an idle door
// on a timer there: the watcher's read waits as long as the driver lets
// it, the end of a key wait cuts it short, and the caller's going wakes
// the monitor, which no longer asks the carrier twice a second.
TEST_F(PtyLine, AWatchWaitsForTheCallerNotATimer) {
    BYTE signals = 0;
    ULONG length = 0;
    EXPECT_EQ(DosDevIOCtl(static_cast<HFILE>(slave), IOCTL_ASYNC, ASYNC_GETMODEMINPUT, nullptr, 0, nullptr, &signals,
                          1, &length),
              ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(PortCarrier());
    EXPECT_TRUE(PortTellsHangUp());
    PortWaitInput(30);
    EXPECT_EQ(BlockOf(slave).usReadTimeout, 65535) << "the driver's longest read";
    // The key wait ends: the read under way ends with it, though its own
    // time is minutes away, and a byte that comes after is the door's
    // next read's.
    PortWaitEnd();
    for (int i = 0; i < 200 && Os2StandIn::ReadsUnderWay(static_cast<HFILE>(slave)) > 0; ++i) usleep(10000);
    EXPECT_EQ(Os2StandIn::ReadsUnderWay(static_cast<HFILE>(slave)), 0);
    ASSERT_EQ(write(master, "k", 1), 1);
    ASSERT_TRUE(WaitForBytes(slave, 1));
    uint8_t key = 0;
    EXPECT_TRUE(PortCharReady());
    PortRead(key);
    EXPECT_EQ(key, 'k');
    // Watched again, the caller hangs up: the monitor's wait ends long
    // before its own time, and the carrier reads as gone.
    PortWaitInput(30);
    SystemWaitSignal(0);
    const auto from = std::chrono::steady_clock::now();
    close(master);
    master = -1;
    SystemWaitSignal(30000);
    EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::seconds(20)) << "the monitor was woken";
    EXPECT_FALSE(PortCarrier());
    PortWaitEnd();
    PortRelayStart();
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
        ResetCallerLine();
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

// A socket the caller has closed stays readable with nothing to read. The
// key wait's pause on it must still run its time out, as on a line that
// has gone: were it woken at once, the door and its line watcher would
// wake each other without a pause until the monitor saw the carrier gone,
// and keep the monitor from the line meanwhile. In a process of its own:
// the watcher and the line's kind are the process's, set at its first
// pause.
TEST_F(SocketLine, PauseOnAClosedSocketRunsItsTimeOut) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Session.RawSocket = true;  // the telnet opening would not reach a closed peer
            close(caller);
            const int before = Os2StandIn::TimedWaitsRunOut();
            constexpr int Pauses = 4;
            for (int i = 0; i < Pauses; ++i) PortWaitInput(25);
            std::exit(Os2StandIn::TimedWaitsRunOut() - before == Pauses ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// On a socket the pause waits on the caller's socket itself: the caller's
// byte ends it, and so does a cut from another thread (the monitor's, as
// the call ends), each long before its time; and the wakes the pauses were
// sent do not end a later one early. In a process of its own, as above.
TEST_F(SocketLine, PauseEndsOnTheCallersByteAndOnACut) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Session.RawSocket = true;
            using namespace std::chrono;
            constexpr uint32_t Long = 30000;
            auto pauseEndsEarly = [](void (*endIt)(int), int fd) {
                std::thread ender([=] {
                    std::this_thread::sleep_for(milliseconds(50));
                    endIt(fd);
                });
                const auto from = steady_clock::now();
                PortWaitInput(Long);
                ender.join();
                return steady_clock::now() - from < milliseconds(Long / 2);
            };
            const bool byByte = pauseEndsEarly([](int fd) { (void)!write(fd, "k", 1); }, caller);
            uint8_t key = 0;
            PortRead(key);
            const bool byCut = pauseEndsEarly([](int) { PortWaitCut(); }, -1);
            PortWaitInput(1);  // a cut ends the pause under way, and the next one if it comes first
            const auto from = steady_clock::now();
            PortWaitInput(300);
            const bool nextRunsItsTime = steady_clock::now() - from >= milliseconds(250);
            std::exit(byByte && key == 'k' && byCut && nextRunsItsTime ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SocketLine, WriteAfterHangUpDoesNotKillTheDoor) {
    close(caller);
    caller = -1;
    PortSend("still here", 10);  // SIGPIPE would end the test binary
    EXPECT_FALSE(PortCarrier());
}

TEST(PortOs2, FailingDeviceControlsGiveTheirSafeAnswers) {
    Session = SessionRecord();
    ResetCallerLine();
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
        ResetCallerLine();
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
    ResetCallerLine();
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
