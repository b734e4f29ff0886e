// The Win32 port back-end under Wine: a COM port the door opens itself
// and one handed over with /H, both a pty behind Wine's COM1, a pipe
// handed over with /H (relayed to COM1 by launch.exe), and a loopback TCP
// connection handed over with /H as a telnet front end does, with a
// telnet client's escaping on it (the scripted peer of telnet_rig.h) or
// as raw TCP.
// The receive program is tests/win32tools/recvfile.exe, which must find
// the caller's line open under the handle number "%h" gave it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "rig/telnet_rig.h"
#include "process/win32_rig.h"

using namespace harness;
using namespace win32rig;

namespace {

class Win32Port : public Node {
protected:
    // The caller leaves at the result screen: the door ends well, the
    // packet arrived whole, and the job has the fields as the door stored
    // them (the name on the screen could hide a byte typed twice and
    // rubbed out).
    void LeaveAtTheResult(Process& p, const std::string& name, const std::string& password) {
        p.TypeCaller("\r");
        EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
        EXPECT_EQ(ReadAll(fs::path(work) / "up" / "reply.rep"), Packet);
        EXPECT_EQ(ReadAll(fs::path(work) / "job.bat"), "@\r\n@max.exe -l3 \"-j" + name + ";y;" + password + "\"\r\n");
    }

    // The caller, asked to send, sends the packet at once and leaves at the
    // result screen; the receive program, run after the key waits, found
    // COM1's read time-outs as the port had them before the door (Wine's
    // start values, where a read waits for its bytes) and the door's write
    // limit for 38400 bps.
    void SendPacketAndLeave(Process& p, const std::string& name, const std::string& password) {
        ASSERT_TRUE(p.Caller().WaitForText("Begin sending file now.", StepTimeoutMs)) << p.Dump();
        p.TypeCaller(Framed(Packet));
        ASSERT_TRUE(p.Caller().WaitForText("Recieved file: reply.rep.", StepTimeoutMs)) << p.Dump();
        LeaveAtTheResult(p, name, password);
        EXPECT_EQ(ReadAll(fs::path(work) / "up" / "reply.rep.line"), "read 0 0 0 write 1 2000");
    }
};

// A full run over COM1: the caller's keys arrive, the receive program
// reads the upload over the door's own handle, the job is written, and the
// caller's colours are reset at the end. Once with the port opened by the
// door (so its handle must be inheritable) and once handed over with /H.
TEST_P(Win32Port, UploadOverComPort) {
    struct Case {
        const char* What;
        std::vector<std::string> Args;
    };
    const Case cases[] = {
        {"the door opens COM1", {"dunvel.exe", "/N1"}},
        {"COM1 handed over with /H", {"launch.exe", "com", "1", "dunvel.exe", "/N1"}},
    };
    wine::ComPortLock lock(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove(fs::path(work) / "up" / "reply.rep");
        fs::remove(fs::path(work) / "job.bat");
        Line line = PtyLine();
        ASSERT_TRUE(wine::MapComPort(1, line.DevicePath));
        StartOptions o = Options(c.Args);
        o.Caller = std::move(line);
        Process p = Start(std::move(o));
        ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
        p.TypeCaller("\r");
        ASSERT_TRUE(p.Caller().WaitForText("Is this correct", StepTimeoutMs)) << p.Dump();
        // The stored credentials are shown for the caller to confirm, the
        // password only as one asterisk per character, on both screens. The
        // console gets its picture as the door starts waiting for the answer,
        // a moment after the caller's line had it.
        for (Screen* screen : {&p.Caller(), &p.Console()}) {
            EXPECT_TRUE(screen->WaitForText("Your username is: Carl Caller", StepTimeoutMs)) << p.Dump();
            EXPECT_TRUE(screen->WaitForText("Your Password is: ********", StepTimeoutMs)) << p.Dump();
        }
        // The status bar has a caller's minutes, so the session is remote.
        EXPECT_TRUE(p.Console().WaitForText("Time Left: 30 mins", StepTimeoutMs)) << p.Dump();
        ASSERT_NO_FATAL_FAILURE(UploadPacket(p));
        LeaveAtTheResult(p, CallerName, "hunter22");
        std::string log = p.Caller().Log();
        EXPECT_EQ(log.find("hunter22"), std::string::npos) << "the password went down the line";
        EXPECT_EQ(p.Console().Log().find("hunter22"), std::string::npos) << "the password was shown";
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(log.substr(log.size() - 4), "\x1b[0m") << "a pty has no carrier line; the caller counts as there";
    }
}

// Keys typed while the key wait pauses on COM1: the pause's one-byte read
// takes the first of them off the line and keeps it for the next pass, so
// a fault there loses a byte, doubles it, or puts it after the ones the
// driver still holds. Each piece goes out once the door has echoed the one
// before, so it meets the door paused; several bytes in one piece are one
// taken by the pause and the rest waiting in the driver. The stored
// credentials are gone, so the name and password are typed.
TEST_P(Win32Port, KeysTypedDuringThePauseKeepTheirOrder) {
    const std::vector<std::string> name = {"R", "o", "s", "a", " ", "Lee", "-", "Bo", "x", "9876543", "21", "Q"};
    const std::vector<std::string> password = {"s", "ec", "r", "3t", "p", "a55", "w"};
    fs::remove(fs::path(work) / "up" / "dunvdrp.txt");
    wine::ComPortLock lock(1);
    Line line = PtyLine();
    ASSERT_TRUE(wine::MapComPort(1, line.DevicePath));
    StartOptions o = Options({"dunvel.exe", "/N1"});
    o.Caller = std::move(line);
    Process p = Start(std::move(o));
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Caller().WaitForText("User Name", StepTimeoutMs)) << p.Dump();
    // Piece by piece, each after the echo of all before it: the field's
    // text for the name, one asterisk a character for the password.
    auto typeField = [&](const std::vector<std::string>& pieces, bool masked) {
        std::string typed;
        for (const std::string& piece : pieces) {
            p.TypeCaller(piece);
            typed += piece;
            const std::string echo = masked ? std::string(typed.size(), '*') : typed;
            if (!p.Caller().WaitForText(echo, StepTimeoutMs)) {
                ADD_FAILURE() << "after " << piece << "\n" << p.Dump();
                return std::string();
            }
        }
        p.TypeCaller("\r");
        return typed;
    };
    const std::string typed = typeField(name, false);
    if (HasFailure()) return;
    ASSERT_TRUE(p.Caller().WaitForText("Password", StepTimeoutMs)) << p.Dump();
    const std::string secret = typeField(password, true);
    if (HasFailure()) return;
    ASSERT_TRUE(p.Caller().WaitForText("pload", StepTimeoutMs)) << p.Dump();
    p.TypeCaller("y");
    SendPacketAndLeave(p, typed, secret);
}

