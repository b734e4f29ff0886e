// The local console: the text window, cursor, colours and keyboard that the
// door draws with, kept over the screen surface of platform/screen.h.
// Positions are 1-based; "window-relative" positions count from the
// window's top-left corner. The status bar row is written with
// ScreenWriteText directly, outside these rules.
#pragma once
#include <cstdint>
#include "base/text.h"
#include "platform/screen.h"

// Accepted only when left <= right, top <= bottom and both corners are on
// the screen; an accepted window puts the cursor at its top-left corner.
void ConsoleSetWindow(int left, int top, int right, int bottom);
int ConsoleWindowLeft();
int ConsoleWindowTop();
int ConsoleWindowRight();
int ConsoleWindowBottom();
int ConsoleWindowWidth();
int ConsoleWindowHeight();

// Window-relative cursor. A target outside the window is ignored.
void ConsoleGotoXY(int column, int row);
int ConsoleColumn();
int ConsoleRow();

// Draws bytes at the cursor in the current attribute: wrap at the right
// edge, scroll at the bottom; CR, LF, BS and BEL act as on a terminal.
void ConsoleWrite(const char* chars, int count);
inline void ConsoleWrite(const Text& t) { ConsoleWrite(t.Data, t.Len); }
inline void ConsoleWriteLn(const Text& t) { ConsoleWrite(t); ConsoleWrite("\r\n", 2); }

void ConsoleClearWindow();      // current attribute; cursor to (1, 1)
void ConsoleClearToEol();       // current attribute; cursor stays
void ConsoleScrollUp();         // freed row black on black
void ConsoleScrollDown();

void ConsoleSetForeground(uint8_t colour);  // 0-15
void ConsoleSetBackground(uint8_t colour);  // 0-15 (8-15: bright backgrounds)
uint8_t ConsoleAttribute();
void ConsoleSetAttribute(uint8_t attr);

void ConsoleReadRow(int screenRow, Cell* cells);  // 80 cells

bool ConsoleKeyPressed();
uint8_t ConsoleReadKey();
// The console's own line input: echoed, BS edits, Enter ends.
Text ConsoleReadLine(int maxLength);

// Back to the start state (window rows 1-24... as the surface starts: the
// whole screen, cursor at 1,1, colour 7 on 0). For tests and start-up.
void ConsoleReset();
