// The dress of every screen: the frame, the logo and credit line, the
// introduction and the Enter pause.
#include <set>

#include "app/screens.h"
#include "app_rig.h"
#include "terminal/output.h"

namespace {

class Screens : public AppTest {};

// The colour sequences the frame needs, all on a black background.
const std::string Fg4 = "\x1b[0;31m", Fg8 = "\x1b[1;30m", Fg12 = "\x1b[1;31m";
// The dark foreground codes above begin with 0, which also resets the background, so they stand
// for the frame's bytes only while the background is black.
const std::string Bg0 = "\x1b[40m", Bg4 = "\x1b[41m";

// Needs n of zero or more, because the loop stops when the count reaches exactly zero: 3 gives
// three copies, 0 gives an empty string.
std::string Times(const std::string& s, int n) {
    std::string out;
    while (n--) out += s;
    return out;
}

// The top and bottom edges share one run of blocks.
std::string EdgeBytes(const std::string& lead, const std::string& b) {
    // The blocks and blanks add up to 79 columns: 17 on the left, the 47 blanks, then 15 on the
    // right. The lead holds just the colour changes needed on entry. The top edge sets both
    // colours, while the bottom one sets only the background, as the row above it leaves the
    // foreground light red and the background red.
    return lead + b + b + Fg4 + b + Fg12 + b + Fg4 + b + b + " " + Times(b, 3) + " " + b + b + " " + b +
           " " + Fg8 + b + std::string(47, ' ') + b + " " + Fg4 + b + " " + b + b + " " + Times(b, 3) +
           " " + b + Fg12 + b + Fg4 + b + Fg12 + b + "\r\n";
}

// The caller's bytes of each frame row, CR LF included.
std::vector<std::string> FrameLines() {
    // Collects complete rows only. Bytes after the last CR LF are dropped, so a test that cares
    // about a tail has to compare the total size itself.
    std::vector<std::string> lines;
    size_t from = 0, end;
    while ((end = FakeLineOut().find("\r\n", from)) != std::string::npos) {
        lines.push_back(FakeLineOut().substr(from, end + 2 - from));
        from = end + 2;
    }
    return lines;
}

}  // namespace

TEST_F(Screens, FrameBytesToTheCaller) {
    DrawFrame();
    std::vector<std::string> lines = FrameLines();
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[0], EdgeBytes(Fg12 + Bg0, "\xDC"));
    // No foreground code is expected here, because the top edge ended in light red and the shade
    // characters simply inherit it.
    EXPECT_EQ(lines[1], Bg4 + "\xB2" + Bg0 + std::string(77, ' ') + Bg4 + "\xB2\r\n");
    EXPECT_EQ(lines[21], EdgeBytes(Bg0, "\xDF"));
    // The start of the last row plus its length equals the total only if no bytes follow it, not
    // even a piece without a line end, which FrameLines would leave out.
    EXPECT_EQ(FakeLineOut().size(), FakeLineOut().find(lines[21]) + lines[21].size()) << "nothing after row 22";
}

TEST_F(Screens, FrameFillsRowsOneToTwentyTwo) {
    // A plain caller gets no colour codes, so each row's bytes are its
    // width on screen.
    Session.Ansi = false;
    DrawFrame();
    std::vector<std::string> lines = FrameLines();
    ASSERT_EQ(lines.size(), 22u);
    for (size_t i = 0; i < lines.size(); ++i) {
        // 79 columns and the two bytes of CR LF.
        EXPECT_EQ(lines[i].size(), 79u + 2) << "row " << i + 1;
        EXPECT_EQ(FakeRowText(static_cast<int>(i) + 1).substr(0, 79), lines[i].substr(0, 79)) << "row " << i + 1;
        EXPECT_EQ(FakeRowText(static_cast<int>(i) + 1)[79], ' ') << "column 80 of row " << i + 1;
    }
    for (int row = 6; row <= 15; ++row) EXPECT_EQ(FakeRowText(row), std::string(80, ' ')) << row;
    // Indexed by row - 2: dark shade on rows 2 and 3, medium on row 4, light on row 5, then
    // nothing from row 6, so the sides fade away towards the middle.
    const std::string sides[] = {"\xB2\xB2", "\xB2\xB2", "\xB1\xB1", "\xB0\xB0"};
    for (int row = 2; row <= 5; ++row) {
        std::string text = FakeRowText(row);
        // Starting from an empty string makes the two characters join as text; added directly,
        // they would be summed as integers.
        EXPECT_EQ(std::string() + text[0] + text[78], sides[row - 2]) << row;
        EXPECT_EQ(text.substr(1, 77), std::string(77, ' ')) << row;
    }
    EXPECT_EQ(FakeCursorColumn, 1);
    EXPECT_EQ(FakeCursorRow, 23);
}

