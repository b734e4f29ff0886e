// The local mirror read as a terminal: bytes fed in, cells and cursor of
// the memory screen out. The door's window is rows 1-24 with the status
// bar's row 25 below it, as OpenSession leaves it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buildinfo.h"
#include "fakes/fakes.h"
#include "port/console.h"
#include "port/mirror.h"
#include "record/session.h"
#include "terminal/output.h"

namespace {

// FakeRowText gives a full 80-column row, so an erased row must equal 80 blanks and not an empty
// string.
const std::string Blank80(80, ' ');
// An array and not a pointer, because sizeof StatusText - 1 serves as the text's length, 14.
const char StatusText[] = "status bar row";

// Each test feeds bytes through LocalMirror and then reads the fake screen, cursor and window. The
// interpreter keeps state between calls (an open sequence, colours, a saved cursor, the window),
// so tests that loop over cases call SetUp again for each one.
class MirrorScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDoor();
        // Must follow ResetDoor. Row 25 lies outside this window, which is why clearing or
        // scrolling the window should not touch it.
        ConsoleSetWindow(1, 1, 80, 24);
    }

    // The length is passed explicitly so that a NUL inside the bytes reaches the mirror and does
    // not end the text early.
    static void Feed(const std::string& bytes) { LocalMirror(Text(bytes.data(), static_cast<int>(bytes.size()))); }

    // "row 01".."row 24" down the window, and the status bar on row 25.
    static void FillScreen() {
        // Every row is placed with ConsoleGotoXY and no line break is written, so filling row 24
        // scrolls nothing.
        for (int row = 1; row <= 24; ++row) {
            ConsoleGotoXY(1, row);
            std::string label = "row " + std::string(row < 10 ? "0" : "") + std::to_string(row);
            ConsoleWrite(label.data(), static_cast<int>(label.size()));
        }
        // Takes screen coordinates and its own attribute, so it can write row 25, which the window
        // shuts out.
        ScreenWriteText(1, 25, StatusText, sizeof StatusText - 1, 0x5E);
    }

    // The whole row as FillScreen leaves it: the six-character label and 74 blanks. Label(2) found
    // on row 1 therefore means the text moved up one row.
    static std::string Label(int row) {
        std::string label = "row " + std::string(row < 10 ? "0" : "") + std::to_string(row);
        return label + std::string(80 - label.size(), ' ');
    }

    // These are screen positions, not window positions. With a window that starts on row 2, window
    // row 10 is expected here as 11.
    static void ExpectCursor(int column, int row) {
        EXPECT_EQ(FakeCursorColumn, column);
        EXPECT_EQ(FakeCursorRow, row);
    }

    // Compares only the 14 characters of the text, not the colours or the rest of row 25.
    static void ExpectStatusBarKept() { EXPECT_EQ(FakeRowText(25).substr(0, sizeof StatusText - 1), StatusText); }
};

// ---- cursor placement: the full interpreter clamps into the window, the
// DOS build leaves the cursor where it is for a target outside it.

struct MoveCase {
    const char* bytes;
    int fromColumn, fromRow;
    int column, row;        // where the cursor ends up
    int dosColumn, dosRow;  // the same in the DOS build
};

