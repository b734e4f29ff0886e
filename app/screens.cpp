// The dress every screen wears (a frame of block and shade characters, the
// line-drawn logo and a credit line), the introduction, and the Enter pause.
// Characters are code page 437; the caller's terminal and the local mirror
// both draw them as such.
#include "app/screens.h"
#include "base/text.h"
#include "terminal/keys.h"
#include "terminal/output.h"

namespace {

constexpr char LowerHalf = '\xDC';
constexpr char UpperHalf = '\xDF';
constexpr char LightShade = '\xB0';
constexpr char MediumShade = '\xB1';
constexpr char DarkShade = '\xB2';

// The top and bottom edges: the same run of blocks, lower halves on top,
// upper halves at the bottom, fading to dark grey towards the middle.
Text EdgeRow(const char* lead, char block) {
    Text b(&block, 1);
    Text row(lead);
    row += Repeat(block, 2) + "|04" + b + "|12" + b + "|04" + Repeat(block, 2) + " " +
           Repeat(block, 3) + " " + Repeat(block, 2) + " " + b + " " + "|08" + b;
    row += Repeat(' ', 47);
    row += b + " " + "|04" + b + " " + Repeat(block, 2) + " " + Repeat(block, 3) + " " + b +
           "|12" + b + "|04" + b + "|12" + b;
    return row;
}

// A side row: the same shade at both ends with 77 blanks between. The codes
// before each end let rows 2 and 21 put the shade on a red background.
Text SideRow(const char* lead, char shade, const char* afterLeft = "",
             const char* beforeRight = "") {
    Text s(&shade, 1);
    return Text(lead) + s + afterLeft + Repeat(' ', 77) + beforeRight + s;
}

Text FrameRow(int row) {
    switch (row) {
        case 1: return EdgeRow("|12|16", LowerHalf);
        case 2: return SideRow("|20", DarkShade, "|16", "|20");
        case 3: return SideRow("|04|16", DarkShade);
        case 4: return SideRow("", MediumShade);
        case 5: return SideRow("", LightShade);
        case 16: return SideRow("|08", LightShade);
        case 17: return SideRow("", LightShade);
        case 18: return SideRow("|04", LightShade);
        case 19: return SideRow("", MediumShade);
        case 20: return SideRow("", DarkShade);
        case 21: return SideRow("|12|20", DarkShade, "|16", "|20");
        case 22: return EdgeRow("|16", UpperHalf);
        default: return Repeat(' ', 79);  // rows 6 to 15
    }
}

// DUNVEL in single-line box characters, each letter an outline whose
// every line end meets another (the D outlines its counter too), eight
// columns a letter, one blank between letters. Drawn here in a readable
// notation that LogoRow turns into code page 437: [ ] { } are the corners
// top-left, top-right, bottom-left, bottom-right; - and ! the horizontal
// and vertical lines.
const char* const LogoDrawing[6] = {
    "[-----]  [-]  [-] [-]  [-] [-]  [-] [------] [-]",
    "! [-] {] ! !  ! ! ! {] ! ! ! !  ! ! ! [----} ! !",
    "! ! !  ! ! !  ! ! !  {-} ! ! {][} ! ! {--]   ! !",
    "! ! !  ! ! !  ! ! ! []   ! {] {} [} ! [--}   ! !",
    "! {-} [} ! {--} ! ! !{-] !  {]  [}  ! {----] ! {----]",
    "{-----}  {------} {-}  {-}   {--}   {------} {------}",
};

// No colour code of its own: the logo shows in the frame's last colours.
Text LogoRow(int row) {
    Text out = Repeat(' ', 7);
    for (const char* p = LogoDrawing[row - 1]; *p; ++p) {
        switch (*p) {
            case '[': out += '\xDA'; break;
            case ']': out += '\xBF'; break;
            case '{': out += '\xC0'; break;
            case '}': out += '\xD9'; break;
            case '-': out += '\xC4'; break;
            case '!': out += '\xB3'; break;
            default: out += ' '; break;
        }
    }
    return out;
}

// Its last colour code is the one the screens after it start from.
const char* const CreditLine =
    "|08       Dunvel |07takes your |15QWK reply packet |07home to the BBS.  |13Enjoy!";

const char* const PausePrompt = "|15Press |14<|12ENTER|14>";

struct IntroText {
    uint8_t Row;
    const char* Line;
};
const IntroText Introduction[] = {
    {12, "|15This door will bypass the internal maximus uploading routines that seems to"},
    {13, "|07always crash Maximus/2 when using Mtel/Win32.  There doesn't seem to be"},
    {14, "|15another way to do it so here we go."},
    {16, "|07Once you upload the file in this door, you can continue to use the BBS as"},
    {17, "|15normal."},
    {19, "|07This door can not process your REP packet until after you have logged off."},
};

}  // namespace

void DrawFrame() {
    for (int row = 1; row <= 22; ++row) SayLn(FrameRow(row));
}

void DrawLogo() {
    for (int row = 1; row <= 6; ++row) {
        GotoXY(2, static_cast<uint8_t>(row + 2));
        Say(LogoRow(row));
    }
    GotoXY(2, 9);
    Say(CreditLine);
}

void ShowIntro() {
    ClearScreen();
    DrawFrame();
    DrawLogo();
    for (const IntroText& t : Introduction) {
        GotoXY(3, t.Row);
        Say(t.Line);
    }
    GotoXY(15, 23);
    PressEnter();
}

void PressEnter() {
    uint8_t key;
    do {
        Say(PausePrompt);
        GetKey(key);
    } while (key != 13);  // Enter only; other keys repeat the prompt
}
