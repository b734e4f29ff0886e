/*
 * Checks what the caller receives and what the local console shows when the door prints text,
 * changes colour, moves the cursor or clears the screen. Each test starts from a remote ANSI
 * session, makes its calls and reads the line with FakeLineOut, which also brings out what is
 * still buffered; FakeLineClear starts a new stretch of bytes between steps. Expectations part on
 * Build::Dos, because the two builds read pipe codes by different rules.
 */
#include <gtest/gtest.h>

#include "buildinfo.h"
#include "fakes/fakes.h"
#include "port/console.h"
#include "record/session.h"
#include "terminal/output.h"

namespace {

class Output : public ::testing::Test {
protected:
    // ResetDoor has to come first: it puts the session back to local, which would undo the remote
    // settings below. The table tests also call this by hand, so that no bytes or colours carry
    // over from one case to the next.
    void SetUp() override {
        ResetDoor();
        Session.Local = false;
        Session.Ansi = true;
        // The window ends at row 24, which keeps row 25, the status bar's row, out of the text
        // area.
        ConsoleSetWindow(1, 1, 80, 24);
    }
};

struct SayCase {
    const char* text;
    const char* port;  // bytes the caller receives
};

}  // namespace

TEST_F(Output, PipeCodeGrammar) {
    if (Build::Dos) GTEST_SKIP() << "the DOS build has its own grammar";
    // A code is a pipe and two characters that read as a number from 0 to 31: up to 15 sets the
    // foreground, from 16 the background, so 17 gives background 1. Blank, sign and $ for hex may
    // lead the digit ($F is 15), but "7 " is no number and is printed. In "||07x" the first pipe
    // is printed and reading resumes at the second. The 0E 0F pair after a pipe turns codes off,
    // and 0F 0E turns them on again.
    const SayCase cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"|07Hi", "\x1b[0;37mHi"},
        {"Hi|07", "Hi\x1b[0;37m"},
        {"|00", "\x1b[40m\x1b[0;37m"},
        {"|32x", "|32x"},
        {"|99", "|99"},
        {"|-1", "|-1"},
        {"|ab", "|ab"},
        {"||07x", "|\x1b[0;37mx"},
        {"| 7x", "\x1b[0;37mx"},
        {"|+7x", "\x1b[0;37mx"},
        {"|$7x", "\x1b[0;37mx"},
        {"|$Fx", "\x1b[1;37mx"},
        {"|-0x", "\x1b[40m\x1b[0;37mx"},
        {"|7 x", "|7 x"},
        {"a|", "a|"},
        {"a|0", "a|0"},
        {"one|crtwo", "one\r\ntwo"},
        {"one|CRtwo", "one|CRtwo"},
        {"|\x0e\x0f|07|cr|\x0f\x0e|07", "|07|cr\x1b[0;37m"},
        {"a|\x0e\x0f" "b", "ab"},
        {"|15x|17y", "\x1b[1;37mx\x1b[44my"},
    };
    for (const auto& c : cases) {
        SetUp();
        Say(c.text);
        EXPECT_EQ(FakeLineOut(), c.port) << "Say(\"" << c.text << "\")";
    }
}

// Text pieces and colour sequences wait in the transmit buffer and reach
// the line as one block when the door next waits, whichever grammar cut
// them (the DOS build sends every character as a piece of its own).
TEST_F(Output, PiecesReachTheLineAsOneBlock) {
    Say("Hello there, |12caller|cr");
    SetColours(14, 1);
    GotoXY(3, 4);
    ClearScreen();
    // This has to be checked before FakeLineOut is called, since that call makes the waiting block
    // go out.
    EXPECT_TRUE(FakePortWrites.empty()) << "nothing sent before the door waits";
    const std::string& line = FakeLineOut();
    EXPECT_EQ(FakePortWrites, (std::vector<size_t>{line.size()}));
    EXPECT_EQ(line.substr(0, 13), "Hello there, ");
    EXPECT_EQ(line.substr(line.size() - 7), "\x1b[2J\x1b[H");
}

TEST_F(Output, DosGrammar) {
    if (!Build::Dos) GTEST_SKIP();
    // Here a number outside the range is swallowed, 00 sends nothing, the line end is upper-case
    // CR, and a single digit at the end of the text still counts.
    const SayCase cases[] = {
        {"ab", "ab"},
        {"|07x", "\x1b[0;37mx"},
        {"|00x", "x"},
        {"|24x", "x"},
        {"|-1x", "x"},
        {"|17x", "\x1b[44mx"},
        {"a|CRb", "a\r\nb"},
        {"a|crb", "a|crb"},
        {"x|7", "x\x1b[0;37m"},
        {"x|0", "x"},
        {"|\x0e\x0f|07", "|\x0e\x0f\x1b[0;37m"},
    };
    for (const auto& c : cases) {
        SetUp();
        Say(c.text);
        EXPECT_EQ(FakeLineOut(), c.port) << "Say(\"" << c.text << "\")";
    }
}

