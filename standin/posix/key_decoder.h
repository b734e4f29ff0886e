// The terminal's key bytes as PC keys. Terminals send ALT-letter as ESC and
// the letter, cursor and function keys as ESC sequences, and typed
// characters outside ASCII as UTF-8; the PC gives NUL and a scan code for
// the extended keys and a code page 437 byte for the others.
#pragma once
#include <cstdint>

namespace KeyDecoder {

// Turns the first key of the terminal's bytes into PC key bytes (out: one
// byte, or NUL and a scan code; outCount 0 when the bytes make no key).
// Returns how many bytes it took, or 0 when more bytes are needed to
// decide; with timedOut (no more bytes came within the ESC wait) it always
// decides.
int DecodeKey(const uint8_t* bytes, int count, bool timedOut, uint8_t out[2], int& outCount);

}  // namespace KeyDecoder
