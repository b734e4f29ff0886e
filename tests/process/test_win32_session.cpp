// The Win32 build serving a caller under Wine, as a BBS node runs it: the
// status bar on the console's row 25 and the window scrolling above it,
// the caller's time as the drop file, /M and /T give it, the sysop's time
// key ending a call, the inactivity limit, and a caller who hangs up in
// the middle of the upload.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "process/win32_rig.h"

using namespace harness;
using namespace win32rig;

namespace {

class Session : public Node {};

// The console's status bar as the sysop's terminal shows it: code page
// 437's 0xFA comes out of Wine's console as its Unicode form, U+00B7.
const char* const Dot = "\u00B7";

// Row 25 as the bar lays it out, with minutes as the field at column 73.
std::string StatusRow(const std::string& minutes) {
    std::string row = " Node #1 " + std::string(Dot) + " " + CallerName;
    row += std::string(42 - 11 - std::string(CallerName).size(), ' ');
    row += std::string(" ") + Dot + " ALT-C to Chat " + Dot + " Time Left: " + minutes;
    return row;
}

TEST_P(Session, StatusBarCellsAndColours) {
    Process p = StartOnCom1({"/N1"});
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
    Screen& console = p.Console();
    ASSERT_TRUE(console.WaitForRow(25, StatusRow("30 mins "), StepTimeoutMs));
    struct Item {
        int Column;
        std::string Text;
        int Fg;
    };
    const Item items[] = {
        {1, " Node #1", 14},       {10, Dot, 3}, {12, CallerName, 14},   {44, Dot, 3},
        {46, "ALT-C to Chat", 14}, {60, Dot, 3}, {62, "Time Left:", 14}, {73, "30 mins ", 14},
    };
    for (const Item& item : items) {
        SCOPED_TRACE("column " + std::to_string(item.Column));
        // A multi-byte character fills one cell.
        int cells = item.Text == Dot ? 1 : static_cast<int>(item.Text.size());
        std::string seen;
        for (int c = 0; c < cells; ++c) {
            seen += console.Cell(item.Column + c, 25);
            Colours colours = console.CellColours(item.Column + c, 25);
            EXPECT_EQ(colours.PcFg(), item.Fg) << "cell " << item.Column + c;
            EXPECT_EQ(colours.PcBg(), 5) << "cell " << item.Column + c;
        }
        EXPECT_EQ(seen, item.Text);
    }
    // The blanks between the items are the bar's too.
    for (int column : {9, 11, 43, 45, 59, 61, 72})
        EXPECT_EQ(console.CellColours(column, 25).PcBg(), 5) << "column " << column;
}

// The window of rows 1-24 scrolls on the console as the door's lines
// pass its bottom, the status bar below it untouched: every key that is
// neither Y nor N asks "Is this correct?" again on the next line, and the
// eleventh such key has moved the screen up by two rows.
TEST_P(Session, WindowScrollsAboveTheStatusBar) {
    Process p = StartOnCom1({"/N1"});
    Screen& console = p.Console();
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    const std::string prompt = "Is this correct? [Y/n]";
    ASSERT_TRUE(console.WaitForRow(14, " " + prompt, StepTimeoutMs)) << p.Dump();
    ASSERT_TRUE(console.WaitForRow(25, StatusRow("30 mins "), StepTimeoutMs)) << p.Dump();
    // The cells, for the rows that the prompts cover only in part.
    std::vector<std::vector<std::string>> before(ScreenRows + 1, std::vector<std::string>(ScreenColumns + 1));
    for (int row = 1; row <= ScreenRows; ++row)
        for (int column = 1; column <= ScreenColumns; ++column) before[row][column] = console.Cell(column, row);
    auto moved = [&](int row, int fromColumn) {
        for (int column = fromColumn; column <= ScreenColumns; ++column)
            if (console.Cell(column, row) != before[row + 2][column]) return false;
        return true;
    };

    p.TypeCaller(std::string(11, 'x'));
    // The first prompt's row, two rows up, tells the end from the ninth key,
    // which also leaves a prompt on row 23 and row 24 empty.
    ASSERT_TRUE(p.WaitUntil(
        "the first prompt on row 12, the eleventh on row 23",
        [&] { return moved(12, 1) && console.RowTrimmed(23) == prompt && console.RowTrimmed(24).empty(); },
        StepTimeoutMs))
        << p.Dump();
    for (int row = 1; row <= 12; ++row) EXPECT_TRUE(moved(row, 1)) << "row " << row << "\n" << p.Dump();
    for (int row = 13; row <= 22; ++row) {
        EXPECT_EQ(console.Row(row).substr(0, prompt.size()), prompt) << "row " << row;
        EXPECT_TRUE(moved(row, static_cast<int>(prompt.size()) + 1)) << "row " << row << "\n" << p.Dump();
    }
    EXPECT_EQ(console.Row(25), StatusRow("30 mins "));
}

// OpenSession's rules over a real port: /M only ever lowers the drop
// file's minutes, /T replaces them whatever the drop file and /M say.
TEST_P(Session, TimeRulesShowInTheMinutesField) {
    struct Case {
        const char* What;
        int DropMinutes;
        std::vector<std::string> Args;
        const char* Field;
    };
    const Case cases[] = {
        {"/M below the drop file lowers", 30, {"/M20"}, "20 mins "},
        {"/M above the drop file changes nothing", 30, {"/M40"}, "30 mins "},
        {"/T wins over /M", 30, {"/M20", "/T100"}, "100mins "},
        {"/T wins over a drop file with no time", 0, {"/T5"}, "5  mins "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        WriteDoorSys(c.DropMinutes);
        Process p = StartOnCom1(c.Args);
        ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
        EXPECT_TRUE(p.Console().WaitForRow(25, StatusRow(c.Field), StepTimeoutMs));
    }
}

// A caller with no time left is turned away before the monitor starts:
// the line on both screens, exit code 0, and row 25 never drawn.
TEST_P(Session, NoTimeLeftTurnsTheCallerAway) {
    struct Case {
        const char* What;
        int DropMinutes;
        std::vector<std::string> Args;
    };
    const Case cases[] = {
        // An argument, any, keeps the help screen away.
        {"the drop file gives 0 minutes", 0, {"/N1"}},
        {"/M0 without /T", 30, {"/M0"}},
    };
    const std::string message = "You do not have enough time left to enter this door.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        WriteDoorSys(c.DropMinutes);
        Process p = StartOnCom1(c.Args);
        EXPECT_EQ(p.WaitExit(StartTimeoutMs), 0) << p.Dump();
        EXPECT_TRUE(p.Caller().WaitForText(message, 0)) << p.Dump();
        EXPECT_TRUE(p.Console().WaitForText(message, 0)) << p.Dump();
        EXPECT_EQ(p.Console().RowTrimmed(25), "") << p.Dump();
        // Not even for a moment: no part of the bar ever reached the console.
        EXPECT_EQ(p.Console().Log().find("Node #"), std::string::npos);
        EXPECT_EQ(p.Console().Log().find("ALT-C to Chat"), std::string::npos);
    }
}

// The sysop takes the last minute away with ALT-minus while the door waits
// for the caller: the monitor ends the call on both screens.
TEST_P(Session, SysopTimeKeyRunsTheCallerOutOfTime) {
    Process p = StartOnCom1({"/T1"});
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
    ASSERT_TRUE(p.Console().WaitForRow(25, StatusRow("1  mins "), StepTimeoutMs));
    // A terminal sends ALT-minus as ESC and '-'; Wine's console makes it
    // VK_OEM_MINUS with ALT, which the door takes as the PC's code 130.
    ASSERT_TRUE(WaitForRawConsole(p));
    p.TypeConsole("\x1b-");
    EXPECT_TRUE(p.Caller().WaitForText("You ran out of time!", StepTimeoutMs)) << p.Dump();
    EXPECT_TRUE(p.Console().WaitForText("You ran out of time!", StepTimeoutMs)) << p.Dump();
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
}

// A negative /I ends a remote session at the first idle pass of the first
// wait for a key (a whole minute of waiting would make a slow test; the
// limit's arithmetic is the unit tests' business).
TEST_P(Session, InactivityLimitEndsTheCall) {
    Process p = StartOnCom1({"/I-1"});
    const std::string message = "No activity in -1 minutes - quitting!";
    EXPECT_TRUE(p.Caller().WaitForText(message, StartTimeoutMs)) << p.Dump();
    EXPECT_TRUE(p.Console().WaitForText(message, StepTimeoutMs)) << p.Dump();
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    // It came at the introduction's Enter wait, the first wait for a key.
    EXPECT_TRUE(p.Caller().WaitForText("Press <ENTER>", 0)) << p.Dump();
}

// The caller's telnet connection drops while the receive program is
// taking the upload: the call ends as a hang-up, no job is written, and
// the receive program does not outlive the door.
TEST_P(Session, HangUpDuringTheUpload) {
    SocketCaller caller;
    Process p = StartOverSocket({"/N1"}, caller);
    ASSERT_NO_FATAL_FAILURE(ToTheTransfer(p, caller));
    // A tenth of the announced file, then the line goes.
    caller.Send("100\n" + std::string(10, 'x'));
    ASSERT_TRUE(p.WaitUntil(
        "recvfile.exe to be running", [&] { return !WineProcesses("recvfile.exe", work).empty(); }, StepTimeoutMs));
    caller.HangUp();
    EXPECT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", StepTimeoutMs)) << p.Dump();
    // launch.exe ends with the door's exit code.
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    EXPECT_FALSE(fs::exists(fs::path(work) / "job.bat"));
    EXPECT_FALSE(fs::exists(fs::path(work) / "up" / "reply.rep"));
    EXPECT_TRUE(p.WaitUntil(
        "recvfile.exe to end", [&] { return WineProcesses("recvfile.exe", work).empty(); }, StepTimeoutMs));
}

// A receive program that neither ends nor watches the line, and a helper
// it started: the call ends (the caller hangs up), and both must end with
// it, or the node's next caller finds them holding the line.
TEST_P(Session, ReceiverThatHoldsTheLineEndsWithTheCall) {
    fs::copy_file(wine::Tool("holdline"), fs::path(work) / "holdline.exe");
    WriteNodeConfig(wine::WindowsPath(work) + "\\holdline.exe", "%h");
    HoldSession = true;
    SocketCaller caller;
    Process p = StartOverSocket({"/N1"}, caller);
    ASSERT_NO_FATAL_FAILURE(ToTheTransfer(p, caller));
    ASSERT_TRUE(p.WaitUntil(
        "holdline.exe and its helper to be running", [&] { return WineProcesses("holdline.exe", work).size() == 2; },
        StepTimeoutMs));
    caller.HangUp();
    EXPECT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", StepTimeoutMs)) << p.Dump();
    // launch.exe ends with the door's exit code.
    ASSERT_TRUE(p.Console().WaitForText("door ended: 0", StepTimeoutMs)) << p.Dump();
    EXPECT_TRUE(p.WaitUntil(
        "holdline.exe and its helper to end", [&] { return WineProcesses("holdline.exe", work).empty(); },
        StepTimeoutMs));
    for (int pid : WineProcesses("holdline.exe", work)) kill(pid, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Win32, Session, testing::ValuesIn(WindowsDoors()), DoorName);

}  // namespace
