// The receive step of the Windows builds under Wine, over COM1: the
// receive program's exit status counts, what the caller's side sends after
// it takes no key, the same packet sent twice gets two jobs, and the
// caller's time taken away as the receive program starts leaves no
// program running. The receive program is tests/win32tools/recvfile.exe,
// run through Wine's cmd.exe, which passes its exit status on.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "process/win32_rig.h"

using namespace harness;
using namespace win32rig;

namespace {

class Win32Upload : public Node {
protected:
    // The configuration's receive arguments (line 15) replaced, and the
    // receive program named as the current directory has it, so that the
    // receive command of a long scratch path stays within its 255
    // characters.
    void ReceiveArguments(const std::string& line15) {
        WriteNodeConfig("recvfile.exe", line15);
    }

    fs::path Received() const { return fs::path(work) / "up" / "reply.rep"; }
    fs::path Job() const { return fs::path(work) / "job.bat"; }
};

// recvfile.exe writes half the packet and ends with 5, as a receiver whose
// disk fills; the caller's side goes on sending a ZMODEM sender's frames
// for a second. No job; the part stays where it is; the caller is sent
// the ZMODEM cancel; nothing the sender sent answers the error screen's
// pause, which waits for the caller's own Enter.
TEST_P(Win32Upload, FailedReceiverGetsNoJobAndItsSenderNoKeys) {
    ReceiveArguments("%h part");
    WriteLines(Job(), {"an older job"});
    Process p = StartOnCom1({"/N1"});
    ASSERT_TRUE(ToTransfer(p, StartTimeoutMs, StepTimeoutMs, "y")) << p.Dump();
    const std::string packet(400, 'p');
    p.TypeCaller(Framed(packet));
    const auto tailEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    while (std::chrono::steady_clock::now() < tailEnds) {
        p.TypeCaller("**\x18" "B0100000023be50\r\x8a\x11");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(p.Caller().WaitForText("E R R O R ! ! File not found.", StepTimeoutMs)) << p.Dump();
    // The sysop's note, over as many rows as it takes.
    const std::string note = "Receive program recvfile.exe failed: exit status 5";
    for (size_t at = 0; at < note.size(); at += 79)
        EXPECT_TRUE(p.Console().WaitForText(note.substr(at, 79), StepTimeoutMs)) << p.Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(p.Exited()) << "a byte of the sender's answered the pause\n" << p.Dump();
    const std::string log = p.Caller().Log();
    EXPECT_NE(log.find("\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b"), std::string::npos) << "no ZMODEM cancel";
    const size_t error = log.rfind("ound.");  // the error line, colours between its words
    EXPECT_EQ(log.find("ENTER", error), log.rfind("ENTER")) << "the pause was repeated";
    p.TypeCaller("\r");
    EXPECT_TRUE(p.Caller().WaitForText("Thanks for using Dunvel", StepTimeoutMs)) << p.Dump();
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    EXPECT_EQ(ReadAll(Job()), "an older job\r\n");
    // The part is kept under a side name in the node's directory.
    EXPECT_FALSE(fs::exists(Received()));
    EXPECT_EQ(ReadAll(fs::path(work) / "DVP00000.OLD"), std::string(200, 'p'));
}

// The caller hangs up at moments after the receive program has ended
// well (it reports "OK" on the line as its last act): the job is written
// all the same, and the packet is whole at its name.
TEST_P(Win32Upload, HangUpAfterAReceiverThatEndedWellKeepsTheJob) {
    ReceiveArguments("%h");
    for (int delayMs : {0, 20, 60, 150, 400}) {
        SCOPED_TRACE("hang-up " + std::to_string(delayMs) + " ms after the receiver's end");
        fs::remove(Job());
        fs::remove(Received());
        Process p = StartOnCom1({"/N1"});
        ASSERT_TRUE(ToTransfer(p, StartTimeoutMs, StepTimeoutMs, "y")) << p.Dump();
        p.TypeCaller(Framed(Packet));
        ASSERT_TRUE(p.Caller().WaitForBytes("OK " + std::to_string(Packet.size()), StepTimeoutMs)) << p.Dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        p.HangUpCaller();
        EXPECT_GE(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
        EXPECT_EQ(ReadAll(Job()), "@\r\n@max.exe -l3 \"-j" + std::string(CallerName) + ";y;hunter22\"\r\n") << p.Dump();
        EXPECT_EQ(ReadAll(Received()), Packet);
    }
}

// The same packet twice, the second time over the first: both calls get
// a job, and the first copy is kept under its side name.
TEST_P(Win32Upload, SamePacketTwiceGetsTwoJobs) {
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE("call " + std::to_string(call + 1));
        fs::remove(Job());
        Process p = StartOnCom1({"/N1"});
        ASSERT_TRUE(ToTransfer(p, StartTimeoutMs, StepTimeoutMs, "y")) << p.Dump();
        p.TypeCaller(Framed(Packet));
        ASSERT_TRUE(p.Caller().WaitForText("Recieved file: reply.rep.", StepTimeoutMs)) << p.Dump();
        p.TypeCaller("\r");
        EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
        EXPECT_EQ(ReadAll(Received()), Packet);
        EXPECT_EQ(ReadAll(Job()), "@\r\n@max.exe -l3 \"-j" + std::string(CallerName) + ";y;hunter22\"\r\n");
    }
    EXPECT_EQ(ReadAll(fs::path(work) / "DVP00000.OLD"), Packet);
}

// The caller's time taken away by the sysop as the caller answers the
// upload prompt, at another distance in every round: the monitor ends the
// call around the receive program's start, and no recvfile.exe outlives
// the door.
TEST_P(Win32Upload, TimeUpAsTheReceiverStartsLeavesNoProgram) {
    HoldSession = true;
    WriteDoorSys(1);
    int started = 0;
    constexpr int Rounds = 8;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Process p = StartOnCom1({"/N1"});
        ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
        ASSERT_TRUE(WaitForRawConsole(p));
        p.TypeCaller("\r");
        ASSERT_TRUE(p.Caller().WaitForText("Is this correct", StepTimeoutMs)) << p.Dump();
        p.TypeCaller("y");
        ASSERT_TRUE(p.Caller().WaitForText("Ready to begin upload?", StepTimeoutMs)) << p.Dump();
        p.TypeConsole("\x1b-");  // ALT-minus: the monitor's next pass ends the call
        std::this_thread::sleep_for(std::chrono::milliseconds(10 + round * 37 % 140));
        p.TypeCaller("y");
        // The go-ahead read before the sysop's key: the program runs and
        // the minute goes only at the next key wait, after a packet.
        auto ended = [&] { return p.Console().Text().find("door ended: 0") != std::string::npos; };
        const auto wait = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
        while (!ended() && std::chrono::steady_clock::now() < wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!ended()) p.TypeCaller(Framed(Packet));
        ASSERT_TRUE(p.Console().WaitForText("door ended: 0", StepTimeoutMs)) << p.Dump();
        if (p.Caller().Log().find("Begin sending file now.") != std::string::npos) ++started;
        EXPECT_TRUE(p.WaitUntil(
            "recvfile.exe to end", [&] { return WineProcesses("recvfile.exe", work).empty(); }, StepTimeoutMs));
        for (int pid : WineProcesses("recvfile.exe", work)) kill(pid, SIGKILL);
        if (HasFailure()) return;
    }
    std::printf("the upload prompt was answered in %d of %d rounds\n", started, Rounds);
}

INSTANTIATE_TEST_SUITE_P(Win32, Win32Upload, testing::ValuesIn(WindowsDoors()), DoorName);

}  // namespace