// The caller's line reader and the sysop's keyboard in one key wait on
// COM1. A sysop's time key in the pause acts at once; the name and the
// password are typed from both sides, each piece after the echo of all
// before it, and then both sides at once: each side's keys arrive whole
// and in their order (the reader's byte before the driver's, none taken
// twice). The sysop answers the upload prompt, and the caller sends the
// packet the moment it is asked for: the receive program, handed the line
// after the door's reads, gets every byte and the line's own time-outs.
TEST_P(Win32Port, CallerAndSysopShareTheKeyWait) {
    enum Side { Caller, Sysop };
    struct Piece {
        Side From;
        const char* Keys;
    };
    const Piece name[] = {{Caller, "Ro"},  {Sysop, "s"},  {Caller, "a"}, {Sysop, " L"},
                          {Caller, "ee-"}, {Sysop, "Bo"}, {Caller, "x"}, {Sysop, "9"}};
    const Piece password[] = {{Sysop, "s"}, {Caller, "ec"}, {Sysop, "r3"}, {Caller, "t"}};
    const std::string callerBurst = "abcdefgh", sysopBurst = "12345678";
    fs::remove(fs::path(work) / "up" / "dunvdrp.txt");
    Process p = StartOnCom1({"/N1"});
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
    ASSERT_TRUE(WaitForRawConsole(p));
    ASSERT_TRUE(p.Console().WaitForText("Time Left: 30 mins", StepTimeoutMs)) << p.Dump();
    p.TypeConsole("\x1b=");  // ALT-=
    ASSERT_TRUE(p.Console().WaitForText("Time Left: 31 mins", StepTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Caller().WaitForText("User Name", StepTimeoutMs)) << p.Dump();
    auto type = [&](const Piece& piece) {
        if (piece.From == Caller)
            p.TypeCaller(piece.Keys);
        else
            p.TypeConsole(piece.Keys);
    };
    std::string typed;
    for (const Piece& piece : name) {
        type(piece);
        typed += piece.Keys;
        ASSERT_TRUE(p.Caller().WaitForText("User Name: " + typed, StepTimeoutMs)) << "after " << piece.Keys << "\n"
                                                                                  << p.Dump();
    }
    // The field starts at column 31 of row 12.
    auto field = [&] { return p.Caller().RowTrimmed(12).substr(30); };
    p.TypeCaller(callerBurst);
    p.TypeConsole(sysopBurst);
    const size_t full = typed.size() + callerBurst.size() + sysopBurst.size();
    ASSERT_TRUE(p.WaitUntil(
        "both bursts in the field", [&] { return field().size() >= full; }, StepTimeoutMs))
        << p.Dump();
    const std::string stored = field();
    ASSERT_EQ(stored.size(), full) << p.Dump();
    EXPECT_EQ(stored.substr(0, typed.size()), typed);
    std::string fromCaller, fromSysop;
    for (char c : stored.substr(typed.size())) (c >= 'a' && c <= 'h' ? fromCaller : fromSysop) += c;
    EXPECT_EQ(fromCaller, callerBurst) << stored;
    EXPECT_EQ(fromSysop, sysopBurst) << stored;
    p.TypeConsole("\r");
    ASSERT_TRUE(p.Caller().WaitForText("Password", StepTimeoutMs)) << p.Dump();
    std::string secret;
    for (const Piece& piece : password) {
        type(piece);
        secret += piece.Keys;
        ASSERT_TRUE(p.Caller().WaitForText(std::string(secret.size(), '*'), StepTimeoutMs)) << p.Dump();
    }
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Caller().WaitForText("pload", StepTimeoutMs)) << p.Dump();
    p.TypeConsole("y");
    SendPacketAndLeave(p, stored, secret);
}

