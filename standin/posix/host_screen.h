// The screen both stand-ins draw on: 80x25 cells kept in memory (laid out
// as PC colour text memory: character byte, attribute byte), drawn on the
// process's terminal when stdout is one.
#pragma once
#include <cstdint>

namespace HostScreen {

// 4000 bytes: (row * 80 + column) * 2, character then attribute.
uint8_t* Cells();
// The cells' lock (recursive). Code that changes cells from more than one
// thread holds it while it writes; Flush takes it too.
void Lock();
void Unlock();
// Draws what changed since the last flush (starting the terminal on first
// use). Thread-safe.
void Flush();
// The cells were written straight into memory (the DOS screen): the next
// Flush looks at them all.
void MarkChanged();
// Flushes once the oldest change not yet drawn is some 20 ms old;
// otherwise leaves it for the next Flush or FlushSoon (the keyboard
// checks, waits, sleeps and program runs flush), so a burst of small
// writes costs one draw, made when the burst is over.
void FlushSoon();
void SetCursor(int column, int row);  // 0-based; shown at the next Flush
void SetCursorVisible(bool visible);
void Beep();

}  // namespace HostScreen
