// Pipe colour codes: a bar followed by two characters in any displayed
// text. The pieces both grammars share: the Win32 and OS/2 builds' Say
// (terminal/say.cpp) and the DOS build's (dos/say_dos.cpp).
#pragma once
#include <cstdint>

// Whether the pair is a number in the text-to-number syntax, and which.
bool PipePairNumber(char a, char b, int32_t& value);
// The colour change of code 0-31: 0 is 7 on 0, 1-15 a foreground, 16-31
// the background value - 16.
void PipeColourCode(int32_t value);
