// A pty as the caller's line that starts cooked, as a telnet or SSH
// daemon leaves its pty (output translation, echo, line editing): the
// door makes it 8-bit clean for the call as a serial port is, the caller
// gets CR LF (not CR CR LF), a ZMODEM upload of every byte value goes
// through lrzsz's rz on it, and the pty's modes are as found once the
// door has ended. On each native build's ways of taking a pty: the OS/2
// build's handed-over descriptor and COM port, the DOS build's FOSSIL
// port.
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>

#include <chrono>

#include "rig/node.h"

using namespace harness;
using namespace uploadrig;

namespace {

const Route PtyRoutes[] = {EveryRoute[0], EveryRoute[1], EveryRoute[3]};

// The modes a new pty has, which is how a daemon that does not change
// them leaves it: cooked.
termios NewPtyModes() {
    termios modes{};
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
        tcgetattr(slave, &modes);
        close(master);
        close(slave);
    }
    return modes;
}

termios LineModes(Process& p) {
    termios modes{};
    const int line = p.LendCaller();
    EXPECT_GE(line, 0);
    if (line >= 0) tcgetattr(line, &modes);
    p.TakeBackCaller();
    return modes;
}

void ExpectRaw(const termios& t) {
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << "output translation";
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON), 0u) << "input mapping";
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u) << "echo or line editing";
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB), tcflag_t(CS8)) << "8 bits, no parity";
}

class CookedPty : public testing::TestWithParam<Route> {};

TEST_P(CookedPty, CallIsEightBitCleanAndTheModesComeBack) {
    const termios found = NewPtyModes();
    ASSERT_NE(found.c_oflag & ONLCR, 0u) << "a new pty translates its output";
    Node node(GetParam());
    node.lineModes = found;
    Process p = node.Start();
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs)) << p.Dump();
    {
        SCOPED_TRACE("during the call");
        ExpectRaw(LineModes(p));
    }
    ASSERT_TRUE(Node::ToTransfer(p)) << p.Dump();
    const std::string packet = SamplePacket() + BinaryPacket(60000, 5) + std::string(3000, '\xff');
    EXPECT_EQ(node.SendPacket(p, packet), 0) << ReadAll(node.caller / "sz.log") << p.Dump();
    ASSERT_TRUE(p.WaitUntil("the job file", [&] { return fs::exists(node.job); }, TransferTimeoutMs)) << p.Dump();
    EXPECT_TRUE(ReadAll(node.Received()) == packet) << "the received packet differs from the one sent";
    {
        // rz set modes of its own and put back those it found.
        SCOPED_TRACE("after the receive program");
        ExpectRaw(LineModes(p));
    }
    // The result screen drops what came before it waits (the sender's
    // tail): Enter again until it has been taken.
    ASSERT_TRUE(p.Caller().WaitForText("Recieved file", ScreenTimeoutMs)) << p.Dump();
    auto lastEnter = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    ASSERT_TRUE(p.WaitUntil(
        "the sign-off after Enter",
        [&] {
            if (std::chrono::steady_clock::now() - lastEnter >= std::chrono::seconds(1)) {
                p.TypeCaller("\r");
                lastEnter = std::chrono::steady_clock::now();
            }
            return p.Caller().Log().find("Thanks for using ") != std::string::npos;
        },
        ScreenTimeoutMs))
        << p.Dump();
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0);
    const std::string seen = p.Caller().Log();
    EXPECT_NE(seen.find("\r\n"), std::string::npos);
    EXPECT_EQ(seen.find("\r\r\n"), std::string::npos) << "lines reached the caller as CR CR LF";
    const termios after = LineModes(p);
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_oflag, found.c_oflag);
    EXPECT_EQ(after.c_cflag, found.c_cflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
}

INSTANTIATE_TEST_SUITE_P(Builds, CookedPty, testing::ValuesIn(PtyRoutes),
                         [](const testing::TestParamInfo<Route>& info) { return info.param.Name; });

}  // namespace
