#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "buildinfo.h"
#include "fakes/fakes.h"
#include "platform/screen.h"
#include "record/session.h"
#include "session/monitor.h"
#include "session/startup.h"
#include "terminal/output.h"

TEST(Monitor, MinutesFieldKeepsItsWidth) {
    struct Case { int32_t minutes; const char* wide; const char* dos; };
    const Case cases[] = {
        {0, "0  mins ", "0  mins"},      {9, "9  mins ", "9  mins"},    {10, "10 mins ", "10 mins"},
        {99, "99 mins ", "99 mins"},     {100, "100mins ", "100mins"},  {999, "999mins ", "999mins"},
        {1000, "1000mins", ""},          {9999, "9999mins", ""},        {10000, "", ""},
        {-1, "", ""},
    };
    for (const auto& c : cases) {
        Text f = MinutesField(c.minutes);
        EXPECT_EQ(std::string(f.Data, f.Length()), Build::Dos ? c.dos : c.wide) << c.minutes;
    }
}

namespace {

std::string Bar(int from, int n) { return FakeRowText(25).substr(static_cast<size_t>(from - 1), static_cast<size_t>(n)); }

}  // namespace

TEST(Monitor, StatusBarItemsAndColours) {
    for (bool local : {false, true}) {
        ResetDoor();
        Session.Local = local;
        Session.Node = 3;
        Session.CallerName = "Jane Caller";
        DrawStatusBar();
        EXPECT_EQ(Bar(1, 8), " Node #3");
        EXPECT_EQ(Bar(10, 1), "\xfa");
        EXPECT_EQ(FakeAttr(10, 25), 3 + 16 * 5);
        EXPECT_EQ(Bar(12, 11), "Jane Caller");
        EXPECT_EQ(FakeAttr(12, 25), 14 + 16 * 5);
        EXPECT_EQ(Bar(43, 3), " \xfa ");
        EXPECT_EQ(Bar(46, 13), "ALT-C to Chat");
        EXPECT_EQ(Bar(59, 3), " \xfa ");
        EXPECT_EQ(FakeAttr(80, 25), 14 + 16 * 5);
        if (local && !Build::Dos) {
            EXPECT_EQ(Bar(62, 19), "  [ local mode ]   ");
            EXPECT_EQ(FakeAttr(64, 25), 7 + 16 * 5);
        } else {
            EXPECT_EQ(Bar(62, 10), "Time Left:");
        }
    }
}

TEST(Monitor, LongCallerNameIsOverwrittenByLaterItems) {
    ResetDoor();
    Session.CallerName = Text(std::string(40, 'N').c_str());
    DrawStatusBar();
    EXPECT_EQ(Bar(12, 31), std::string(31, 'N'));
    EXPECT_EQ(Bar(43, 3), " \xfa ");
}

TEST(Monitor, TimeRunsOutThroughTheSysopKeys) {
    if (Build::Dos) GTEST_SKIP() << "no monitor thread in the DOS build";
    ResetDoor();
    Session.Local = false;
    Session.PortHandle = 7;  // a remote session always has its port
    Session.Ansi = true;
    Session.TimeLimit = 1;
    Session.StartSeconds = NowSeconds();
    FakeOnSleep = [] { Session.TimeLimit = 0; };
    EXPECT_EXIT(
        {
            std::atexit(FakeReportAtExit);
            std::atexit(CloseSession);  // as OpenSession registers it
            SessionMonitor();
        },
        ::testing::ExitedWithCode(0),
        "out=<ESC>\\[40m\r\n<ESC>\\[0;37mYou ran out of time!\r\n\r\n<ESC>\\[0m\\].*\\|You ran out of time!");
}

// The monitor's wait ends at the minute boundary: the call whose time runs
// out ends in that second, whatever the carrier's passes.
TEST(Monitor, TimeRunsOutAtTheMinuteBoundary) {
    if (Build::Dos) GTEST_SKIP() << "no monitor thread in the DOS build";
    ResetDoor();
    Session.Local = false;
    Session.PortHandle = 7;
    Session.TimeLimit = 1;
    FakeMillis = 1000410;  // part way into a second
    Session.StartSeconds = NowSeconds();
    EXPECT_EXIT(
        {
            std::atexit([] { std::fprintf(stderr, "ended at %llu\n", static_cast<unsigned long long>(FakeMillis)); });
            SessionMonitor();
        },
        ::testing::ExitedWithCode(0), "ended at 1060000\n");
}