// Outside DOS the clamp has limits. Row 25 lands on 24, but row 26 or column 81 leaves the cursor
// at 7,12. Going left from column 7, 10 stops at column 1 while 90 does nothing; up, down and
// right stop at the edge however large the count. A count of 0 moves by one, and a zero or empty
// row homes the cursor and drops the column, where DOS keeps column 5.
TEST_F(MirrorScreen, CursorMoves) {
    // Literals such as "\x1b" "A" are split because A to F and digits are hex digits and would
    // otherwise be read as part of the \x escape.
    const MoveCase cases[] = {
        {"\x1b[10;5H", 7, 12, 5, 10, 5, 10},
        {"\x1b[10;5f", 7, 12, 5, 10, 5, 10},
        {"\x1b[0;5H", 7, 12, 1, 1, 5, 1},
        {"\x1b[;5H", 7, 12, 1, 1, 5, 1},
        {"\x1b[10;0H", 7, 12, 1, 10, 1, 10},
        {"\x1b[10H", 7, 12, 1, 10, 1, 10},
        {"\x1b[H", 7, 12, 1, 1, 1, 1},
        {"\x1b[10;81H", 7, 12, 7, 12, 7, 12},
        {"\x1b[26;5H", 7, 12, 7, 12, 7, 12},
        {"\x1b[25;5H", 7, 12, 5, 24, 7, 12},
        {"\x1b[5A", 7, 3, 7, 1, 7, 3},
        {"\x1b[2A", 7, 3, 7, 1, 7, 1},
        {"\x1b[A", 7, 3, 7, 2, 7, 2},
        {"\x1b[0A", 7, 3, 7, 2, 7, 2},
        {"\x1b[3B", 7, 12, 7, 15, 7, 15},
        {"\x1b[30B", 7, 12, 7, 24, 7, 12},
        {"\x1b[200C", 7, 12, 80, 12, 7, 12},
        {"\x1b[3C", 7, 12, 10, 12, 10, 12},
        {"\x1b[90D", 7, 12, 7, 12, 7, 12},
        {"\x1b[10D", 7, 12, 1, 12, 7, 12},
        {"\x1b[6D", 7, 12, 1, 12, 1, 12},
        // Counts as large as a 32-bit number goes.
        {"\x1b[2147483647C", 7, 12, 80, 12, 7, 12},
        {"\x1b[2147483647B", 7, 12, 7, 24, 7, 12},
        {"\x1b[2147483647A", 7, 12, 7, 1, 7, 12},
        {"\x1b[2147483647D", 7, 12, 7, 12, 7, 12},
        {"\x1b" "A", 7, 1, 7, 1, 7, 1},
        {"\x1b" "B", 7, 24, 7, 24, 7, 24},
        {"\x1b" "C", 80, 12, 80, 12, 80, 12},
        {"\x1b" "A", 7, 12, 7, 11, 7, 11},
        {"\x1bH", 7, 12, 1, 1, 1, 1},
        {"\x1b[s\x1b[1;1H\x1b[u", 7, 12, 7, 12, 7, 12},
        {"\x1b" "7\x1b[20;60H\x1b" "8", 7, 12, 7, 12, 7, 12},
        // A private mode and a status request move nothing.
        {"\x1b[?25h", 7, 12, 7, 12, 7, 12},
        {"\x1b[?25l", 7, 12, 7, 12, 7, 12},
    };
    for (const MoveCase& c : cases) {
        // PrintToString writes control bytes as escapes, so a failing case can be read in the log
        // and does not act on the terminal showing it.
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        SetUp();
        ConsoleGotoXY(c.fromColumn, c.fromRow);
        Feed(c.bytes);
        if (Build::Dos)
            ExpectCursor(c.dosColumn, c.dosRow);
        else
            ExpectCursor(c.column, c.row);
    }
}

