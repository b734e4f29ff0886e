// The PC as the DOS build sees it, on a real PC: the same calls as the
// stand-in PC's (standin/dos/dos.h), here made on the BIOS and DOS
// interrupts themselves. The program is a 16-bit one with a segment for
// code and one for data and stack, so its own pointers are near; memory
// outside them (the screen, the environment, a block from DOS) is reached
// by segment and offset through the far-memory calls.
#pragma once
#include <stddef.h>
#include <cstdlib>

#include "../../dos/dos_calls.h"

// 0, or -1 with errno set to the DOS error. DOS's rename does not replace
// an existing file.
extern "C" int rename(const char* from, const char* to);
extern "C" int remove(const char* path);
