// The POSIX terminal both stand-ins draw their screen on: 80x25 cells kept
// in memory (laid out as PC colour text memory: character byte, attribute
// byte), drawn on the process's terminal when stdout is one, and the
// keyboard read raw from it, decoded into PC keys.
#pragma once
#include <cstdint>

namespace Terminal {

// 4000 bytes: (row * 80 + column) * 2, character then attribute.
uint8_t* Cells();
// The cells' lock (recursive). Code that changes cells from more than one
// thread holds it while it writes; Flush takes it too.
void Lock();
void Unlock();
// Sets up the terminal on first use (raw keyboard, modes restored at exit
// however the process ends). Safe to call more than once.
void Start();
// Called first when a signal ends the process (only async-signal-safe
// work): the stand-in writes out what it still holds for its ports.
void SetSignalHook(void (*hook)());
// Draws what changed since the last flush. Thread-safe.
void Flush();
// The cells were written straight into memory (the DOS screen): the next
// Flush looks at them all.
void MarkChanged();
// Flushes when the last flush is some 20 ms old; otherwise leaves the
// change for the next Flush or FlushSoon (the keyboard checks, sleeps and
// program runs flush), so a burst of small writes costs one draw.
void FlushSoon();
void SetCursor(int column, int row);  // 0-based; shown at the next Flush
void SetCursorVisible(bool visible);
void Beep();
// Keyboard: PC keys, extended ones as NUL then scan code.
bool KeyWaiting();
uint8_t ReadKey();  // waits
// Waits until a key is waiting or the time is up (ms). True when a key is.
bool WaitKey(int milliseconds);
// Copies up to max bytes of the keys waiting, without taking them; the
// count copied.
int PeekKeys(uint8_t* out, int max);
// Ctrl-C and friends reach the program as keys (raw) or act (cooked).
void SetSignalKeys(bool raw);
bool HasTerminal();

// The keyboard decoder, on its own for tests: turns the first key of the
// terminal's bytes into PC key bytes (out: one byte, or NUL and a scan
// code; outCount 0 when the bytes make no key). Returns how many bytes
// it took, or 0 when more bytes are needed to decide; with timedOut (no
// more bytes came within the ESC wait) it always decides.
int DecodeKey(const uint8_t* bytes, int count, bool timedOut, uint8_t out[2], int& outCount);

}  // namespace Terminal
