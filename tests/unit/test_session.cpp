/*
 * Follows a session from the configuration and drop file through OpenSession to CloseSession or a
 * fatal error, and checks time limits, port handling and exit codes. Remote writes the files that
 * OpenSession then reads, so it has to run first. Paths that end the process run inside
 * EXPECT_EXIT, in a child process whose changes don't reach the test; there FakeReportAtExit
 * prints the port calls, the sent bytes and the screen for the pattern to match.
 */
#include <cstdio>
#include <cstdlib>

#include "buildinfo.h"
#include "door_fixture.h"
#include "platform/system.h"
#include "port/console.h"
#include "record/session.h"
#include "session/startup.h"
#include "terminal/keys.h"

namespace {

// A class called plain Session would clash with the Session object that the tests set, hence the
// underscore.
class Session_ : public DoorFixture {
protected:
    // Prepares a remote call with the given minutes and command line but opens nothing. Call it
    // after any ResetDoor and before OpenSession.
    void Remote(int minutes, std::vector<std::string> args = {}) {
        WriteFile("dunvel.cfg", Config("DOOR.SYS", Build::Dos ? "19200" : "5"));
        WriteFile("DOOR.SYS", DoorSys("COM1:", minutes));
        SetArgs(std::move(args));
        Session.ConfigFileName = "dunvel.cfg";
    }
};

}  // namespace

TEST_F(Session_, TimeRules) {
    if (Build::Dos) GTEST_SKIP() << "the DOS build has no /M or /T";
    struct Case { int minutes; std::vector<std::string> args; int limit; };
    // /M can only lower the drop file's minutes: 20 cuts 30 to 20, but 40 leaves 30. /T replaces
    // the time outright, upwards or downwards, and wins over /M, so 30 with /M20 and /T50 gives
    // 50.
    const Case cases[] = {
        {30, {}, 30},
        {30, {"/M20"}, 20},
        {30, {"/M40"}, 30},
        {30, {"/M20", "/T50"}, 50},
        {30, {"/T5"}, 5},
    };
    for (const auto& c : cases) {
        ResetDoor();
        Remote(c.minutes, c.args);
        OpenSession();
        EXPECT_EQ(Session.TimeLimit, c.limit) << c.args.size();
        EXPECT_EQ(MinutesLeft(), c.limit);
        // One thread in each round, as ResetDoor also sets the count back.
        EXPECT_EQ(FakeThreadsStarted, 1);
    }
}

// The thread that ends calls whose time is up or whose caller has gone
// cannot be started: a set-up failure, never a door without that watch.
TEST_F(Session_, MonitorThatCannotStartIsASetupFailure) {
    if (Build::Dos) GTEST_SKIP() << "no monitor thread in the DOS build";
    FakeThreadStartResult = false;
    // The port is opened before the thread is started, so this failure has to close it again on
    // the way out: one open, one close.
    EXPECT_EXIT(
        {
            Remote(30);
            std::atexit(FakeReportAtExit);
            OpenSession();
        },
        ::testing::ExitedWithCode(255), "opens=1 closes=1.*\\|Unable to start the session monitor\\.");
}

TEST_F(Session_, NoTimeLeftEndsWithExitZeroAndNoMonitor) {
    if (Build::Dos) GTEST_SKIP();
    // Running out of time is a normal end with code 0, unlike the set-up failures, which end with
    // 255.
    EXPECT_EXIT(
        {
            Remote(0);
            std::atexit(FakeReportAtExit);
            OpenSession();
        },
        ::testing::ExitedWithCode(0), "You do not have enough time left to enter this door\\.");
    // /M0 caps 30 minutes to none. The line after OpenSession is reached only if the call returns,
    // and then the process doesn't exit as expected and the test fails.
    EXPECT_EXIT(
        {
            Remote(30, {"/M0"});
            std::atexit(FakeReportAtExit);
            OpenSession();
            std::fprintf(stderr, "monitor started\n");
        },
        ::testing::ExitedWithCode(0), "You do not have enough time left");
}

TEST_F(Session_, LocalSessionHasTimeAndNoInactivityLimit) {
    if (Build::Dos) GTEST_SKIP();
    WriteFile("dunvel.cfg", Config("DOOR.SYS"));
    // COM0: marks a local session. Neither the 3 minutes here nor /T1 and /M1 below count: 500
    // minutes are left.
    WriteFile("DOOR.SYS", DoorSys("COM0:", 3));
    Session.ConfigFileName = "dunvel.cfg";
    SetArgs({"/T1", "/M1"});
    OpenSession();
    EXPECT_TRUE(Session.Local);
    EXPECT_EQ(MinutesLeft(), 500);
    EXPECT_EQ(Session.InactivityMinutes, 0);
    EXPECT_EQ(FakePortOpenCalls, 0);
}