TEST_F(Screens, FrameColoursOnTheLocalScreen) {
    DrawFrame();
    struct Case { int column, row; uint8_t attr; };
    // The high digit of an attribute is the background, the low one the foreground: 0x4C is 4 * 16
    // + 12, light red on red.
    const Case cases[] = {
        {1, 1, 0x0C},  {3, 1, 0x04},  {17, 1, 0x08},  {79, 1, 0x0C},  // red blocks, grey ends
        {1, 2, 0x4C},  {2, 2, 0x0C},  {79, 2, 0x4C},                   // shade on red
        {1, 3, 0x04},  {1, 16, 0x08}, {1, 18, 0x04},                   // fading sides
        {1, 21, 0x4C}, {79, 21, 0x4C}, {1, 22, 0x0C},                  // row 22 starts light red
    };
    for (const Case& c : cases) EXPECT_EQ(FakeAttr(c.column, c.row), c.attr) << c.column << "," << c.row;
    EXPECT_EQ(CurrentForeground, 12);
    EXPECT_EQ(CurrentBackground, 0);
}

TEST_F(Screens, LogoIsSixClosedOutlinesOfLineCharacters) {
    ClearScreen();
    DrawFrame();
    DrawLogo();
    const std::string lineChars = "\xDA\xBF\xC0\xD9\xC4\xB3";
    // Which neighbours each line character reaches: up, down, left, right.
    auto arms = [](char c) -> std::string {
        // The cast matters where char is signed: 0xDA would be negative there and match none of
        // the cases.
        switch (static_cast<uint8_t>(c)) {
            case 0xDA: return "DR";
            case 0xBF: return "DL";
            case 0xC0: return "UR";
            case 0xD9: return "UL";
            case 0xC4: return "LR";
            case 0xB3: return "UD";
            default: return "";
        }
    };
    // The logo occupies rows 3 to 8 from column 2; column 79 is the frame.
    auto cell = [](int column, int row) -> char {
        // Cells outside the logo's area count as blank, so the frame's sides and the credit line
        // can't serve as neighbours, and a line that points out of the area fails as a loose end.
        if (row < 3 || row > 8 || column < 2 || column > 78) return ' ';
        return FakeRowText(row)[column - 1];
    };
    int last = 0;
    for (int row = 3; row <= 8; ++row) {
        EXPECT_EQ(At(2, row, 7), std::string(7, ' ')) << "leading blanks of row " << row;
        for (int column = 2; column <= 78; ++column) {
            char c = cell(column, row);
            if (c == ' ') continue;
            last = std::max(last, column);
            ASSERT_NE(lineChars.find(c), std::string::npos) << "column " << column << " row " << row;
            EXPECT_EQ(FakeAttr(column, row), 0x0C) << "light red on black at " << column << "," << row;
            // Every arm meets a neighbour's arm: no loose line ends.
            std::string a = arms(c);
            // Each check works both ways. 0xDA reaches down and right, so the cell below must
            // reach up and the cell to the right must reach left. It must also have no neighbour
            // pointing at it from above or from the left. With every cell matched like this, the
            // outlines have to close.
            EXPECT_EQ(a.find('U') != std::string::npos, arms(cell(column, row - 1)).find('D') != std::string::npos)
                << column << "," << row;
            EXPECT_EQ(a.find('D') != std::string::npos, arms(cell(column, row + 1)).find('U') != std::string::npos)
                << column << "," << row;
            EXPECT_EQ(a.find('L') != std::string::npos, arms(cell(column - 1, row)).find('R') != std::string::npos)
                << column << "," << row;
            EXPECT_EQ(a.find('R') != std::string::npos, arms(cell(column + 1, row)).find('L') != std::string::npos)
                << column << "," << row;
        }
    }
    // Counted from column 2, so the rightmost character may stand in column 67 at most.
    EXPECT_LE(last - 2 + 1, 66) << "rows are at most 66 characters";
    // Six letters, each standing apart from the next by blank columns.
    int letters = 0;
    bool inLetter = false;
    for (int column = 2; column <= 78; ++column) {
        bool blank = true;
        // A column separates letters only when it is blank in all six rows. A letter is counted at
        // its first filled column, and inLetter keeps its further columns from counting again.
        for (int row = 3; row <= 8; ++row) blank = blank && cell(column, row) == ' ';
        if (!blank && !inLetter) ++letters;
        inLetter = !blank;
    }
    EXPECT_EQ(letters, 6);
    EXPECT_NE(At(2, 9).find_first_not_of(' '), std::string::npos) << "a credit line on row 9";
    EXPECT_EQ(FakeRowText(9)[78], ' ') << "the credit line stays inside the frame";
    EXPECT_EQ(CurrentForeground, 13);
    EXPECT_EQ(CurrentBackground, 0);
}

