// A count of the times the program asked for a pointer into the screen
// memory, kept where a watcher outside the process can read it: with
// STANDIN_PC_SCREEN_COUNT naming an existing file of at least eight bytes,
// the count is a 64-bit number at its start, shared with every process
// that maps the file. A door that sits waiting draws nothing but its
// status bar, so the count shows each of its redraws without the watcher
// having to know where the stand-in keeps the screen.
#pragma once

namespace PcParts {

void CountScreenAccess();

}  // namespace PcParts