TEST_F(Session_, PortThatWillNotOpen) {
    FakePortOpenResult = false;
    if (Build::Dos) {
        EXPECT_EXIT(
            {
                Remote(30);
                std::atexit(FakeReportAtExit);
                OpenSession();
            },
            ::testing::ExitedWithCode(1), "You need a FOSSIL DRIVER to run this DOOR!");
        return;
    }
    // closes=0 because a port that failed to open has nothing to close.
    EXPECT_EXIT(
        {
            Remote(30);
            std::atexit(FakeReportAtExit);
            OpenSession();
        },
        ::testing::ExitedWithCode(255),
        "opens=1 closes=0.*\\|Unable to initialise COM1 - It is either being used by another\n"
        "\\|Application, is not proplerly set-up, or does not exist\\.");
}

TEST_F(Session_, HandleFromTheCommandLineIsUsedAndClosed) {
    if (Build::Dos) GTEST_SKIP() << "no /H in the DOS build";
    // A handle handed over is taken as it is, without an open, yet the door still closes it at the
    // end, after the colour reset as its last output.
    EXPECT_EXIT(
        {
            Remote(30, {"/H9"});
            std::atexit(FakeReportAtExit);
            OpenSession();
            if (Session.PortHandle != 9) std::fprintf(stderr, "handle changed\n");
            EndProcess(0);
        },
        ::testing::ExitedWithCode(0), "opens=0 closes=1 out=.*<ESC>\\[0m\\]");
}

// A handle given by number that the process does not hold: the set-up
// failure names it, and the door neither writes to it nor closes it.
TEST_F(Session_, HandleThatIsNotOpenIsASetupFailure) {
    if (Build::Dos) GTEST_SKIP() << "no /H in the DOS build";
    struct Case { const char* What; std::vector<std::string> Args; bool Door32; const char* Number; };
    // The closed handle is set to 33 for every case, so -1 has to be refused for being negative,
    // not for matching it.
    const Case cases[] = {
        {"negative", {"/H-1"}, false, "-1"},
        {"closed", {"/H33"}, false, "33"},
        {"DOOR32.SYS's handle line", {}, true, "33"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string message = std::string("opens=0 closes=0 out=\\]\n.*\\|Unable to use handle ") + c.Number +
                                    " - It is not an open port or socket that\n"
                                    "\\|the BBS handed over \\(/H, or line 2 of DOOR32\\.SYS\\)\\.";
        EXPECT_EXIT(
            {
                Remote(30, c.Args);
                if (c.Door32) {
                    // Written after Remote so that this configuration replaces the one Remote
                    // made, and the handle comes from the second line of the drop file instead of
                    // /H.
                    WriteFile("dunvel.cfg", Config("DOOR32.SYS"));
                    WriteFile("DOOR32.SYS", "2\r\n33\r\n38400\r\nBBS\r\n1\r\nJane\r\n\r\n10\r\n30\r\n1\r\n1\r\n");
                }
                FakeClosedHandle = 33;
                std::atexit(FakeReportAtExit);
                OpenSession();
            },
            ::testing::ExitedWithCode(255), message);
    }
}

TEST_F(Session_, CloseSessionResetsColoursOnlyWithCarrierAndAnsi) {
    struct Case { bool ansi, carrier; bool reset; };
    // The reset needs a carrier in either build. Without ANSI only the DOS build still sends it.
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, Build::Dos}};
    for (const auto& c : cases) {
        ResetDoor();
        Session.Local = false;
        // Outside DOS 0 means no port, so a non-zero handle is needed for the close to happen; the
        // DOS build closes port 0 as well.
        Session.PortHandle = Build::Dos ? 0 : 7;
        Session.Ansi = c.ansi;
        FakeCarrier = c.carrier;
        CloseSession();
        EXPECT_EQ(FakeLineOut() == "\x1b[0m", c.reset) << c.ansi << c.carrier;
        EXPECT_EQ(FakePortCloseCalls, 1);
        EXPECT_TRUE(Session.Exiting);
        if (Build::Dos) {
            // With a carrier the DOS build flushes the pending output; without one it purges it
            // instead, and not both.
            EXPECT_EQ(FakeFlushes, c.carrier ? 1 : 0);
            EXPECT_EQ(FakePurges, c.carrier ? 0 : 1);
            EXPECT_EQ(FakeCursorStart, 6);
            EXPECT_EQ(FakeCursorEnd, 7);
        }
    }
    ResetDoor();
    CloseSession();  // still local: the port is left alone
    EXPECT_EQ(FakePortCloseCalls, 0);
    if (Build::Dos) return;
    // Remote, but the port never opened (handle 0 is none): nothing is
    // written to it and nothing closed.
    ResetDoor();
    Session.Local = false;
    Session.Ansi = true;
    CloseSession();
    EXPECT_EQ(FakeLineOut(), "");
    EXPECT_EQ(FakePortCloseCalls, 0);
}