TEST_F(Screens, PressEnterRepeatsItsPromptUntilEnter) {
    const std::string prompt = "Press <ENTER>";
    GotoXY(1, 23);
    // Each string is the input handed over at one wait. The prompt appears once at the start and
    // again after x, a and the blank, which makes four. "a " brings two keys in a single wait, so
    // there are three waits, not four.
    ASSERT_TRUE(Run(PressEnter, {"x", "a ", "\rZ"}));
    EXPECT_EQ(At(1, 23, 4 * prompt.size()), prompt + prompt + prompt + prompt);
    // Four prompts of 13 characters fill 52 columns, and the other 28 must still be blank.
    EXPECT_EQ(At(1 + 4 * static_cast<int>(prompt.size()), 23), std::string(80 - 4 * prompt.size(), ' '));
    EXPECT_EQ(FakePortIn.size(), 1u) << "the key after Enter is left for the next reader";
    EXPECT_EQ(Waits.size(), 3u);
}

TEST_F(Screens, IntroductionWaitsForEnter) {
    ASSERT_TRUE(Run(ShowIntro, {"q", "\r"}));
    ASSERT_EQ(Waits.size(), 2u);
    const Snapshot& s = Waits[0];
    struct Line { int row; std::string text; };
    const Line texts[] = {
        {12, "This door will bypass the internal maximus uploading routines that seems to"},
        {13, "always crash Maximus/2 when using Mtel/Win32.  There doesn't seem to be"},
        {14, "another way to do it so here we go."},
        {16, "Once you upload the file in this door, you can continue to use the BBS as"},
        {17, "normal."},
        {19, "This door can not process your REP packet until after you have logged off."},
    };
    // Each text starts in column 3. Reading from column 2, two characters longer, also proves a
    // blank on either side.
    for (const Line& t : texts) EXPECT_EQ(At(s, 2, t.row, t.text.size() + 2), " " + t.text + " ") << t.row;
    // 14 + 13 + 53 makes the full 80 columns. The prompt fills columns 15 to 27, which is why the
    // second one is looked for at column 28.
    EXPECT_EQ(At(s, 1, 23), std::string(14, ' ') + "Press <ENTER>" + std::string(53, ' '));
    // The mask keeps the foreground part of the attribute.
    EXPECT_EQ(Attr(s, 3, 13) & 0x0F, 7);
    EXPECT_EQ(Attr(s, 3, 14) & 0x0F, 15);
    EXPECT_EQ(At(Waits[1], 28, 23, 13), "Press <ENTER>") << "a second prompt after the other key";
}
