// The keyboard both stand-ins read: the process's terminal, its keys as the
// PC gives them (extended ones as NUL then scan code). Without a terminal
// no key ever comes.
#pragma once
#include <cstdint>

namespace HostKeyboard {

bool KeyWaiting();
uint8_t ReadKey();  // waits
// Waits until a key is waiting or the time is up (ms; negative: no limit).
// True when a key is.
bool WaitKey(int milliseconds);
// Copies up to max bytes of the keys waiting, without taking them; the
// count copied.
int PeekKeys(uint8_t* out, int max);

}  // namespace HostKeyboard
