// Output to the caller and the local console: pipe colour codes, colours,
// clearing and cursor moves. Every operation runs under OutputLock.
#pragma once
#include <cstdint>
#include "base/text.h"
#include "record/outputlock.h"
#include "port/colours.h"

void SendRaw(const Text& text);
// Text with pipe colour codes; each build links its grammar
// (terminal/say.cpp, or the DOS build's dos/say_dos.cpp).
void Say(const Text& text);
void SayLn(const Text& text);
void NewLine();
void ClearScreen();
void GotoXY(uint8_t column, uint8_t row);
void SetForeground(uint8_t colour);
void SetBackground(uint8_t colour);
void SetColours(uint8_t foreground, uint8_t background);
// The local console's cursor column (from 1), read under OutputLock like
// every use of the console: the monitor thread may be writing to it.
int CursorColumn();
