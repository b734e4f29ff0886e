// The session monitor: status bar on row 25, and the watch over time and
// carrier. The third watch, over a caller who stops typing, is GetKey's
// (CheckInactivity, terminal/keys.h).
#pragma once
#include <cstdint>
#include "base/text.h"

void SessionMonitor();
void DrawStatusBar();
void StatusWrite(int column, int row, const Text& text, uint8_t fg, uint8_t bg);
// The minutes field's text for a MinutesLeft value (Build::MinutesFieldWidth
// characters), or empty when nothing is to be written.
Text MinutesField(int32_t minutesLeft);
// The minutes field at the right end of row 25.
void WriteMinutes();
// Starts the monitor thread (Win32, OS/2).
void StartMonitor();
