// The session monitor: status bar on row 25, and the watch over time and
// carrier. The third watch, over a caller who stops typing, is GetKey's
// (CheckInactivity, terminal/keys.h).
#pragma once
#include <cstdint>
#include "base/text.h"

void SessionMonitor();
void DrawStatusBar();
void StatusWrite(int column, int row, const Text& text, uint8_t fg, uint8_t bg);
// The minutes field's text for a MinutesLeft value (8 characters, DOS
// build 7), or empty when nothing is to be written.
Text MinutesField(int32_t minutesLeft);
// DOS build: the status routine run from GetKey's wait loop.
void UpdateStatus();
// Starts the monitor thread (Win32, OS/2).
void StartMonitor();
