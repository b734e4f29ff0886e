// The sysop's console of the native builds as a terminal shows it: a
// terminal that stops reading holds neither the caller nor the end of the
// call, a caller's name from the drop file reaches the terminal only as
// text, and a BBS's "unlimited" minutes give the door's cap.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "rig/node.h"

using namespace harness;
using namespace uploadrig;

namespace {

using Clock = std::chrono::steady_clock;

// One caller's line a build: the OS/2 build's handed-over pty, the DOS
// build's FOSSIL port on a pty.
const Route ConsoleRoutes[] = {EveryRoute[0], EveryRoute[3]};

std::string RouteName(const testing::TestParamInfo<Route>& info) { return info.param.Name; }

// A DOOR.SYS for the caller with the name on line 10 and the minutes on
// line 19.
void WriteDoorSys(const Node& node, const std::string& name, const std::string& minutes) {
    std::string d = "COM1:\r\n\r\n\r\n1\r\n38400\r\n\r\n\r\n\r\n\r\n" + name + "\r\n";
    for (int line = 11; line <= 18; ++line) d += "\r\n";
    d += minutes + "\r\nGR\r\n";
    WriteAll(node.work / "DOOR.SYS", d);
}

// How often the caller types a key the confirmation prompt does not take
// (TypeUntilEnded): each one is answered by the prompt again, on the
// caller's screen and the console's mirror.
constexpr int KeyIntervalMs = 50;

class ConsoleStops : public testing::TestWithParam<Route> {};

// The console's terminal stops reading once the caller is past the
// introduction (Ctrl-S, a frozen SSH client): the caller's keys are still
// answered, and the one minute still runs out.
TEST_P(ConsoleStops, OneMinuteCallerIsNotHeldPastTheMinute) {
    Node node(GetParam());
    node.WriteDoorSys(1);
    Process p = node.Start();
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs)) << p.Dump();
    const auto started = Clock::now();
    p.ReadConsole(false);
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Caller().WaitForText("Is this correct? [Y/n]", ScreenTimeoutMs)) << p.Dump();
    const size_t prompts = TypeUntilEnded(p, "x", "Is this correct", std::chrono::seconds(150), KeyIntervalMs);
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0) << p.Dump();
    const auto held = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
    EXPECT_LT(held, 100) << "a one-minute caller was held " << held << " s";
    EXPECT_GT(prompts, 200u) << "the caller's keys went unanswered while the console took nothing";
    // The DOS build tells only the console.
    if (!node.Dos()) {
        EXPECT_NE(p.Caller().Log().find("You ran out of time!"), std::string::npos) << p.Dump();
    }
}

// The same terminal, reading again for a moment (the whole screen is
// drawn anew), then stopped again while the caller hangs up: the call
// ends at once.
TEST_P(ConsoleStops, HangUpEndsTheCallAtOnce) {
    Node node(GetParam());
    node.WriteDoorSys(1);
    Process p = node.Start();
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs)) << p.Dump();
    p.ReadConsole(false);
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Caller().WaitForText("Is this correct? [Y/n]", ScreenTimeoutMs)) << p.Dump();
    TypeUntilEnded(p, "x", "Is this correct", std::chrono::seconds(5), KeyIntervalMs);
    const size_t before = p.Console().Log().size();
    p.ReadConsole(true);
    EXPECT_TRUE(p.WaitUntil(
        "the console drawn anew, the status bar and the prompt on it",
        [&] {
            const std::string log = p.Console().Log();
            return log.find("\x1b[2J", before) != std::string::npos && p.Console().Row(25).find("ALT-C to Chat") != std::string::npos &&
                   p.Console().Text().find("Is this correct? [Y/n]") != std::string::npos;
        },
        ScreenTimeoutMs))
        << p.Dump();
    p.ReadConsole(false);
    TypeUntilEnded(p, "x", "Is this correct", std::chrono::seconds(5), KeyIntervalMs);
    const auto hungUp = Clock::now();
    p.HangUpCaller();
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0) << p.Dump();
    const auto held = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - hungUp).count();
    EXPECT_LT(held, 10) << "the door ended " << held << " s after the hang-up";
}

INSTANTIATE_TEST_SUITE_P(Builds, ConsoleStops, testing::ValuesIn(ConsoleRoutes), RouteName);

class DropTexts : public testing::TestWithParam<Route> {};

// A caller's name set at registration with escape sequences in it (a
// title, a clear, a colour, a bell) is shown on the console's status bar
// as the characters' glyphs: the terminal's title and screen stay the
// door's. The job still carries the caller's log-on answers unchanged.
TEST_P(DropTexts, NameWithEscapesReachesTheTerminalAsText) {
    Node node(GetParam());
    WriteDoorSys(node, "Eve\x1b]0;PWNED\x07\x1b[2J\x1b[5;1HX", "30");
    Process p = node.Start();
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs)) << p.Dump();
    // Code page 437's glyphs: ESC is a left arrow, BEL a bullet.
    EXPECT_TRUE(p.Console().WaitForText("Eve\u2190]0;PWNED\u2022\u2190[2J\u2190[5;1HX", ScreenTimeoutMs)) << p.Dump();
    EXPECT_FALSE(p.Console().TitleSet());
    EXPECT_EQ(p.Console().Log().find("PWNED\x07"), std::string::npos);
    EXPECT_EQ(p.Console().Log().find("\x1b]"), std::string::npos);
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Console().WaitForText("Is this correct? [Y/n]", ScreenTimeoutMs)) << p.Dump();
    EXPECT_NE(p.Console().Row(25).find("ALT-C to Chat"), std::string::npos) << p.Dump();
    EXPECT_FALSE(p.Console().TitleSet());
}

INSTANTIATE_TEST_SUITE_P(Builds, DropTexts, testing::ValuesIn(ConsoleRoutes), RouteName);

class BigMinutes : public testing::TestWithParam<Route> {};

// A BBS's "unlimited" minutes in DOOR.SYS give the caller the door's cap
// (9999 minutes; 999 in the DOS build), never their low 16 bits: 32768
// and 65535 are negative there, and 65600 is 64.
TEST_P(BigMinutes, GiveTheDoorsCap) {
    for (const char* minutes : {"32768", "65535", "65600", "99999"}) {
        SCOPED_TRACE(minutes);
        Node node(GetParam());
        WriteDoorSys(node, JobUser, minutes);
        Process p = node.Start();
        ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs)) << p.Dump();
        const std::string cap = node.Dos() ? "999mins" : "9999mins";
        EXPECT_TRUE(p.Console().WaitForText(cap, ScreenTimeoutMs)) << p.Dump();
        p.TypeCaller("\r");
        EXPECT_TRUE(p.Caller().WaitForText("Is this correct? [Y/n]", ScreenTimeoutMs)) << p.Dump();
        p.HangUpCaller();
        EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, BigMinutes, testing::ValuesIn(ConsoleRoutes), RouteName);

}  // namespace
