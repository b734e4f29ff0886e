// 3. the DOS build's status refresh: its wait loop redraws the minutes
// field of the status bar once per 1000 passes, between time-slice
// releases, writing it into screen memory whether or not it changed. At
// the introduction nothing else draws, so the stand-in PC's count of
// screen-memory accesses (standin/dos/screen_count.h) moves once a redraw.
#pragma once
#include <string>

// The environment entry that has a DOS door keep its count in a file in
// dir; makes the file.
std::string ScreenCountEntry(const std::string& dir);
// Prints the median time between redraws of the door started with that
// entry, over the given number of intervals.
void StatusRefresh(const std::string& dir, int intervals);
