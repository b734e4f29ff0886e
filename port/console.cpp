// The text window rules over the bare screen surface. The surface only
// stores cells; everything a text-mode console does with a window (wrap,
// scroll, clipping, the cursor) is decided here, once for every build.
#include "port/console.h"

namespace {

// The state that the functions below share. Edges and cursor are 1-based screen coordinates, edges
// inclusive, and the cursor stays inside the window. Callers' columns and rows count from the
// window's corner instead, except in ConsoleSetWindow and ConsoleReadRow.
struct ConsoleState {
    int Left = 1, Top = 1, Right = ScreenColumns, Bottom = ScreenRows;
    int X = 1, Y = 1;  // cursor, screen coordinates
    uint8_t Attr = 0x07;
};
ConsoleState Con;

void PlaceCursor() { ScreenSetCursor(Con.X, Con.Y); }

// Keeps the column. On the bottom row the contents move up and the cursor stays, so text not yet
// written must be flushed first or it would miss the scroll.
void LineFeed() {
    if (Con.Y < Con.Bottom) {
        ++Con.Y;
    } else {
        ScreenScroll(Con.Left, Con.Top, Con.Right, Con.Bottom, 1, Con.Attr);
    }
}

void FillRow(int row, int from, int to, uint8_t attr) {
    Cell blanks[ScreenColumns];
    int n = to - from + 1;
    for (int i = 0; i < n; ++i) blanks[i] = Cell{' ', attr};
    ScreenWriteCells(from, row, blanks, n);
}

}  // namespace

void ConsoleReset() {
    Con = ConsoleState{};
    PlaceCursor();
}

// A rectangle off the screen or inside out is ignored whole: window and cursor stay as they were.
void ConsoleSetWindow(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > ScreenColumns || bottom > ScreenRows) return;
    if (left > right || top > bottom) return;
    Con.Left = left;
    Con.Top = top;
    Con.Right = right;
    Con.Bottom = bottom;
    Con.X = left;
    Con.Y = top;
    PlaceCursor();
}

int ConsoleWindowLeft() { return Con.Left; }
int ConsoleWindowTop() { return Con.Top; }
int ConsoleWindowRight() { return Con.Right; }
int ConsoleWindowBottom() { return Con.Bottom; }
int ConsoleWindowWidth() { return Con.Right - Con.Left + 1; }
int ConsoleWindowHeight() { return Con.Bottom - Con.Top + 1; }

// Relative to the window: with Left at 11, column 5 is screen column 15. A position outside the
// window is ignored, not clipped.
void ConsoleGotoXY(int column, int row) {
    if (column < 1 || row < 1 || column > ConsoleWindowWidth() || row > ConsoleWindowHeight()) return;
    Con.X = Con.Left + column - 1;
    Con.Y = Con.Top + row - 1;
    PlaceCursor();
}

int ConsoleColumn() { return Con.X - Con.Left + 1; }
int ConsoleRow() { return Con.Y - Con.Top + 1; }

// Gathers printable characters into a run and writes it in one call. The run cannot outgrow its 80
// cells, since it is flushed at the right edge at the latest.
void ConsoleWrite(const char* chars, int count) {
    Cell run[ScreenColumns];
    int runStart = Con.X, runLen = 0;
    // Writes at the current row, so it has to come before anything that changes Con.Y.
    auto flush = [&] {
        if (runLen) ScreenWriteCells(runStart, Con.Y, run, runLen);
        runLen = 0;
    };
    for (int i = 0; i < count; ++i) {
        uint8_t c = static_cast<uint8_t>(chars[i]);
        switch (c) {
        case '\r':
            flush();
            Con.X = Con.Left;
            break;
        case '\n':
            flush();
            LineFeed();
            break;
        case '\b':
            flush();
            // Only moves: the character stays, and the left edge stops it.
            if (Con.X > Con.Left) --Con.X;
            break;
        case 7:
            flush();
            ScreenBeep();
            break;
        default:
            if (runLen == 0) runStart = Con.X;
            run[runLen++] = Cell{c, Con.Attr};
            if (Con.X < Con.Right) {
                ++Con.X;
            } else {
                // The wrap is immediate: a character in the window's bottom right cell scrolls it
                // at once.
                flush();
                Con.X = Con.Left;
                LineFeed();
            }
        }
    }
    flush();
    PlaceCursor();
}

void ConsoleClearWindow() {
    for (int row = Con.Top; row <= Con.Bottom; ++row) FillRow(row, Con.Left, Con.Right, Con.Attr);
    Con.X = Con.Left;
    Con.Y = Con.Top;
    PlaceCursor();
}

// The cell under the cursor is cleared too; the cursor stays.
void ConsoleClearToEol() { FillRow(Con.Y, Con.X, Con.Right, Con.Attr); }

// Freed rows get attribute 0 here, not the current one as in LineFeed.
void ConsoleScrollUp() { ScreenScroll(Con.Left, Con.Top, Con.Right, Con.Bottom, 1, 0); }
void ConsoleScrollDown() { ScreenScroll(Con.Left, Con.Top, Con.Right, Con.Bottom, -1, 0); }

void ConsoleSetForeground(uint8_t colour) {
    // Replaces the low nibble only: 0x17 with colour 4 becomes 0x14.
    Con.Attr = static_cast<uint8_t>((Con.Attr & 0xF0) | (colour & 0x0F));
}
void ConsoleSetBackground(uint8_t colour) {
    Con.Attr = static_cast<uint8_t>((Con.Attr & 0x0F) | ((colour & 0x0F) << 4));
}
uint8_t ConsoleAttribute() { return Con.Attr; }
void ConsoleSetAttribute(uint8_t attr) { Con.Attr = attr; }

void ConsoleReadRow(int screenRow, Cell* cells) { ScreenReadRow(screenRow, cells); }

bool ConsoleKeyPressed() { return ScreenKeyWaiting(); }
uint8_t ConsoleReadKey() { return ScreenReadKey(); }

Text ConsoleReadLine(int maxLength) {
    Text line;
    for (;;) {
        uint8_t c = ConsoleReadKey();
        if (c == 0) {  // an extended key: its scan code follows
            // Left unread, the scan code would pass for a typed character at the next turn.
            ConsoleReadKey();
            continue;
        }
        if (c == '\r' || c == '\n') break;
        if (c == '\b' || c == 127) {
            if (!line.Empty()) {
                line = SubText(line, 0, line.Length() - 1);
                // Step back, overwrite with a blank, step back again.
                ConsoleWrite("\b \b", 3);
            }
            continue;
        }
        if (c < 32) continue;
        // When the line is full the key is neither kept nor echoed, so screen and text agree.
        if (line.Length() < maxLength) {
            line += static_cast<char>(c);
            ConsoleWrite(reinterpret_cast<const char*>(&c), 1);
        }
    }
    ConsoleWrite("\r\n", 2);
    return line;
}