// What the door wrote before the line dropped goes to the line before the
// hang-up's pause, as it would have without the transmit buffer; the
// hang-up itself sends nothing.
TEST(Monitor, HangUpEndsTheCallLocallyOnly) {
    if (Build::Dos) GTEST_SKIP();
    ResetDoor();
    Session.Local = false;
    Session.PortHandle = 7;
    Session.TimeLimit = 10;
    Session.StartSeconds = NowSeconds();
    SendRaw("last words");
    FakeCarrier = false;
    FakeOnSleep = [] { std::fprintf(stderr, "[pause with %zu sent]\n", FakePortOut.size()); };
    EXPECT_EXIT(
        {
            std::atexit(FakeReportAtExit);
            std::atexit(CloseSession);
            SessionMonitor();
        },
        ::testing::ExitedWithCode(0),
        "\\[pause with 10 sent\\]\n(.|\n)*out=last words\\]\n(.|\n)*\\|User Hung up!  Returning to BBS!");
}

// A line that tells of the caller's going by itself (a socket) lets the
// monitor sleep until the minute boundary; a serial line's carrier, and
// any line's while a program runs on it, is asked twice a second.
TEST(Monitor, CarrierIsAskedOnATimerOnlyWhereTheLineCannotTell) {
    if (Build::Dos) GTEST_SKIP() << "no monitor thread in the DOS build";
    struct Case {
        bool tells, program;
        uint64_t firstWaitMs;
    };
    for (const Case& c : {Case{false, false, 500}, Case{true, false, 60000}, Case{true, true, 500}}) {
        ResetDoor();
        Session.Local = false;
        Session.TimeLimit = 10;
        FakeMillis = 1000000;
        Session.StartSeconds = NowSeconds();
        FakeTellsHangUp = c.tells;
        Session.ProgramRunning = c.program;
        const uint64_t from = FakeMillis;
        uint64_t waited = 0;
        FakeOnSleep = [&] {
            if (!waited) waited = FakeMillis - from;
            Session.Exiting = true;
        };
        SessionMonitor();
        EXPECT_EQ(waited, c.firstWaitMs) << "tells " << c.tells << ", program " << c.program;
    }
}

TEST(Monitor, NormalEndStopsTheMonitor) {
    if (Build::Dos) GTEST_SKIP();
    ResetDoor();
    Session.Local = false;
    Session.TimeLimit = 10;
    Session.StartSeconds = NowSeconds();
    FakeCarrier = false;
    Session.Exiting = true;  // CloseSession ran: a closing port is no hang-up
    SessionMonitor();
    EXPECT_EQ(FakeLineOut(), "");
}

// The minutes field follows the sysop's time keys at once, comes back
// after a full redraw, and, while a program runs, after the program (the
// command interpreter, the receive program), which shares the console,
// scrolled the whole screen and row 25 with it.
TEST(Monitor, MinutesFieldIsWrittenWhenItMayHaveGone) {
    if (Build::Dos) GTEST_SKIP() << "the DOS status routine runs inside GetKey";
    ResetDoor();
    Session.Local = false;
    Session.TimeLimit = 10;
    Session.StartSeconds = NowSeconds();
    struct Pass { const char* field; std::function<void()> then; };
    const std::vector<Pass> passes = {
        {"10 mins ", [] { Session.TimeLimit = 9; }},
        {"9  mins ", [] { Session.StatusRedraw = true; }},
        {"9  mins ", [] {
             Session.ProgramRunning = true;
             ScreenScroll(1, 1, 80, 25, 1, 0x07);
         }},
        {"9  mins ", [] { Session.Exiting = true; }},
    };
    size_t pass = 0;
    FakeOnSleep = [&] {
        ASSERT_LT(pass, passes.size());
        EXPECT_EQ(Bar(73, 8), passes[pass].field) << "pass " << pass + 1;
        passes[pass++].then();
    };
    SessionMonitor();
    EXPECT_EQ(pass, passes.size());
}