TEST_F(Session_, FatalErrorWritesLightRedLocallyOnly) {
    int code = Build::Dos ? 1 : 255;
    // The message must show up on the local screen and not between out= and the bracket, where at
    // most a colour reset may stand.
    EXPECT_EXIT(
        {
            Session.Local = false;
            Session.Ansi = true;
            std::atexit(FakeReportAtExit);
            FatalError("Something broke");
        },
        ::testing::ExitedWithCode(code), "out=(<ESC>\\[0m)?\\]\n\\|Something broke");
    ResetDoor();
    // The message's colour and the DOS build's tones, checked without exiting.
    FakeOnSleep = [] {
        EXPECT_EQ(FakeAttr(1, 2) & 15, 12);
        std::exit(0);
    };
    // Code 0 proves that the hook ran: left alone, FatalError would end with 255, or with 1 in the
    // DOS build.
    EXPECT_EXIT(FatalError("x"), ::testing::ExitedWithCode(0), "");
}

TEST_F(Session_, DosFatalErrorSoundsTwoRounds) {
    if (!Build::Dos) GTEST_SKIP();
    FakeOnSleep = [] {
        // Both rounds, 800 then 1000 hertz, must have sounded by the first sleep. The child can
        // report back only through its exit code, so 3 stands for a mismatch.
        bool ok = FakeTones.size() == 4 && FakeTones[0].Hertz == 800 && FakeTones[1].Hertz == 1000 &&
                  FakeTones[2].Hertz == 800 && FakeTones[3].Hertz == 1000 && FakeTones[0].Milliseconds == 100;
        std::exit(ok ? 0 : 3);
    };
    EXPECT_EXIT(FatalError("x"), ::testing::ExitedWithCode(0), "");
}

// A node runs for weeks. The caller's minutes and the inactivity limit
// count the same whenever the call happens: also while the system's
// millisecond count passes 2^31 (where a signed count turns negative) and
// 2^32 (where a 32-bit one wraps).
TEST_F(Session_, TimeCountsTheSameAcrossTheClocksEdges) {
    // The first start is an ordinary time. The other two lie one second before the edge, so every
    // later reading in the round falls beyond it.
    const uint64_t starts[] = {1000000, (uint64_t{1} << 31) - 1000, (uint64_t{1} << 32) - 1000};
    for (uint64_t start : starts) {
        SCOPED_TRACE("clock at " + std::to_string(start) + " ms");
        ResetDoor();
        // The clock must be set before NowSeconds and MarkActivity, which take their starting
        // points from it.
        FakeMillis = start;
        Session.Local = false;
        Session.TimeLimit = 2;
        Session.InactivityMinutes = 5;
        Session.StartSeconds = NowSeconds();
        MarkActivity();
        // 61 seconds make one whole minute used, leaving 1 of 2; at 120 seconds none is left.
        FakeMillis = start + 61000;
        EXPECT_EQ(MinutesUsed(), 1);
        EXPECT_EQ(MinutesLeft(), 1);
        FakeMillis = start + 120000;
        EXPECT_EQ(MinutesLeft(), 0);
        // Five minutes are 300 seconds: at 299 the check returns, at 300 it ends the process with
        // code 0. That last call runs in a child process, so the loop can go on to the next start.
        FakeMillis = start + 299000;
        CheckInactivity(Session.LastActivity);  // returns: not yet five minutes
        FakeMillis = start + 300000;
        EXPECT_EXIT(CheckInactivity(Session.LastActivity), ::testing::ExitedWithCode(0), "");
    }
}