TEST_F(Output, ForegroundSequencesFollowTheBackground) {
    struct Step { uint8_t code; const char* sent; };
    SetForeground(12);
    SetBackground(0);
    FakeLineClear();
    // Dark colours start with 0, which resets the background too, so |04 has to repeat 44. Bright
    // ones start with 1, which leaves the background alone, so |12 sends just 1;31.
    Say("|17");
    EXPECT_EQ(FakeLineOut(), "\x1b[44m");
    FakeLineClear();
    Say("|04");
    EXPECT_EQ(FakeLineOut(), "\x1b[0;31;44m");
    FakeLineClear();
    Say("|12");
    EXPECT_EQ(FakeLineOut(), "\x1b[1;31m");
    EXPECT_EQ(CurrentForeground, 12);
    EXPECT_EQ(CurrentBackground, 1);
    EXPECT_EQ(ConsoleAttribute(), 12 + 16 * 1);
}

TEST_F(Output, EveryColourHasItsSequence) {
    const char* fore[16] = {"0;30", "0;34", "0;32", "0;36", "0;31", "0;35", "0;33", "0;37",
                            "1;30", "1;34", "1;32", "1;36", "1;31", "1;35", "1;33", "1;37"};
    const char* back[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};
    // The foreground loop runs first, while the background is black; after the other loop the dark
    // colours would carry a background part as well.
    for (uint8_t c = 0; c < 16; ++c) {
        FakeLineClear();
        SetForeground(c);
        EXPECT_EQ(FakeLineOut(), std::string("\x1b[") + fore[c] + "m");
    }
    for (uint8_t c = 0; c < 8; ++c) {
        FakeLineClear();
        SetBackground(c);
        EXPECT_EQ(FakeLineOut(), std::string("\x1b[") + back[c] + "m");
    }
}

// Backgrounds 8-15 have no sequence of their own: the caller gets the low
// three bits' background, and only ever complete sequences.
TEST_F(Output, BrightBackgroundsSendCompleteSequences) {
    if (Build::Dos) GTEST_SKIP() << "the DOS build has no codes above 23";
    // 25 - 16 is 9, whose low three bits are 1, hence 44 for the caller, while the console keeps
    // the full 9.
    Say("|25");  // background 9
    EXPECT_EQ(FakeLineOut(), "\x1b[44m");
    EXPECT_EQ(CurrentBackground, 9);
    EXPECT_EQ(ConsoleAttribute() >> 4, 9);
    FakeLineClear();
    Say("|04");
    EXPECT_EQ(FakeLineOut(), "\x1b[0;31;44m");
    FakeLineClear();
    Say("|24|04");  // background 8: black on the caller's side
    EXPECT_EQ(FakeLineOut(), "\x1b[40m\x1b[0;31m");
}

TEST_F(Output, GotoXYLimits) {
    // The sequence carries row before column. Row 30 is cut to 24 except in the DOS build, which
    // sends it unchanged.
    GotoXY(2, 30);
    GotoXY(80, 1);
    if (Build::Dos) {
        EXPECT_EQ(FakeLineOut(), "\x1b[30;2H\x1b[1;80H");
    } else {
        EXPECT_EQ(FakeLineOut(), "\x1b[24;2H\x1b[1;80H");
    }
    EXPECT_EQ(ConsoleColumn(), 80);
    EXPECT_EQ(ConsoleRow(), 1);
}

TEST_F(Output, ClearScreenWithAndWithoutAnsi) {
    Say("junk");
    ClearScreen();
    EXPECT_EQ(FakeLineOut(), "junk\x1b[2J\x1b[H");
    EXPECT_EQ(FakeRowText(1), std::string(80, ' '));
    EXPECT_EQ(ConsoleColumn(), 1);

    // A fresh start empties the line and the screen. Without ANSI a clear is just a line end, and
    // the old text stays on the console.
    SetUp();
    Session.Ansi = false;
    Say("junk");
    ClearScreen();
    EXPECT_EQ(FakeLineOut(), "junk\r\n");
    EXPECT_EQ(FakeRowText(1).substr(0, 4), "junk");
}

TEST_F(Output, WithoutAnsiColoursStayLocal) {
    Session.Ansi = false;
    SetForeground(12);
    EXPECT_EQ(FakeLineOut(), "");
    if (Build::Dos) {
        EXPECT_EQ(CurrentForeground, 7) << "the DOS build does nothing at all without ANSI";
    } else {
        EXPECT_EQ(CurrentForeground, 12);
        EXPECT_EQ(ConsoleAttribute() & 15, 12);
    }
}

TEST_F(Output, LocalModeReachesOnlyTheConsole) {
    Session.Local = true;
    SayLn("|14Hello");
    EXPECT_EQ(FakeLineOut(), "");
    EXPECT_EQ(FakeRowText(1).substr(0, 5), "Hello");
    EXPECT_EQ(FakeAttr(1, 1), 14);
    EXPECT_EQ(ConsoleRow(), 2);
}
