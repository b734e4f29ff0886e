// The rig itself, over small shell programs: if these fail, no door test
// can be believed.
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "rig/harness.h"

using namespace harness;

namespace {

StartOptions Shell(const std::string& script) { return StartOptions{.Argv = {"/bin/sh", "-c", script}}; }

bool Alive(pid_t pid) {
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return false;
    char state = 'Z';
    int got = fscanf(f, "%*d %*s %c", &state);
    fclose(f);
    return got == 1 && state != 'Z';
}

}  // namespace

TEST(Harness, ConsoleIsAn80By25TerminalWithColours) {
    Process p = Start(Shell("stty size; printf '\\033[5;10H\\033[1;33;45mX\\033[0;94;41mY'"));
    ASSERT_EQ(p.WaitExit(5000), 0);
    EXPECT_EQ(p.Console().RowTrimmed(1), "25 80");
    EXPECT_EQ(p.Console().Cell(10, 5), "X");
    Colours c = p.Console().CellColours(10, 5);
    EXPECT_EQ(c.PcFg(), 14);  // bold yellow
    EXPECT_EQ(c.PcBg(), 5);   // magenta
    c = p.Console().CellColours(11, 5);
    EXPECT_EQ(c.PcFg(), 9);  // bright blue
    EXPECT_EQ(c.PcBg(), 4);  // red
    c = p.Console().CellColours(12, 5);
    EXPECT_EQ(c.PcFg(), 7);  // a cell never written has the defaults
    EXPECT_EQ(c.PcBg(), 0);
    EXPECT_EQ(p.Console().Row(5).size(), 80u);
}

TEST(Harness, ExitStatusesComeBackAsTheProgramLeftThem) {
    struct Case {
        const char* script;
        int status;
    } cases[] = {{"exit 0", 0}, {"exit 1", 1}, {"exit 255", 255}, {"kill -9 $$", 128 + 9}};
    for (const Case& c : cases) {
        Process p = Start(Shell(c.script));
        EXPECT_EQ(p.WaitExit(5000), c.status) << c.script;
    }
}

TEST(Harness, WorkingDirectoryAndEnvironmentReachTheProgram) {
    std::string dir = ScratchDir();
    StartOptions o = Shell("[ \"$(pwd -P)\" = \"$DUNVEL_PROBE\" ] && echo here; echo \"[${HOME-unset}]\"");
    o.WorkDir = dir;
    o.Env = {"DUNVEL_PROBE=" + std::filesystem::canonical(dir).string(), "HOME"};
    Process p = Start(std::move(o));
    ASSERT_EQ(p.WaitExit(5000), 0);
    EXPECT_EQ(p.Console().RowTrimmed(1), "here");
    EXPECT_EQ(p.Console().RowTrimmed(2), "[unset]");
}

TEST(Harness, KeysTypedOnTheConsoleReachStandardInput) {
    Process p = Start(Shell("stty raw -echo; echo ready; dd bs=1 count=3 2>/dev/null | od -An -tx1"));
    ASSERT_TRUE(p.Console().WaitForText("ready", 5000));
    ASSERT_TRUE(
        p.TypeConsole("\x1b"
                      "c\r"));
    ASSERT_EQ(p.WaitExit(5000), 0);
    EXPECT_NE(p.Console().Text().find("1b 63 0d"), std::string::npos) << p.Dump();
}

