// Notes for the sysop: what went wrong for a call and why, where the sysop
// looks. On the local console; and, where the door runs headless (a
// service, inetd, a pty daemon whose terminal is the caller's line: no
// console anyone sees), on the standard error as well, one line a note
// with the date, the time and the node, so the journal or the node's
// dunvel.log keeps what the console would have shown.
#pragma once
#include "base/text.h"

// Draws the note in light red from the console's row on, 79 characters a
// row and at most rows rows, at a row the screens leave free; the cursor
// and colours go back as they were, so the console goes on mirroring the
// caller's screen. And logs it.
void SysopNote(int row, const Text& note, int rows = 1);
// The log line alone, for a note the console shows its own way (a set-up
// failure's message): each of its lines (parted by CR LF) is a log line.
void SysopLog(const Text& note);
// What a log line starts with: "2027-01-04 18:21:39 node 1: ".
Text SysopLogPrefix();
