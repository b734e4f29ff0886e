// The DOS build as a real DOS program: DUNVEL.EXE run in DOSBox, headless,
// as a BBS node would run it, with a caller on COM1. DOSBox's nullmodem
// joins COM1 to a loopback TCP connection that the test listens for; the
// caller's terminal is the rig's libvterm screen on that connection. The
// scratch directory is DOSBox's drive C: with the door, its configuration,
// a DOOR.SYS and the tests' DOS programs (tests/dos16): the FOSSIL layer
// over the BIOS serial services (DOSBox has no FOSSIL driver), the receive
// program (a file framed by its length, answered "OK <length>") and the
// dump of the local screen the door leaves behind.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "process/dosbox_rig.h"
#include "rig/node.h"

using namespace harness;
using uploadrig::JobPassword;
using uploadrig::JobUser;
using uploadrig::ReadAll;
using uploadrig::WriteAll;

namespace {

namespace fs = std::filesystem;

// DOSBox's start, the door's screens at 38400 bps of an emulated UART, a
// machine under the load of the whole suite: generous.
constexpr int StartTimeoutMs = 120000;
constexpr int StepTimeoutMs = 60000;

class DosBox : public testing::Test {
protected:
    void SetUp() override {
#ifndef DUNVEL_DOS16_TOOLS
        GTEST_SKIP() << "DUNVEL.EXE and the DOS test programs are not built in this tree";
#else
        if (!dosboxrig::Installed()) GTEST_SKIP() << "dosbox is not installed";
        work = ScratchDir();
        const fs::path tools = DUNVEL_DOS16_TOOLS;
        fs::copy_file(fs::path(DUNVEL_PROGRAMS_DIR) / "dos" / "DUNVEL.EXE", work / "DUNVEL.EXE");
        for (const char* program : {"FOSSIL.COM", "RECVFILE.EXE", "SCRDUMP.EXE", "RTCHECK.EXE"})
            fs::copy_file(tools / program, work / program);
        fs::create_directory(work / "UP");
        WriteAll(work / "DUNVEL.CFG", "Dunvel test BBS\r\nSysop Sam\r\nDOOR.SYS\r\n38400\r\n\r\nDUNVEL.REP\r\n"
                                      "C:\\UP\\\r\nC:\\JOB.BAT\r\n@\r\n3\r\nmax.exe\r\n\"\r\nRECVFILE.EXE\r\n\r\n%h\r\n");
        std::string drop = "COM1:\r\n\r\n\r\n1\r\n38400\r\n\r\n\r\n\r\n\r\n" + std::string(JobUser) + "\r\n";
        for (int line = 11; line <= 18; ++line) drop += "\r\n";
        WriteAll(work / "DOOR.SYS", drop + "60\r\nGR\r\n");
        WriteAll(work / "UP" / "DUNVDRP.TXT", std::string(JobUser) + "\r\n" + JobPassword + "\r\n");
#endif
    }

    void TearDown() override {
        if (listener >= 0) close(listener);
    }

    // DOSBox with the door on drive C:, the FOSSIL layer loaded first when
    // asked; after the door, "failed" in FAILED.TXT for an exit code other
    // than 0, and the local screen in SCREEN.BIN. COM1 connects to the test's
    // listener as DOSBox starts; the caller is attached once it has.
    Process StartDoor(bool fossil) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (bind(listener, reinterpret_cast<sockaddr*>(&at), size) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
            ADD_FAILURE() << "no loopback listener for COM1";
            return Process();
        }
        std::vector<std::string> autoexec;
        if (fossil) autoexec.push_back("FOSSIL.COM > FOSSIL.TXT");
        for (const char* line :
             {"DUNVEL.EXE /N1 > OUT.TXT", "IF ERRORLEVEL 1 ECHO failed > FAILED.TXT", "SCRDUMP.EXE SCREEN.BIN"})
            autoexec.push_back(line);
        StartOptions options = dosboxrig::Options(
            work, "nullmodem server:127.0.0.1 port:" + std::to_string(ntohs(at.sin_port)) + " transparent:1", autoexec);
        Process p = Start(std::move(options));
        pollfd waiting{listener, POLLIN, 0};
        if (poll(&waiting, 1, StartTimeoutMs) != 1) {
            ADD_FAILURE() << "DOSBox did not connect COM1\n" << p.Dump();
            return p;
        }
        Line caller;
        caller.Kind = LineKind::Socket;
        caller.Ours = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        p.AttachCaller(std::move(caller));
        return p;
    }

