// The POSIX terminal both stand-ins draw their screen on: 80x25 cells kept
// in memory (laid out as PC colour text memory: character byte, attribute
// byte), drawn on the process's terminal when stdout is one, and the
// keyboard read raw from it, decoded into PC keys.
#pragma once
#include <cstdint>

namespace Terminal {

// 4000 bytes: (row * 80 + column) * 2, character then attribute.
uint8_t* Cells();
// Sets up the terminal on first use (raw keyboard, modes restored at exit
// however the process ends). Safe to call more than once.
void Start();
// Draws what changed since the last flush. Thread-safe.
void Flush();
void SetCursor(int column, int row);  // 0-based
void SetCursorVisible(bool visible);
void Beep();
// Keyboard: PC keys, extended ones as NUL then scan code.
bool KeyWaiting();
uint8_t ReadKey();  // waits
// Waits until a key is waiting or the time is up (ms). True when a key is.
bool WaitKey(int milliseconds);
// Ctrl-C and friends reach the program as keys (raw) or act (cooked).
void SetSignalKeys(bool raw);
bool HasTerminal();

}  // namespace Terminal
