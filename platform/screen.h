// The local screen surface: 80x25 text cells and the local keyboard.
// One implementation per build, chosen at link time (Win32 console API,
// OS/2 Vio/Kbd calls, DOS screen memory and BIOS, the tests' memory screen).
// It knows nothing of text windows: port/console.h keeps those rules.
#pragma once
#include <cstdint>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

// A PC text cell: character byte (code page 437) and attribute
// (low nibble foreground, high nibble background).
struct Cell {
    uint8_t Char;
    uint8_t Attr;
};

// Takes over the console for the run: 80x25, the keyboard read key by key.
// Called once, first thing at program start. What it changes is given back
// when the process ends, however it ends.
void ScreenOpen();

// Cells at column/row (1-based screen coordinates), no wrap: count is cut
// at the right edge of the screen.
void ScreenWriteCells(int column, int row, const Cell* cells, int count);
// The same characters in one attribute (the status bar's write).
void ScreenWriteText(int column, int row, const char* chars, int count, uint8_t attr);
// The 80 cells of one screen row.
void ScreenReadRow(int row, Cell* cells);
// Moves the rectangle's contents by lines (>0 up, <0 down); freed rows
// are filled with blanks in fillAttr.
void ScreenScroll(int left, int top, int right, int bottom, int lines, uint8_t fillAttr);
void ScreenSetCursor(int column, int row);
void ScreenBeep();

// A set-up failure's message (one line, or lines parted by CR LF) for
// whoever started the door, where the screen is shown nowhere (a door
// with no console, or one whose console is the caller's own line): it goes
// to the standard error, unless that is the caller's line too, so that a
// failed start is never silent. Nothing where the screen is shown.
void ScreenReportFailure(const char* text, int count);
// A line for a sysop at a shell (the help, the node check's items) that
// also goes to the standard output, with a line end, when that is not a
// terminal (a pipe, a file): a script or a redirection gets it there, where
// the screen does not reach. Nothing when it is the terminal.
void ScreenCopyToOutput(const char* text, int count);

// Keyboard. Ordinary keys arrive as their byte; extended keys (ALT
// combinations, function and cursor keys) as NUL and then the PC scan code.
bool ScreenKeyWaiting();
// Waits for a key when none is waiting.
uint8_t ScreenReadKey();

// Keyboard input to raw mode, so that Ctrl-C arrives as a key rather than
// being acted on by the system. Leaves things alone where it cannot.
void ScreenSetRawInput();
