// The end of a call from the monitor's thread while the main thread is busy
// with the caller's line and the console: the exit routine runs once, on
// the thread that ends the call, after the main thread has left its port
// call; the main thread never starts another, and the console is never
// written by both at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "buildinfo.h"
#include "fakes/fakes.h"
#include "record/session.h"
#include "session/monitor.h"
#include "session/startup.h"
#include "terminal/output.h"

namespace {

struct EndCase {
    const char* What;
    bool CarrierLost;  // else the time is up
    const char* Shown;
};

// Main-thread output that keeps the port and the console busy: every port
// call takes a while, so the monitor's end meets one under way.
[[noreturn]] void MainThreadOutput() {
    for (;;) {
        SendRaw("main-thread output ");
        NewLine();
    }
}

}  // namespace

TEST(Ending, MonitorEndsTheCallWhileTheMainThreadWrites) {
    if (Build::Dos) GTEST_SKIP() << "one thread in the DOS build";
    const EndCase cases[] = {
        {"carrier lost", true, "User Hung up!  Returning to BBS!"},
        {"time up", false, "You ran out of time!"},
    };
    // Rounds with port calls of several lengths meet the end at ever other
    // points of the main thread's writes.
    for (int round = 0; round < 12; ++round) {
        const int callMicros = round % 3 == 0 ? 0 : round % 3 == 1 ? 50 : 300;
        for (const EndCase& c : cases) {
            SCOPED_TRACE(std::string(c.What) + ", round " + std::to_string(round));
            EXPECT_EXIT(
                {
                    ResetDoor();
                    Session.Local = false;
                    Session.Ansi = true;
                    Session.PortHandle = 7;
                    Session.TimeLimit = c.CarrierLost ? 10 : 0;
                    Session.StartSeconds = NowSeconds();
                    FakeCarrier = !c.CarrierLost;
                    FakePortCallMicros = callMicros;
                    FakePortWatchClose = true;
                    std::atexit(FakeReportAtExit);
                    std::atexit([] { CloseSession(); });  // as OpenSession registers it
                    std::thread monitor(SessionMonitor);
                    MainThreadOutput();
                },
                ::testing::ExitedWithCode(0), std::string("closes=1(.|\n)*") + c.Shown);
        }
    }
}