// A caller's line on a pty, found by name in the environment: code page
// 437 bytes arrive in the log unchanged and on the screen as their
// characters; what the caller types reaches the program byte for byte.
TEST(Harness, CallerPtyByDeviceName) {
    StartOptions o = Shell(
        "stty raw -echo <\"$COM1\"; printf '\\033[2;3H\\334\\260 \\033[31mred' >\"$COM1\"; "
        "dd bs=1 count=2 <\"$COM1\" 2>/dev/null | od -An -tx1");
    o.Caller = PtyLine();
    o.CallerDeviceVar = "COM1";
    Process p = Start(std::move(o));
    ASSERT_TRUE(p.Caller().WaitForText("red", 5000));
    EXPECT_EQ(p.Caller().RowTrimmed(2), "  ▄░ red");
    EXPECT_EQ(p.Caller().CellColours(6, 2).Fg, 1);
    EXPECT_EQ(p.Caller().Log(), "\x1b[2;3H\xDC\xB0 \x1b[31mred");
    ASSERT_TRUE(p.TypeCaller("\x80Y"));
    ASSERT_EQ(p.WaitExit(5000), 0);
    EXPECT_NE(p.Console().Text().find("80 59"), std::string::npos) << p.Dump();
}

// The same line inherited at a fixed descriptor number, as a port handle
// passed on the command line is.
TEST(Harness, CallerLineByInheritedDescriptor) {
    for (LineKind kind : {LineKind::Pty, LineKind::Socket}) {
        StartOptions o = Shell("printf 'hello' >&5; read -r line <&5; echo \"got $line\"");
        o.Caller = kind == LineKind::Pty ? PtyLine() : SocketLine();
        o.CallerFd = 5;
        Process p = Start(std::move(o));
        ASSERT_TRUE(p.Caller().WaitForText("hello", 5000));
        ASSERT_TRUE(p.TypeCaller("there\n"));
        ASSERT_TRUE(p.Console().WaitForText("got there", 5000));
        EXPECT_EQ(p.WaitExit(5000), 0);
    }
}

// Hanging up shows on the program's side as the end of its input.
TEST(Harness, HangUpEndsTheProgramsInput) {
    for (LineKind kind : {LineKind::Pty, LineKind::Socket}) {
        StartOptions o = Shell("cat <&5 >/dev/null; echo \"input ended\"");
        o.Caller = kind == LineKind::Pty ? PtyLine() : SocketLine();
        o.CallerFd = 5;
        Process p = Start(std::move(o));
        ASSERT_TRUE(p.TypeCaller("abc"));
        p.HangUpCaller();
        ASSERT_TRUE(p.Console().WaitForText("input ended", 5000));
        EXPECT_EQ(p.WaitExit(5000), 0);
    }
}

// Dropping a Process ends the program and whatever it started.
TEST(Harness, DestroyKillsTheProcessGroup) {
    std::string dir = ScratchDir();
    std::string pidFile = dir + "/child.pid";
    pid_t child = 0;
    {
        Process p = Start(Shell("sleep 60 & echo $! >" + pidFile + "; wait"));
        ASSERT_TRUE(p.WaitUntil(
            "the child's pid",
            [&] {
                FILE* f = fopen(pidFile.c_str(), "r");
                if (!f) return false;
                int got = fscanf(f, "%d", &child);
                fclose(f);
                return got == 1;
            },
            5000));
    }
    ASSERT_GT(child, 0);
    // Killed, the child lingers as a zombie until its new parent reaps it.
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = !Alive(child);
        if (!gone) usleep(20000);
    }
    EXPECT_TRUE(gone) << "pid " << child << " survived";
}

// A wait that cannot succeed fails once the program has ended, without
// sitting out its whole timeout, and says what it waited for.
TEST(Harness, FailedWaitReportsBothScreens) {
    Process p = Start(Shell("echo on the console"));
    ASSERT_EQ(p.WaitExit(5000), 0);
    testing::TestPartResultArray failures;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        EXPECT_FALSE(p.Console().WaitForText("never shown", 60000));
    }
    ASSERT_EQ(failures.size(), 1);
    std::string message = failures.GetTestPartResult(0).message();
    EXPECT_NE(message.find("never shown"), std::string::npos) << message;
    EXPECT_NE(message.find(" 1|on the console"), std::string::npos) << message;
}

TEST(Harness, Cp437ToUtf8) { EXPECT_EQ(Cp437ToUtf8("A\x1b[1m\x80\xB3\xC9\xFE\xFF"), "A\x1b[1mÇ│╔■\u00A0"); }