TEST_F(MirrorScreen, PrivateModesAndStatusRequestsLeaveScreenAndCallerAlone) {
    if (Build::Dos) GTEST_SKIP() << "the DOS build answers \"n\" and collects \"h\"";
    // A remote ANSI session is the one in which an answer to "6n" would go out on the line, so the
    // empty FakeLineOut below has something to prove.
    Session.Local = false;
    Session.Ansi = true;
    FillScreen();
    for (const char* s : {"\x1b[?25h", "\x1b[?7h", "\x1b[6n", "\x1b[5n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(s)));
        ConsoleGotoXY(7, 12);
        Feed(s);
        ExpectCursor(7, 12);
        for (int row = 1; row <= 24; ++row) EXPECT_EQ(FakeRowText(row), Label(row)) << "row " << row;
        EXPECT_EQ(FakeLineOut(), "");
    }
}

// ---- erase in display

TEST_F(MirrorScreen, EraseAllClearsWindowAndHomes) {
    FillScreen();
    ConsoleGotoXY(5, 10);
    Feed("\x1b[2J");
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(FakeRowText(row), Blank80) << "row " << row;
    ExpectStatusBarKept();
    ExpectCursor(1, 1);
}

TEST_F(MirrorScreen, EraseBelowKeepsCursorAndLeavesGreyOnBlack) {
    if (Build::Dos) GTEST_SKIP() << "the DOS build clears from the next row, below";
    FillScreen();
    // Bright yellow on blue, attribute 0x1E, so that the grey on black expected after the erase
    // cannot be the colour that was there before.
    Feed("\x1b[1;33;44m");
    ConsoleGotoXY(5, 10);
    Feed("\x1b[J");
    for (int row = 1; row <= 9; ++row) EXPECT_EQ(FakeRowText(row), Label(row)) << "row " << row;
    // Row 10 goes blank as a whole, including columns 1 to 4 to the left of the cursor: the erase
    // works on entire rows.
    for (int row = 10; row <= 24; ++row) EXPECT_EQ(FakeRowText(row), Blank80) << "row " << row;
    EXPECT_EQ(FakeAttr(1, 24), 0x07);
    ExpectStatusBarKept();
    ExpectCursor(5, 10);
    EXPECT_EQ(ConsoleAttribute(), 0x07);
    // The erase has to leave the window at rows 1-24. A changed window would shift every later
    // cursor position and scroll.
    EXPECT_EQ(ConsoleWindowTop(), 1);
    EXPECT_EQ(ConsoleWindowBottom(), 24);
}

TEST_F(MirrorScreen, EraseAboveSetsOnlyTheBackground) {
    if (Build::Dos) GTEST_SKIP() << "the DOS build's window differs, below";
    FillScreen();
    Feed("\x1b[1;33;44m");
    ConsoleGotoXY(5, 10);
    Feed("\x1b[1J");
    // The cursor's row is erased whole here too, including the columns to the right of column 5.
    for (int row = 1; row <= 10; ++row) EXPECT_EQ(FakeRowText(row), Blank80) << "row " << row;
    for (int row = 11; row <= 24; ++row) EXPECT_EQ(FakeRowText(row), Label(row)) << "row " << row;
    EXPECT_EQ(FakeAttr(1, 1), 0x0E);  // yellow kept, background black
    ExpectCursor(5, 10);
    EXPECT_EQ(ConsoleWindowTop(), 1);
    EXPECT_EQ(ConsoleWindowBottom(), 24);
}

TEST_F(MirrorScreen, EraseWithOtherValueDoesNothing) {
    FillScreen();
    ConsoleGotoXY(5, 10);
    Feed("\x1b[3J");
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(FakeRowText(row), Label(row)) << "row " << row;
    ExpectCursor(5, 10);
}

// After either erase the window stays at rows 2-25. The erase below therefore takes the status bar
// with it, while the erase above spares row 1.
TEST_F(MirrorScreen, DosEraseWorksOnRowsTwoToTwentyFive) {
    if (!Build::Dos) GTEST_SKIP() << "the DOS build's own erase";
    FillScreen();
    ConsoleGotoXY(5, 10);
    Feed("\x1b[J");
    for (int row = 1; row <= 10; ++row) EXPECT_EQ(FakeRowText(row), Label(row)) << "row " << row;
    for (int row = 11; row <= 25; ++row) EXPECT_EQ(FakeRowText(row), Blank80) << "row " << row;
    EXPECT_EQ(ConsoleWindowTop(), 2);
    EXPECT_EQ(ConsoleWindowBottom(), 25);
    // The cursor keeps its window position, one screen row lower.
    ExpectCursor(5, 11);

    // Puts the window back to rows 1-24; the first erase left it at 2-25, and FillScreen positions
    // by window rows.
    SetUp();
    FillScreen();
    ConsoleGotoXY(5, 10);
    Feed("\x1b[1J");
    EXPECT_EQ(FakeRowText(1), Label(1));
    for (int row = 2; row <= 10; ++row) EXPECT_EQ(FakeRowText(row), Blank80) << "row " << row;
    for (int row = 11; row <= 24; ++row) EXPECT_EQ(FakeRowText(row), Label(row)) << "row " << row;
    ExpectStatusBarKept();
    EXPECT_EQ(ConsoleWindowTop(), 2);
    ExpectCursor(5, 11);
}

// ---- scrolling region

TEST_F(MirrorScreen, ScrollingRegionNarrowsTheWindow) {
    struct RegionCase {
        const char* bytes;
        int top, bottom;        // the window afterwards (screen rows)
        int dosTop, dosBottom;  // the same in the DOS build
    };
    // DOS adds one to both bounds, so 5;20 becomes 6-21 and 3;24 becomes 4-25. Elsewhere a bottom
    // past the window is cut to 24, and a missing bottom, a zero top or an inverted pair leaves
    // the full 1-24.
    const RegionCase cases[] = {
        {"\x1b[5;20r", 5, 20, 6, 21},
        {"\x1b[5;30r", 5, 24, 1, 24},  // DOS: bottom 31 refused, window kept
        {"\x1b[3;24r", 3, 24, 4, 25},
        {"\x1b[20r", 1, 24, 1, 21},     // no ";": top 0
        {"\x1b[20;5r", 1, 24, 1, 24},   // inverted: refused
        {"\x1b[0;10r", 1, 24, 1, 11},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        // Without a fresh window, a refused region would show the bounds of the case before it.
        SetUp();
        Feed(c.bytes);
        EXPECT_EQ(ConsoleWindowTop(), Build::Dos ? c.dosTop : c.top);
        EXPECT_EQ(ConsoleWindowBottom(), Build::Dos ? c.dosBottom : c.bottom);
        EXPECT_EQ(ConsoleWindowLeft(), 1);
        EXPECT_EQ(ConsoleWindowRight(), 80);
    }
}

TEST_F(MirrorScreen, TextInsideARegionScrollsOnlyTheRegion) {
    if (Build::Dos) GTEST_SKIP() << "the DOS region is one row lower";
    FillScreen();
    // Cursor rows count from the region's top, so 6;1 is screen row 5 + 6 - 1 = 10, the region's
    // last. The line feed there scrolls rows 5-10 only: "row 06" moves to row 5 and "new" lands on
    // row 10.
    Feed("\x1b[5;10r\x1b[6;1H\r\nnew");
    EXPECT_EQ(FakeRowText(4), Label(4));
    EXPECT_EQ(FakeRowText(5), Label(6));
    EXPECT_EQ(FakeRowText(10), "new" + std::string(77, ' '));
    EXPECT_EQ(FakeRowText(11), Label(11));
}

// ---- colours

struct SgrStep {
    const char* bytes;
    // Console colour numbers, not SGR ones: SGR 31 is 4, SGR 34 is 1, and bold adds 8 to the
    // foreground.
    uint8_t foreground, background;
};

// The steps run on one mirror with no reset between them, so each expected pair depends on the
// steps before it and their order matters.
void RunSgrSteps(const std::vector<SgrStep>& steps) {
    for (const SgrStep& s : steps) {
        SCOPED_TRACE(testing::PrintToString(std::string(s.bytes)));
        uint8_t callerFg = CurrentForeground, callerBg = CurrentBackground;
        LocalMirror(Text(s.bytes));
        // The attribute byte holds the foreground in the low four bits and the background above
        // it: 14 on 1 is 14 + 16 = 0x1E.
        EXPECT_EQ(ConsoleAttribute(), s.foreground + 16 * s.background);
        if (Build::Dos) {
            // The DOS build keeps the caller's colour pair to its own output.
            EXPECT_EQ(CurrentForeground, callerFg);
            EXPECT_EQ(CurrentBackground, callerBg);
        } else {
            EXPECT_EQ(CurrentForeground, s.foreground);
            EXPECT_EQ(CurrentBackground, s.background);
        }
    }
}

// Bold outlives its sequence: after "1m" a later "31m" gives 4 + 8 = 12. "2m" alone changes
// nothing visible, but "2;32m" gives plain 2. "4m" sets foreground 1 and "5m" has no effect. An
// empty value counts as 0, so ";34m" resets first and gives 1 on 0.
TEST_F(MirrorScreen, SgrBoldStaysInTheColourUntilANewOne) {
    RunSgrSteps({
        {"\x1b[1;33;44m", 14, 1},
        {"\x1b[2m", 14, 1},
        {"\x1b[2;32m", 2, 1},
        {"\x1b[m", 7, 0},
        {"\x1b[1m", 15, 0},
        {"\x1b[31m", 12, 0},
        {"\x1b[0m", 7, 0},
        {"\x1b[4m", 1, 0},
        {"\x1b[1;4m", 1, 0},
        {"\x1b[0;5m", 7, 0},
        {"\x1b[1;7m", 15, 7},
        {"\x1b[0;37;40m", 7, 0},
        {"\x1b[36;41m", 3, 4},
        {"\x1b[;34m", 1, 0},
    });
}

// From 7 on 0 the colours become 0 on 7. In the steps above, "1;7m" keeps the bright foreground
// and gives 15 on 7.
TEST_F(MirrorScreen, SgrReverseAfterResetIsBlackOnWhite) { RunSgrSteps({{"\x1b[7m", 0, 7}}); }

// Values act from left to right, and the last colour wins: "44;41" ends on background 4. In the
// third list the 2 cancels the 1 before it, so 36 gives plain 3.
TEST_F(MirrorScreen, SgrPastFourValuesAppliesThemAll) {
    RunSgrSteps({
        {"\x1b[0;1;5;33;44m", 14, 1},
        {"\x1b[0;1;33;44;41m", 14, 4},
        {"\x1b[0;1;2;4;5;6;36;45m", 3, 5},
    });
}

TEST_F(MirrorScreen, LongSgrListLeavesTheSavedCursorAlone) {
    ConsoleGotoXY(7, 12);
    // Twelve values in one list. The second 1 turns bold on again and 22 does not cancel it, so 33
    // gives 14. ESC [u puts back the position only; the attribute stays as the list left it.
    Feed("\x1b[s\x1b[0;1;2;4;5;6;7;36;45;1;22;33m\x1b[1;1H\x1b[u");
    ExpectCursor(7, 12);
    EXPECT_EQ(ConsoleAttribute(), 14 + 16 * 5);
}

TEST_F(MirrorScreen, OverlongSequenceIsCutAndStillEnds) {
    // The first two calls send 2 + 253 and then 200 bytes of a single sequence. The closing "1"
    // falls past the cut, so "m" sees only zeros and resets to 0x07; had it counted, X would be
    // bold, 0x0F. None of the digits may be drawn.
    Feed("\x1b[" + std::string(253, '0'));
    Feed(std::string(200, '0'));
    Feed("1mX");
    EXPECT_EQ(FakeRowText(1).substr(0, 2), "X ");
    EXPECT_EQ(FakeAttr(1, 1), 0x07);
}

TEST_F(MirrorScreen, TextIsDrawnInTheSgrColours) {
    uint8_t start = ConsoleAttribute();  // the DOS door starts in white
    Feed("a\x1b[1;31;44mb\x1b[0mc");
    EXPECT_EQ(FakeRowText(1).substr(0, 3), "abc");
    EXPECT_EQ(FakeAttr(1, 1), start);
    // Bold red is 4 + 8 = 12 and blue is 1, so 12 + 16 = 0x1C.
    EXPECT_EQ(FakeAttr(2, 1), 0x1C);
    EXPECT_EQ(FakeAttr(3, 1), 0x07);
}

TEST_F(MirrorScreen, SavedCursorRestoresTheAttributeButNotTheSgrColours) {
    Feed("\x1b[31m");
    ConsoleGotoXY(7, 12);
    // ESC 7 saves position and attribute while red is set. Green is set after that, yet x is drawn
    // in red at 7,12.
    Feed("\x1b" "7\x1b[1;1H\x1b[32m\x1b" "8x");
    // FakeCells counts rows and columns from 0, so [11][6] is row 12, column 7.
    EXPECT_EQ(FakeCells[11][6].Char, 'x');
    EXPECT_EQ(FakeAttr(7, 12), 0x04);
    // SGR builds on its own colours, not on what ESC 8 put back.
    Feed("\x1b[1m");
    // Green 2 + 8 = 0x0A. Had ESC 8 also restored the SGR colours, this would be bright red, 0x0C.
    EXPECT_EQ(ConsoleAttribute(), 0x0A);
}

TEST_F(MirrorScreen, SequenceSplitAcrossCallsStillActs) {
    // The same bytes cut at different points, down to one byte per call. The mirror has to
    // remember how far a sequence has come when a call ends.
    const std::vector<std::vector<std::string>> splits = {
        {"\x1b[3", "1mX"},
        {"\x1b", "[31mX"},
        {"\x1b[", "31mX"},
        {"\x1b[31", "mX"},
        {"\x1b", "[", "3", "1", "m", "X"},
    };
    for (const auto& pieces : splits) {
        SCOPED_TRACE(testing::PrintToString(pieces));
        SetUp();
        for (const std::string& p : pieces) Feed(p);
        EXPECT_EQ(FakeRowText(1).substr(0, 2), "X ");
        EXPECT_EQ(FakeAttr(1, 1), 0x04);
        if (!Build::Dos) {
            EXPECT_EQ(CurrentForeground, 4);
        }
    }
}

TEST_F(MirrorScreen, TextBeforeAnOpenSequenceIsOnScreenAtOnce) {
    Feed("AB\x1b[3");
    EXPECT_EQ(FakeRowText(1).substr(0, 3), "AB ");
    // Column 3 follows "AB": the pending "[3" takes no room on the screen.
    ExpectCursor(3, 1);
}

// ---- control characters

TEST_F(MirrorScreen, TabMovesToTheNextStopWithoutDrawing) {
    if (Build::Dos) GTEST_SKIP() << "the DOS build draws blanks, below";
    struct TabCase { int from, to; };
    // Stops are at 9, 17 and so on up to 73. From 73 the next would be 81, so the cursor stops at
    // column 80, and at 80 it stays.
    const TabCase cases[] = {{1, 9}, {8, 9}, {9, 17}, {72, 73}, {73, 80}, {75, 80}, {79, 80}, {80, 80}};
    for (const TabCase& c : cases) {
        SCOPED_TRACE(c.from);
        SetUp();
        FillScreen();
        ConsoleGotoXY(c.from, 3);
        Feed("\t");
        ExpectCursor(c.to, 3);
        EXPECT_EQ(FakeRowText(3), Label(3));
    }
}

TEST_F(MirrorScreen, DosTabDrawsBlanksToAColumnOfEight) {
    if (!Build::Dos) GTEST_SKIP() << "the DOS build's own TAB";
    struct TabCase { int from, to; };
    // The DOS stops are the multiples of 8 themselves. From column 1 blanks fill columns 1 to 7
    // and the cursor rests on 8; from 8 it goes on to 16.
    const TabCase cases[] = {{1, 8}, {7, 8}, {8, 16}, {9, 16}, {79, 80}};
    for (const TabCase& c : cases) {
        SCOPED_TRACE(c.from);
        SetUp();
        // A row full of x makes the drawn blanks visible; on an empty row they could not be told
        // from a plain cursor move.
        Feed(std::string(80, 'x'));  // row 1 full, cursor wraps to row 2
        ConsoleGotoXY(c.from, 1);
        Feed("\t");
        ExpectCursor(c.to, 1);
        std::string expected(80, 'x');
        for (int column = c.from; column < c.to; ++column) expected[column - 1] = ' ';
        EXPECT_EQ(FakeRowText(1), expected);
    }
}

TEST_F(MirrorScreen, LineDrawingLettersBetweenShiftOutAndShiftIn) {
    // Shift out (0x0E) turns letters into box characters until shift in (0x0F), so the second "lq"
    // stays text. DOS has no such mode and draws both control bytes as cells, which makes eight
    // characters.
    Feed("\x0elqqk\x0f" "lq");
    std::string row = FakeRowText(1);
    if (Build::Dos) {
        EXPECT_EQ(row.substr(0, 8), "\x0elqqk\x0flq");
        return;
    }
    EXPECT_EQ(row.substr(0, 6), "\xda\xc4\xc4\xbflq");

    SetUp();
    // The twelve characters from j to ~ each have a box character; a, Z and 1 have none and pass
    // through unchanged.
    Feed("\x0ejklmnqtuvwx~aZ1\x0f");
    EXPECT_EQ(FakeRowText(1).substr(0, 16), "\xd9\xbf\xda\xc0\xc5\xc4\xc3\xb4\xc1\xc2\xb3\xfe" "aZ1 ");
}

TEST_F(MirrorScreen, BellAndNulAreDroppedOrDrawn) {
    // The length 5 keeps the NUL and the C after it, and the split literal keeps B out of the hex
    // escape.
    Feed(std::string("A\x07" "B\0C", 5));
    if (Build::Dos) {
        EXPECT_EQ(FakeBeeps, 1);
        EXPECT_EQ(FakeRowText(1).substr(0, 4), std::string("AB\0C", 4));
    } else {
        EXPECT_EQ(FakeBeeps, 0);
        EXPECT_EQ(FakeRowText(1).substr(0, 4), "ABC ");
    }
}

TEST_F(MirrorScreen, CrLfOnTheLastRowScrollsTheWindowOnly) {
    FillScreen();
    ConsoleGotoXY(5, 24);
    Feed("\r\nX");
    // Everything moves up one row: row 1 shows "row 02", row 23 shows "row 24", and "row 01" is
    // gone.
    for (int row = 1; row <= 22; ++row) EXPECT_EQ(FakeRowText(row), Label(row + 1)) << "row " << row;
    EXPECT_EQ(FakeRowText(23), Label(24));
    EXPECT_EQ(FakeRowText(24), "X" + std::string(79, ' '));
    ExpectStatusBarKept();
    ExpectCursor(2, 24);
}

TEST_F(MirrorScreen, FormFeedClearsTheWindow) {
    FillScreen();
    ConsoleGotoXY(5, 10);
    // "ab" is drawn on row 10 and then wiped by the form feed, which also homes the cursor, so
    // "cd" starts at 1,1.
    Feed("ab\x0c" "cd");
    for (int row = 2; row <= 24; ++row) EXPECT_EQ(FakeRowText(row), Blank80) << "row " << row;
    EXPECT_EQ(FakeRowText(1), "cd" + std::string(78, ' '));
    ExpectStatusBarKept();
}

// ---- escapes the mirror swallows or reads its own way

TEST_F(MirrorScreen, SwallowedAndDroppedSequences) {
    struct SwallowCase {
        const char* bytes;
        const char* row1;     // start of row 1 afterwards
        const char* dosRow1;  // the same in the DOS build
    };
    // After ESC ( or ESC ) one more byte is swallowed, but DOS draws that byte. An ESC inside an
    // open sequence drops it and starts a new one. The blank at the end of most expected strings
    // checks that nothing more was drawn.
    const SwallowCase cases[] = {
        {"A\x1b(BZ", "AZ ", "ABZ "},
        {"A\x1b)0Z", "AZ ", "A0Z "},
        {"A\x1bZq", "Aq ", "Aq "},
        {"A\x1b[1;2GZ", "AZ ", nullptr},  // DOS: "G" is collected
        {"A\x1b[31=mZ", "AmZ", nullptr},  // "=" throws the sequence away
        {"A\x1b[3\x1b[0mZ", "AZ ", nullptr},
        {"A\x1b[?7hZ", "AZ ", nullptr},
    };
    for (const SwallowCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        // A null dosRow1 marks a case that is not checked in DOS. The skip must come before
        // expected is built, since a std::string cannot be made from a null pointer.
        if (Build::Dos && !c.dosRow1) continue;
        SetUp();
        Feed(c.bytes);
        std::string expected = Build::Dos ? c.dosRow1 : c.row1;
        EXPECT_EQ(FakeRowText(1).substr(0, expected.size()), expected);
    }
}

TEST_F(MirrorScreen, EscapeScrollsTheWindow) {
    if (Build::Dos) GTEST_SKIP() << "the DOS build ignores ESC D and ESC M";
    FillScreen();
    ConsoleGotoXY(7, 12);
    // Scrolls the whole window up although the cursor is on row 12, not on the last row, and
    // leaves the cursor in place. The new bottom row has attribute 0x00.
    Feed("\x1b" "D");
    EXPECT_EQ(FakeRowText(1), Label(2));
    EXPECT_EQ(FakeRowText(24), Blank80);
    EXPECT_EQ(FakeAttr(1, 24), 0x00);
    ExpectCursor(7, 12);
    ExpectStatusBarKept();
    Feed("\x1bM");
    EXPECT_EQ(FakeRowText(1), Blank80);
    // Scrolling back down does not bring back the row lost at the top: row 1 is blank and "row 02"
    // is on row 2 again. Unlike ESC D, ESC M homes the cursor.
    EXPECT_EQ(FakeRowText(2), Label(2));
    ExpectCursor(1, 1);
}

TEST_F(MirrorScreen, EraseToEndOfLine) {
    FillScreen();
    ConsoleGotoXY(3, 5);
    Feed("\x1b[K");
    // The cell under the cursor is erased too: from column 3 only "ro" remains. ESC K without the
    // bracket does the same below.
    EXPECT_EQ(FakeRowText(5), "ro" + std::string(78, ' '));
    ConsoleGotoXY(4, 6);
    Feed("\x1bK");
    EXPECT_EQ(FakeRowText(6), "row" + std::string(77, ' '));
    ExpectCursor(4, 6);
}

TEST_F(MirrorScreen, DosAnswersACursorPositionRequest) {
    if (!Build::Dos) GTEST_SKIP() << "only the DOS build answers";
    Session.Local = false;
    Session.Ansi = true;
    ConsoleGotoXY(7, 12);
    Feed("\x1b[6n");
    // The answer gives the row first, then the column, so column 7 on row 12 reads 12;7.
    EXPECT_EQ(FakeLineOut(), "\x1b[12;7R");
    ExpectCursor(7, 12);

    // Clears the first answer from the line, so the empty result below shows that a local session
    // sends none.
    FakeLineClear();
    Session.Local = true;
    Feed("\x1b[6n");
    EXPECT_EQ(FakeLineOut(), "");
}

TEST_F(MirrorScreen, ResetEndsAnOpenSequenceAndTheColours) {
    // Leaves "[3" open. Without the reset the next byte, B, would complete it as a cursor move
    // down three rows and not be drawn.
    Feed("\x1b[1;31;44m\x1b[3");
    MirrorReset();
    Feed("B");
    EXPECT_EQ(FakeRowText(1).substr(0, 2), "B ");
    EXPECT_EQ(FakeAttr(1, 1), 0x07);
    Feed("\x1b[1m");
    // Bold on the reset grey is 7 + 8 = 0x0F; with the earlier red on blue still in place it would
    // be 0x1C.
    EXPECT_EQ(ConsoleAttribute(), 0x0F);  // the SGR colours were reset too
}

TEST_F(MirrorScreen, RawConsoleInputOutsideDos) {
    // Starts from off, so that outside DOS the call itself must turn raw input on, and in DOS it
    // must leave it off.
    FakeRawInput = false;
    SetRawConsoleInput();
    EXPECT_EQ(FakeRawInput, !Build::Dos);
}

}  // namespace
