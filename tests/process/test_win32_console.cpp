// The Win32 build's console under Wine as the sysop's terminal shows it:
// a caller's name from the drop file reaches the terminal only as text,
// and a BBS's "unlimited" minutes give the door's cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process/win32_rig.h"

using namespace harness;
using namespace win32rig;

namespace {

class Console : public Node {};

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

INSTANTIATE_TEST_SUITE_P(Win32, Console, testing::ValuesIn(WindowsDoors()), DoorName);

}  // namespace
