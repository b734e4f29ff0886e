// The session monitor's messages against the main thread's output, on the
// OS/2 build (the native build with a monitor thread): the sysop chats,
// typing as fast as the console takes it, each key sent to the caller and
// drawn on the console with its colour, while the monitor ends the call,
// by a lost carrier or by the time running out. Round after round, for a
// few seconds: every round must end as the door says it ends, with its
// line on the console and exit code 0. The ThreadSanitizer run of these
// tests makes any race between the two threads a failed round.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <signal.h>
#include <string>
#include <thread>

#include "rig/node.h"

using namespace harness;
using namespace uploadrig;

namespace {

const Route Os2Com1 = {"os2_com1", "os2", Via::Com1};

// Letters and their backspaces: every byte is echoed.
const std::string Burst = [] {
    std::string keys;
    for (int i = 0; i < 16; ++i) keys += "ab\b\b";
    return keys;
}();

// Keeps the main thread writing for about the given time, or until the
// door shows its last line (typing on after that would reach a console
// the door has given back, whose terminal echoes the keys itself).
void TypeAway(Process& p, int ms, const char* lastLine) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && p.Console().Text().find(lastLine) == std::string::npos) {
        if (!p.TypeConsoleWhileItRuns(Burst)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

struct EndCase {
    const char* What;
    bool HangUp;  // else the sysop takes the last minute away
    const char* Shown;
};

class Stress : public testing::TestWithParam<EndCase> {};

TEST_P(Stress, MonitorEndsTheCallWhileTheMainThreadWrites) {
    const EndCase& c = GetParam();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Node node(Os2Com1);
        node.WriteDoorSys(1);
        Process p = node.Start();
        ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs)) << p.Dump();
        p.TypeConsole(
            "\x1b"
            "c");  // ALT-C
        ASSERT_TRUE(p.Caller().WaitForText("You are now in CHAT", ScreenTimeoutMs)) << p.Dump();
        // The end comes at another point of the sysop's typing in every round,
        // and the typing goes on until the door has gone.
        TypeAway(p, 100 + 150 * round, c.Shown);
        if (c.HangUp) {
            p.HangUpCaller();
        } else {
            // ALT-minus takes the caller's last minute; the monitor's next pass
            // finds the time used up.
            p.TypeConsole("\x1b-");
        }
        TypeAway(p, 3000, c.Shown);
        EXPECT_TRUE(p.Console().WaitForText(c.Shown, ScreenTimeoutMs)) << p.Dump();
        EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0) << p.Dump();
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Os2, Stress,
                         testing::Values(EndCase{"carrier_lost", true, "User Hung up!  Returning to BBS!"},
                                         EndCase{"time_up", false, "You ran out of time!"}),
                         [](const testing::TestParamInfo<EndCase>& info) { return info.param.What; });

// The caller's time runs out at the moment the receive program starts:
// the sysop takes the last minute away as the caller answers the upload
// prompt, at another distance between the two in every round. Whichever
// comes first, the door ends and no receive program, nor anything it
// started, is left running: one that starts after the end would hold the
// next caller's line. The receive program ignores the polite signals.
TEST(StressUploadStart, TimeUpAsTheReceiverStartsLeavesNoProcess) {
    int started = 0;
    constexpr int Rounds = 24;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Node node(Os2Com1);
        node.WriteDoorSys(1);
        const fs::path holder = node.work / "holder.sh";
        // It ends by itself after three seconds, with what it started: a
        // round where the program ran before the time was taken away still
        // ends, through the error screen's pause.
        WriteAll(holder, "#!/bin/sh\ntrap '' HUP TERM\necho started > started\nsleep 3 &\nwait\n");
        fs::permissions(holder, fs::perms::owner_all);
        node.WriteConfig(holder.string(), "%h");
        Process p = node.Start();
        ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs)) << p.Dump();
        p.TypeCaller("\r");
        ASSERT_TRUE(p.Caller().WaitForText("Is this correct? [Y/n]", ScreenTimeoutMs)) << p.Dump();
        // The caller confirms, the sysop takes the last minute away (read
        // by the door's next key wait, at the upload prompt), and the
        // caller's go-ahead follows: the monitor's next pass ends the call
        // somewhere around the receive program's start.
        p.TypeCaller("Y");
        p.TypeConsole("\x1b-");
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 37 % 150));
        p.TypeCaller("Y");
        EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0) << p.Dump();
        if (fs::exists(node.work / "started")) ++started;
        auto left = [&] {
            return !ProgramsIn("holder.sh", node.work).empty() || !ProgramsIn("sleep", node.work).empty();
        };
        // Well inside the program's own three seconds.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while (left() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(left()) << "a receive program outlived the call";
        for (const char* comm : {"holder.sh", "sleep"})
            for (pid_t pid : ProgramsIn(comm, node.work)) kill(pid, SIGKILL);
        if (HasFailure()) return;
    }
    std::printf("receive program started in %d of %d rounds\n", started, Rounds);
}

}  // namespace