    // DOSBox's shell makes the file of an IF's redirection whether the IF
    // holds or not: what counts is the text in it.
    bool Failed() const { return ReadAll(work / "FAILED.TXT").find("failed") != std::string::npos; }

    std::string LocalScreen() const { return dosboxrig::ScreenText(work / "SCREEN.BIN"); }

    fs::path work;
    int listener = -1;
};

// The whole call: the introduction, the stored credentials confirmed, the
// upload through the receive program on COM1, the packet byte for byte,
// the job file, the sign-off and the door's normal end.
TEST_F(DosBox, WholeCallOverNullmodem) {
    Process p = StartDoor(true);
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Caller().WaitForText("Is this correct? [Y/n]", StepTimeoutMs)) << p.Dump();
    EXPECT_TRUE(p.Caller().WaitForText(JobUser, StepTimeoutMs));
    p.TypeCaller("Y");
    ASSERT_TRUE(p.Caller().WaitForText("Ready to begin upload? ", StepTimeoutMs)) << p.Dump();
    p.TypeCaller("Y");
    ASSERT_TRUE(p.Caller().WaitForText("Begin sending file now.", StepTimeoutMs)) << p.Dump();
    const std::string packet = uploadrig::BinaryPacket(3000, 28);
    p.TypeCaller(std::to_string(packet.size()) + "\n" + packet);
    EXPECT_TRUE(p.Caller().WaitForBytes("OK " + std::to_string(packet.size()) + "\r\n", StepTimeoutMs));
    ASSERT_TRUE(p.Caller().WaitForText("Recieved file: DUNVEL.REP.", StepTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    EXPECT_TRUE(p.Caller().WaitForText("Thanks for using Dunvel, see you back on the BBS!", StepTimeoutMs));
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    EXPECT_FALSE(Failed()) << "the door ended with an error";
    EXPECT_EQ(ReadAll(work / "UP" / "DUNVEL.REP"), packet);
    EXPECT_EQ(ReadAll(work / "JOB.BAT"),
              "@\r\n@max.exe -l3 \"-j" + std::string(JobUser) + ";y;" + JobPassword + "\"\r\n");
}

// The caller hangs up at the introduction: the carrier goes with the
// connection, the door ends the call and returns to the BBS, no job.
TEST_F(DosBox, HangUpEndsTheCall) {
    Process p = StartDoor(true);
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
    p.HangUpCaller();
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    EXPECT_NE(LocalScreen().find("User Hung up!  Returning to BBS!"), std::string::npos) << LocalScreen();
    EXPECT_FALSE(fs::exists(work / "JOB.BAT"));
}

// No FOSSIL driver loaded: the door tells the sysop so at start-up and
// ends with its set-up failure code, as the stand-in build does.
TEST_F(DosBox, NoFossilDriverIsTold) {
    Process p = StartDoor(false);
    EXPECT_EQ(p.WaitExit(StartTimeoutMs), 0) << p.Dump();
    EXPECT_NE(LocalScreen().find("You need a FOSSIL DRIVER to run this DOOR!"), std::string::npos) << LocalScreen();
    EXPECT_TRUE(Failed());
    EXPECT_FALSE(fs::exists(work / "JOB.BAT"));
}

// The runtime's calls on DOSBox's DOS, checked by RTCHECK.EXE one by one:
// every check there ran and held.
TEST_F(DosBox, RuntimeCallsHoldOnDos) {
    fs::create_directory(work / "SUB");
    Process p = Start(dosboxrig::Options(work, "disabled", {"RTCHECK.EXE > OUT.TXT"}));
    EXPECT_EQ(p.WaitExit(StartTimeoutMs), 0) << p.Dump();
    const std::string result = ReadAll(work / "RESULT.TXT");
    EXPECT_EQ(result.find("FAIL"), std::string::npos) << result;
    for (const char* check : {"constructors", "creatnew-taken", "open-read", "findfirst", "rename-onto-existing",
                              "remove-missing", "chdir", "divide-64", "far-memory", "spawn-exit-code",
                              "spawn-missing", "end"})
        EXPECT_NE(result.find(std::string("ok ") + check + "\r\n"), std::string::npos) << check << "\n" << result;
}

}  // namespace
