// The PC as the DOS build sees it: software interrupts with registers,
// conventional memory by segment and offset, I/O ports, the DOS file and
// program-execution calls. Written for the stand-in PC that runs the DOS
// build on a POSIX host; the names and shapes follow the usual DOS compiler
// library, so the code above it reads as it would on a real PC.
#pragma once
#include <cstdio>   // before the rename/remove macros below
#include <cstdlib>

// Pointers in the stand-in are flat; "far" marks what on a real PC is a
// segment:offset pointer and costs nothing here.
#define far
#define _far

#include "dos_calls.h"

// A pointer to segment:offset of the first megabyte. Segment B800h is the
// colour text screen: 80x25 cells of character byte and attribute byte.
void far* MK_FP(unsigned segment, unsigned offset);

// rename and remove on DOS paths. The C library's own take host paths, so
// on the stand-in these two names lead to its DOS-path versions. As on
// DOS, rename does not replace an existing file.
int StandinDosRename(const char* from, const char* to);
int StandinDosRemove(const char* path);
#define rename(from, to) StandinDosRename(from, to)
#define remove(path) StandinDosRemove(path)
