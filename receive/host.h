// What the receiver needs of its system besides the line and files: a
// stop asked from outside (a signal, the console's close), and its own
// error messages. One implementation per system.
#pragma once
#include <string>

// From here on a stop is heard: HostStopAsked turns true, and a wait on
// the line ends within a slice.
void HostWatchStops();
bool HostStopAsked();
// What stopped it, for the message.
std::string HostStopWhy();
// The receiver has cleaned up: a system that waits for a stop handler
// (Windows' console close) may end the process now.
void HostStopsDone();
// A line on standard error.
void HostSay(const std::string& text);
