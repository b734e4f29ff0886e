// The Win32 build's console under Wine as the sysop's terminal shows it:
// a terminal that stops reading holds neither the caller nor the end of
// the call, a caller's name from the drop file reaches the terminal only
// as text, and a BBS's "unlimited" minutes give the door's cap.
#include <gtest/gtest.h>
#include <pty.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "process/win32_rig.h"

using namespace harness;
using namespace win32rig;

namespace {

using Clock = std::chrono::steady_clock;

class Console : public Node {};

// How often the caller types a key the confirmation prompt does not take
// (TypeUntilEnded): each one is answered by the prompt again, on the
// caller's screen and the console's mirror.
constexpr int KeyIntervalMs = 100;

// The console's terminal stops reading once the caller is at the prompt:
// the caller's keys are still answered and the minute still runs out.
TEST_P(Console, TerminalThatStopsReadingDoesNotHoldTheMinute) {
    WriteDoorSys(1);
    Process p = StartOnCom1({"/N1"});
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
    const auto started = Clock::now();
    p.ReadConsole(false);
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Caller().WaitForText("Is this correct? [Y/n]", StepTimeoutMs)) << p.Dump();
    const size_t prompts = TypeUntilEnded(p, "x", "Is this correct", std::chrono::seconds(150), KeyIntervalMs);
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0);
    const auto held = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
    EXPECT_LT(held, 100) << "a one-minute caller was held " << held << " s";
    EXPECT_TRUE(p.Caller().WaitForText("You ran out of time!", StepTimeoutMs)) << p.Dump();
    EXPECT_GT(prompts, 100u) << "the caller's keys went unanswered while the console took nothing";
}

// The same terminal while the caller hangs up: the call ends at once; and
// a terminal that reads again first gets the whole screen drawn anew.
TEST_P(Console, TerminalThatStopsReadingDoesNotHoldAHangUp) {
    WriteDoorSys(1);
    Process p = StartOnCom1({"/N1"});
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
    p.ReadConsole(false);
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Caller().WaitForText("Is this correct? [Y/n]", StepTimeoutMs)) << p.Dump();
    TypeUntilEnded(p, "x", "Is this correct", std::chrono::seconds(8), KeyIntervalMs);
    p.ReadConsole(true);
    ASSERT_TRUE(p.Console().WaitForText("ALT-C to Chat", StepTimeoutMs)) << p.Dump();
    ASSERT_TRUE(p.Console().WaitForText("Is this correct? [Y/n]", StepTimeoutMs)) << p.Dump();
    p.ReadConsole(false);
    TypeUntilEnded(p, "x", "Is this correct", std::chrono::seconds(8), KeyIntervalMs);
    const auto hungUp = Clock::now();
    p.HangUpCaller();
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0);
    const auto held = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - hungUp).count();
    EXPECT_LT(held, 15) << "the door ended " << held << " s after the hang-up";
}

// A DOOR.SYS for the caller on COM1 with the name on line 10 and the
// minutes on line 19.
void WriteCallerDoorSys(const std::string& work, const std::string& name, const std::string& minutes) {
    std::vector<std::string> lines = {"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", name};
    while (lines.size() < 18) lines.push_back("1");
    lines.push_back(minutes);
    lines.push_back("GR");
    WriteLines(fs::path(work) / "DOOR.SYS", lines);
}

// Wine's console hands the terminal what its cells hold: a caller's name
// set at registration with escape sequences in it (a title, a clear, a
// cursor move, a bell) must reach the sysop's terminal as the characters'
// glyphs, leaving its title and screen the door's.
TEST_P(Console, NameWithEscapesReachesTheTerminalAsText) {
    WriteCallerDoorSys(work, "Eve\x1b]0;PWNED\x07\x1b[2J\x1b[5;1HX", "30");
    Process p = StartOnCom1({"/N1"});
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
    // Code page 437's glyphs: ESC is a left arrow, BEL a bullet.
    EXPECT_TRUE(p.Console().WaitForText("Eve\u2190]0;PWNED\u2022\u2190[2J\u2190[5;1HX", StepTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Console().WaitForText("Is this correct? [Y/n]", StepTimeoutMs)) << p.Dump();
    EXPECT_NE(p.Console().Row(25).find("ALT-C to Chat"), std::string::npos) << p.Dump();
    EXPECT_FALSE(p.Console().TitleSet());
    EXPECT_EQ(p.Console().Log().find("PWNED\x07"), std::string::npos);
}

// A BBS's "unlimited" minutes give the caller the door's cap, 9999.
TEST_P(Console, BigMinutesGiveTheDoorsCap) {
    for (const char* minutes : {"32768", "65535", "65600", "99999"}) {
        SCOPED_TRACE(minutes);
        WriteCallerDoorSys(work, CallerName, minutes);
        Process p = StartOnCom1({"/N1"});
        ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
        EXPECT_TRUE(p.Console().WaitForText("Time Left: 9999mins", StepTimeoutMs)) << p.Dump();
    }
}

// COM1 mapped onto a pty that starts cooked, as a telnet daemon leaves
// its pty: Wine's serial driver sets the line up as a port, so the caller
// gets CR LF, never CR CR LF.
TEST_P(Console, CookedPtyAsComPortGivesCrLf) {
    termios modes{};
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    tcgetattr(slave, &modes);
    close(master);
    close(slave);
    ASSERT_NE(modes.c_oflag & ONLCR, 0u);
    LineModes = modes;
    Process p = StartOnCom1({"/N1"});
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Caller().WaitForText("Is this correct? [Y/n]", StepTimeoutMs)) << p.Dump();
    const std::string seen = p.Caller().Log();
    EXPECT_NE(seen.find("\r\n"), std::string::npos);
    EXPECT_EQ(seen.find("\r\r\n"), std::string::npos) << "lines reached the caller as CR CR LF";
}

INSTANTIATE_TEST_SUITE_P(Win32, Console, testing::ValuesIn(WindowsDoors()), DoorName);

}  // namespace
