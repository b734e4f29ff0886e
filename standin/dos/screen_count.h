// A count of the times the program asked for a pointer into the screen
// memory, kept where a watcher outside the process can read it
// (standin/posix/shared_count.h, STANDIN_PC_SCREEN_COUNT). A door that sits waiting draws nothing but its
// status bar, so the count shows each of its redraws without the watcher
// having to know where the stand-in keeps the screen.
#pragma once

namespace PcParts {

void CountScreenAccess();

}  // namespace PcParts
