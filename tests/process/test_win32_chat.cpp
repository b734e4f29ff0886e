// The sysop's chat with a caller on COM1, through the Win32 build under
// Wine: ALT-C on the console while the caller types a user name, keys
// from both sides in their colours on both screens, the caller's ESC
// ending it, and the interrupted field written again below the chat with
// the caller's typing going on in it, up to the job that carries it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "process/win32_rig.h"

using namespace harness;
using namespace win32rig;

namespace {

class Chat : public Node {};

constexpr int CallerRed = 12;
constexpr int SysopBlue = 9;

// Rows 1 to 24 of the two screens, cell by cell: the same characters, and
// where a character stands, the same colours. (A blank cell's foreground
// shows nothing, and Wine's console leaves it as it pleases.)
void ExpectScreensAgree(Process& p) {
    Screen& caller = p.Caller();
    Screen& console = p.Console();
    for (int row = 1; row <= 24; ++row) {
        EXPECT_EQ(caller.Row(row), console.Row(row)) << "row " << row << "\n" << p.Dump();
        for (int column = 1; column <= ScreenColumns; ++column) {
            Colours a = caller.CellColours(column, row), b = console.CellColours(column, row);
            EXPECT_EQ(a.PcBg(), b.PcBg()) << "background at column " << column << ", row " << row;
            if (caller.Cell(column, row) != " ") {
                EXPECT_EQ(a.PcFg(), b.PcFg()) << "foreground at column " << column << ", row " << row;
            }
        }
    }
}

TEST_P(Chat, SysopBreaksIntoTheUserNameField) {
    // No stored credentials: the door asks for them.
    fs::remove(fs::path(work) / "up" / "dunvdrp.txt");
    Process p = StartOnCom1({"/N1"});
    Screen& caller = p.Caller();
    Screen& console = p.Console();
    ASSERT_TRUE(caller.WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    ASSERT_TRUE(caller.WaitForText("Please enter your User Name: ", StepTimeoutMs)) << p.Dump();
    p.TypeCaller("Ca");
    // The field starts at column 31 of row 12.
    ASSERT_TRUE(p.WaitUntil(
        "the caller's first keys in the field",
        [&] { return caller.Cursor().Column == 33 && console.Cursor().Column == 33; }, StepTimeoutMs));

    // ALT-C as a terminal sends it: ESC and the letter.
    ASSERT_TRUE(WaitForRawConsole(p));
    p.TypeConsole(
        "\x1b"
        "c");
    const std::string banner = "[You are now in CHAT, ALT-C quits]";
    ASSERT_TRUE(caller.WaitForRow(13, banner, StepTimeoutMs));
    ASSERT_TRUE(console.WaitForRow(13, banner, StepTimeoutMs));
    // Each side waits for the other's keys to show, so the order is fixed.
    p.TypeCaller("hi ");
    ASSERT_TRUE(caller.WaitForRow(14, "hi", StepTimeoutMs));
    p.TypeConsole("yo");
    ASSERT_TRUE(caller.WaitForRow(14, "hi yo", StepTimeoutMs));
    ASSERT_TRUE(console.WaitForRow(14, "hi yo", StepTimeoutMs));
    for (Screen* screen : {&caller, &console}) {
        SCOPED_TRACE(screen == &caller ? "caller's screen" : "console");
        for (int column = 1; column <= 5; ++column) {
            if (column == 3) continue;  // the blank shows no colour
            EXPECT_EQ(screen->CellColours(column, 14).PcFg(), column < 3 ? CallerRed : SysopBlue)
                << "column " << column;
        }
    }

    // The caller's ESC ends it. "yo" was a word in progress, so the
    // farewell starts a line of its own; the field's line follows it.
    p.TypeCaller("\x1b");
    ASSERT_TRUE(caller.WaitForRow(15, "Chat with you later!", StepTimeoutMs));
    ASSERT_TRUE(p.WaitUntil(
        "the field's line below the chat, the cursor after \"Ca\"",
        [&] {
            return caller.Row(16) == caller.Row(12) && caller.Cursor().Column == 33 && caller.Cursor().Row == 16 &&
                   console.Cursor().Column == 33 && console.Cursor().Row == 16;
        },
        StepTimeoutMs));
    ExpectScreensAgree(p);
    // The line came back in its colours: the field's blue background.
    EXPECT_EQ(caller.CellColours(33, 16).PcBg(), 1);
    EXPECT_EQ(console.CellColours(33, 16).PcBg(), 1);

    // Typing goes on in the field, which still holds "Ca".
    p.TypeCaller("rl");
    ASSERT_TRUE(p.WaitUntil(
        "the caller's keys after the chat",
        [&] { return caller.Cursor().Column == 35 && console.Cursor().Column == 35; }, StepTimeoutMs));
    EXPECT_NE(caller.Row(16).find("Please enter your User Name: Carl"), std::string::npos) << p.Dump();
    ExpectScreensAgree(p);
    p.TypeCaller("\r");
    ASSERT_TRUE(caller.WaitForText("Please enter your Password: ", StepTimeoutMs)) << p.Dump();
    p.TypeCaller("pw9\r");
    ASSERT_TRUE(caller.WaitForText("Ready to begin upload?", StepTimeoutMs)) << p.Dump();
    p.TypeCaller("y");
    ASSERT_TRUE(caller.WaitForText("Begin sending file now.", StepTimeoutMs)) << p.Dump();
    p.TypeCaller(Framed("packet"));
    ASSERT_TRUE(caller.WaitForText("Recieved file: reply.rep.", StepTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    EXPECT_EQ(ReadAll(fs::path(work) / "job.bat"), "@\r\n@max.exe -l3 \"-jCarl;y;pw9\"\r\n");
}

INSTANTIATE_TEST_SUITE_P(Win32, Chat, testing::ValuesIn(WindowsDoors()), DoorName);

}  // namespace