// A parent that owns the caller's line hands the door a pipe with /H
// (launch.exe relays its far end to COM1). The caller's Enter ends the
// key wait's pause on the pipe, a sysop's time key acts in it, and the
// receive program, handed the pipe after the door's reader has let go of
// it, reads the whole packet and answers through it.
TEST_P(Win32Port, UploadOverPipe) {
    wine::ComPortLock lock(1);
    Line line = PtyLine();
    ASSERT_TRUE(wine::MapComPort(1, line.DevicePath));
    StartOptions o = Options({"launch.exe", "pipe", "1", "dunvel.exe", "/N1"});
    o.Caller = std::move(line);
    Process p = Start(std::move(o));
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
    ASSERT_TRUE(WaitForRawConsole(p));
    ASSERT_TRUE(p.Console().WaitForText("Time Left: 30 mins", StepTimeoutMs)) << p.Dump();
    p.TypeConsole("\x1b-");  // ALT-minus
    ASSERT_TRUE(p.Console().WaitForText("Time Left: 29 mins", StepTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Caller().WaitForText("Is this correct", StepTimeoutMs)) << p.Dump();
    ASSERT_NO_FATAL_FAILURE(UploadPacket(p));
    LeaveAtTheResult(p, CallerName, "hunter22");
}

// A connection a telnet front end accepted, handed over with /H: the
// caller's key reaches the door through the socket, and the caller's
// orderly close ends the call as a hang-up.
TEST_P(Win32Port, SocketHandOverAndHangUp) {
    SocketCaller caller;
    Process p = StartOverSocket({"/N1"}, caller);
    ASSERT_GE(caller.Fd, 0);
    ASSERT_TRUE(caller.WaitFor("ENTER", StartTimeoutMs)) << caller.Seen << "\n" << p.Dump();
    ASSERT_TRUE(caller.Send("\r"));
    ASSERT_TRUE(caller.WaitFor("Is this correct", StartTimeoutMs)) << caller.Seen << "\n" << p.Dump();
    caller.HangUp();
    EXPECT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", StepTimeoutMs)) << p.Dump();
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
}

// A caller on telnet through the whole door: plink's opening negotiation
// reaches no prompt, the user name typed with a 0xFF in it is stored with
// one, and a packet with 0xFF bytes reaches the Windows receive program,
// which is handed the near end of the door's loopback relay, byte for
// byte under the client's doubling; its answer reaches the caller.
TEST_P(Win32Port, TelnetCallerUploadsThroughTheRelay) {
    fs::remove(fs::path(work) / "up" / "dunvdrp.txt");
    int connection = -1;
    Process p = StartOverSocket({"/N1"}, connection);
    ASSERT_GE(connection, 0);
    telnetrig::Peer peer(connection, telnetrig::PlinkOpening);
    SocketCaller caller;
    caller.Fd = peer.TakeScreen();
    const std::string packet = Packet + std::string(3000, '\xff') + Packet;
    ASSERT_NO_FATAL_FAILURE(Step(caller, p, "ENTER", "\r", StartTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(Step(caller, p, "User Name", "Carl\xff\r"));
    ASSERT_NO_FATAL_FAILURE(Step(caller, p, "Password", "pw9\r"));
    ASSERT_NO_FATAL_FAILURE(Step(caller, p, "pload", "y"));
    ASSERT_NO_FATAL_FAILURE(Step(caller, p, "sending file now.", Framed(packet)));
    ASSERT_NO_FATAL_FAILURE(Step(caller, p, "OK " + std::to_string(packet.size()) + "\r\n", ""));
    ASSERT_NO_FATAL_FAILURE(Step(caller, p, "reply.rep.", "\r"));
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    EXPECT_TRUE(ReadAll(fs::path(work) / "up" / "reply.rep") == packet) << "the received file differs";
    EXPECT_EQ(ReadAll(fs::path(work) / "job.bat"), "@\r\n@max.exe -l3 \"-jCarl\xff;y;pw9\"\r\n");
    // The next "ENTER" the caller sees is the result screen's.
    size_t intro = caller.Seen.find("ENTER");
    EXPECT_GT(caller.Seen.find("ENTER", intro + 1), caller.Seen.find("User Name"))
        << "the introduction was asked again";
}

// A front end that hands over raw TCP: with /R not a byte of telnet, and
// 0xFF bytes pass as they are.
TEST_P(Win32Port, RawTcpWithTelnetOff) {
    SocketCaller caller;
    Process p = StartOverSocket({"/N1", "/R"}, caller);
    ASSERT_GE(caller.Fd, 0);
    ASSERT_NO_FATAL_FAILURE(Step(caller, p, "ENTER", "\r", StartTimeoutMs));
    EXPECT_EQ(caller.Seen.find('\xff'), std::string::npos) << "telnet bytes on a raw connection";
    ASSERT_NO_FATAL_FAILURE(Step(caller, p, "Is this correct", "y"));
    ASSERT_NO_FATAL_FAILURE(Step(caller, p, "pload", "y"));
    ASSERT_NO_FATAL_FAILURE(Step(caller, p, "sending file now.", Framed(Packet)));
    ASSERT_NO_FATAL_FAILURE(Step(caller, p, "OK " + std::to_string(Packet.size()) + "\r\n", ""));
    ASSERT_NO_FATAL_FAILURE(Step(caller, p, "reply.rep.", "\r"));
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    EXPECT_EQ(ReadAll(fs::path(work) / "up" / "reply.rep"), Packet);
}

// A caller on COM1 drops the line. The pty behind Wine's COM1 has no
// modem lines, so the modem status never tells; once the far side has
// gone the port's calls fail for that reason, and the call ends as a
// hang-up, not at the inactivity limit minutes later.
TEST_P(Win32Port, ComPortHangUp) {
    Process p = StartOnCom1({"/N1"});
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
    p.HangUpCaller();
    EXPECT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", StepTimeoutMs)) << p.Dump();
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
}

// The caller's terminal stops reading: the line fills and takes nothing
// more, as with hardware flow control held. The sysop takes the caller's
// last minute, and the call still ends: the door's writes give up within
// their time-out instead of holding the port, and the monitor with it,
// for ever.
TEST_P(Win32Port, StuckLineStillEndsTheCall) {
    fs::remove(fs::path(work) / "up" / "dunvdrp.txt");  // the door asks for the name
    Process p = StartOnCom1({"/T1"});
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Caller().WaitForText("User Name", StepTimeoutMs)) << p.Dump();
    ASSERT_TRUE(WaitForRawConsole(p));
    int line = p.LendCaller();
    ASSERT_GE(line, 0);
    fcntl(line, F_SETFL, fcntl(line, F_GETFL) | O_NONBLOCK);
    // Keys whose echo fills the line, sent for as long as the door takes
    // them; it stops taking them once its echo cannot go out.
    std::string burst;
    for (int i = 0; i < 64; ++i) burst += "ab\b\b";
    auto lastTaken = std::chrono::steady_clock::now();
    auto deadline = lastTaken + std::chrono::seconds(60);
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (write(line, burst.data(), burst.size()) > 0)
            lastTaken = now;
        else if (now - lastTaken > std::chrono::seconds(3))
            break;
        ASSERT_LT(now, deadline) << "the line never filled\n" << p.Dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The keys the door has not read are dropped, as a modem's buffer is on
    // a hang-up; the one it is echoing stays.
    int near = open(ptsname(line), O_RDWR | O_NOCTTY);
    ASSERT_GE(near, 0);
    tcflush(near, TCIFLUSH);
    close(near);
    p.TypeConsole("\x1b-");  // ALT-minus
    EXPECT_TRUE(p.Console().WaitForText("You ran out of time!", 60000)) << p.Dump();
    EXPECT_EQ(p.WaitExit(60000), 0) << p.Dump();
    p.TakeBackCaller();
}

INSTANTIATE_TEST_SUITE_P(Win32, Win32Port, testing::ValuesIn(WindowsDoors()), DoorName);

}  // namespace
